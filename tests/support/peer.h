#pragma once
// Where scripts/setup installed the real OpenClaw peer (Node.js 22 and openclaw).

#include <filesystem>
#include <optional>

namespace testing_support {

struct Peer {
  std::filesystem::path node_bin;       // folder holding `node`
  std::filesystem::path openclaw_bin;   // the `openclaw` command
  std::filesystem::path openclaw_pkg;   // node_modules/openclaw
  std::filesystem::path node_modules;   // its sibling packages
};

/// The installed peer, or nothing when setup has not installed it.
std::optional<Peer> find_peer();

}  // namespace testing_support
