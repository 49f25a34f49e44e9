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

/// The managed layout as the installer leaves it, built from the peer: `openclaw` in `home`
/// holds the package (openclaw.mjs and the rest) with its sibling packages in a node_modules
/// beside it, and .runtime/node/bin/node. Hard links keep it quick.
void build_managed_layout(const Peer& peer, const std::filesystem::path& home);

}  // namespace testing_support
