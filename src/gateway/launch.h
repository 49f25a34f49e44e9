#pragma once
// Which processes are OpenClaw gateways, and the mark each start of ours leaves in its
// gateway's environment, which the fresh process OpenClaw hands a restarting gateway over to
// keeps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_identity.h"

namespace gateway {

/// Set to a fresh value in the environment of each gateway a start spawns.
inline constexpr std::string_view kLaunchVariable = "VEXLAN_GATEWAY_LAUNCH";

/// Whether the process is an OpenClaw gateway: the `openclaw` program (by its executable, or
/// by the process title OpenClaw gives itself), or Node.js running OpenClaw's own entry inside an
/// OpenClaw package (`…/openclaw/openclaw.mjs`, anything in `…/node_modules/openclaw/`, anything
/// in the managed install folder `managed_root`). A script that merely has "openclaw" in its
/// name is not one.
bool runs_openclaw(const platform::ProcessIdentity& who, const std::filesystem::path& managed_root);

/// "VEXLAN_GATEWAY_LAUNCH=…", the mark in the environment of the start that launched `pid`;
/// none when the process holds none or its environment cannot be read.
std::optional<std::string> gateway_launch_of(std::uint32_t pid);

/// The OpenClaw processes (runs_openclaw) of this user still running with the launch's mark:
/// the gateway a start launched, or the fresh process it handed over to when OpenClaw restarted
/// it (a session of its own, the same environment), whether or not it listens yet. Other
/// programs the gateway started inherit the mark and are not among them.
std::vector<std::uint32_t> gateway_launch_processes(const std::string& launch);

}  // namespace gateway
