#pragma once
// The Node.js archive as the download server holds it, made from the Node.js that setup
// installed for the peer.

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

struct NodeArchive {
  std::filesystem::path zip;
  std::string version;  // "v22.…"
};

/// node.zip in the maker's layout: one top folder "node-v{version}-linux-x64" holding bin/node,
/// include and share, stored entries. Made once per build folder; nothing when setup has not
/// installed the peer. Call before a test moves HOME.
std::optional<NodeArchive> peer_node_archive();

}  // namespace testing_support
