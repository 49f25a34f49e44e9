#pragma once
// Which Node.js will run an OpenClaw command, and which version it is.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "runner/process.h"

namespace runner {

/// The Node.js binary that runs `command` as prepared here: the program itself when it is a
/// `node`; for a script whose first line runs `node` by path or through `env` (which looks in
/// the command's PATH), that node. Nothing when it cannot be told (another interpreter, a
/// binary, an unreadable file).
std::optional<std::string> node_running(const PreparedCommand& command);

struct NodeVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  auto operator<=>(const NodeVersion&) const = default;
};

/// "v22.14.0" (the "v" optional, a missing minor or patch is 0); nothing for anything else.
std::optional<NodeVersion> parse_node_version(std::string_view text);

/// What `node --version` prints, trimmed; nothing when it fails or prints nothing.
std::optional<std::string> node_version_text(const std::string& node);

}  // namespace runner
