#pragma once
// Which Node.js and which OpenClaw are present, and whether the Node.js is recent enough.
// The probes never fail: any problem gives nothing or false.

#include <optional>
#include <string>
#include <string_view>

namespace install {

/// True when the managed Node.js binary's path resolves (symbolic links followed).
bool managed_node_present();

/// What the managed Node.js binary prints for --version, trimmed; nothing when it is
/// missing, fails or prints nothing.
std::optional<std::string> managed_node_version();

/// The trimmed output of `openclaw --version` (possibly empty); nothing when that run fails.
std::optional<std::string> openclaw_cli_version();

/// True when the major version (leading "v"s removed, the text before the first ".",
/// read as an unsigned 32-bit number with an optional "+") is 22 or higher.
bool node_version_supported(std::optional<std::string_view> version);

}  // namespace install
