#pragma once
// Finding the OpenClaw command line (the managed runtime first, else an installed
// `openclaw`) and the environment every OpenClaw child process gets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runner/process.h"

namespace runner {

inline constexpr std::string_view kOpenclawNotFound =
    "找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装";

/// The managed entry: `openclaw.mjs` in the managed install folder.
std::filesystem::path managed_entry_path();

/// Nothing when the managed runtime (entry and Node.js binary) is complete, else
/// a message naming the missing part (the entry is checked first).
std::optional<std::string> check_managed_runtime();

/// The managed Node.js binary running the managed entry with `args`, the OpenClaw
/// environment, OPENCLAW_HOME and the managed root as working folder. Nothing when
/// the runtime is incomplete; a failure text when a file vanished while building.
Result<std::optional<PreparedCommand>> build_managed_runtime_command(
    const std::vector<std::string>& args);

/// The fixed places an installed `openclaw` is looked for, in order (installed nvm
/// versions only where their bin/openclaw exists). The launcher is not among them.
std::vector<std::string> openclaw_candidate_paths();

/// An `openclaw` to run: the launcher while the managed runtime is complete, the first
/// existing candidate path, the bare name "openclaw" when `which` finds it on the
/// manager's PATH, or what the user's shell start-up files put on PATH. Never fails.
std::optional<std::string> find_openclaw_binary();

/// The OpenClaw command line with `args` and the child environment, through the
/// managed runtime when it is complete, else through find_openclaw_binary.
Result<PreparedCommand> build_openclaw_command(const std::vector<std::string>& args);

/// Adds what every OpenClaw child gets, in this order: PATH, OPENCLAW_CONFIG_PATH,
/// OPENCLAW_STATE_DIR, with a complete managed runtime OPENCLAW_HOME and the managed root as
/// working folder, and the gateway token when the authentication mode is "token".
void add_openclaw_env(PreparedCommand& command, std::string extended_path, bool managed_complete);

/// The gateway token for child processes: only when gateway.auth.mode is "token",
/// the configured token, else the environment file's OPENCLAW_GATEWAY_TOKEN. Never fails.
std::optional<std::string> resolve_gateway_token_for_child();

}  // namespace runner
