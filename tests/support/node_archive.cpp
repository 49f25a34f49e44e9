/*
 * Builds a Node.js zip from the peer's Node package, once per cache folder. The version comes from
 * the package's package.json. bin/node, hard-linked or else copied, and the include and share
 * folders are staged in a per-process folder. The stage is zipped under one top folder named after
 * the version, and made_once renames the result into place so concurrent test processes make it
 * only once.
 */
#include "support/node_archive.h"

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/made_once.h"
#include "support/peer.h"
#include "support/zip_builder.h"

namespace testing_support {
namespace fs = std::filesystem;

std::optional<NodeArchive> peer_node_archive() {
  const auto peer = find_peer();
  if (!peer) {
    return std::nullopt;
  }
  const fs::path package = peer->node_bin.parent_path();
  std::ifstream manifest(package / "package.json");
  const auto parsed = nlohmann::json::parse(manifest, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("version")) {
    return std::nullopt;
  }
  // Example: version "22.1.0" gives "v22.1.0" and top folder "node-v22.1.0-linux-x64".
  const std::string version = "v" + parsed["version"].get<std::string>();
  const std::string top = "node-" + version + "-linux-x64";
  const fs::path cache = fs::path(VEXLAN_TEST_CACHE_DIR);
  const fs::path zip = cache / (top + ".zip");
  const bool made = made_once(zip, [&](const fs::path& partial) {
    std::error_code ec;
    const fs::path stage = cache / ("stage-" + std::to_string(::getpid()));
    fs::remove_all(stage, ec);
    fs::create_directories(stage / "bin", ec);
    fs::create_hard_link(package / "bin" / "node", stage / "bin" / "node", ec);
    if (ec) {
      fs::copy_file(package / "bin" / "node", stage / "bin" / "node", ec);
    }
    for (const char* folder : {"include", "share"}) {
      fs::copy(package / folder, stage / folder, fs::copy_options::recursive, ec);
    }
    const std::string error = zip_folder_tree(stage, top, partial, true);
    // The stage is removed whether zipping succeeded or not; made_once deletes a failed partial.
    fs::remove_all(stage, ec);
    return error;
  });
  if (!made) {
    return std::nullopt;
  }
  return NodeArchive{zip, version};
}

}  // namespace testing_support
