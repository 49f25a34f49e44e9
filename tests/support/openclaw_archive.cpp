#include "support/openclaw_archive.h"

#include <nlohmann/json.hpp>

#include "support/download_server.h"
#include "support/made_once.h"
#include "support/node_archive.h"
#include "support/peer.h"
#include "support/zip_builder.h"

namespace testing_support {
namespace fs = std::filesystem;

std::optional<fs::path> peer_openclaw_archive() {
  const auto peer = find_peer();
  if (!peer) {
    return std::nullopt;
  }
  // Beside the peer it is made from, so a machine that keeps the peer keeps the archive too.
  const fs::path cache = peer->node_modules.parent_path().parent_path() / "archives";
  const fs::path zip = cache / (std::string("OpenClaw-") + kPeerOpenclawVersion + "-npm-tree.zip");
  // Half a gigabyte to write: tests starting at once wait for the first one's archive.
  const bool made = made_once(zip, [&](const fs::path& partial) {
    const nlohmann::json manifest = {{"entries", {{{"path", "gateway.mode"}, {"value", "local"}}}}};
    ZipBuilder builder;
    builder.stored().folder("openclaw/");
    std::string error = builder.tree(peer->openclaw_pkg, "openclaw");
    // The package's siblings are its dependencies, laid out as npm made them (.bin links and
    // .package-lock.json included); only the package itself stays out, so .bin/openclaw dangles.
    builder.folder("openclaw/node_modules/");
    if (error.empty()) {
      error = builder.tree(peer->node_modules, "openclaw/node_modules",
                           [](const fs::path& relative) { return relative == "openclaw"; });
    }
    builder.link(std::string("openclaw/node_modules/.bin/") + kDanglingLink, "../no-such-package/cli.js")
        .link(std::string("openclaw/node_modules/.bin/") + kEscapingLink, "../../../../outside-target");
    builder.folder("openclaw/config-manifests/")
        .file("openclaw/config-manifests/openclaw-config.json", manifest.dump(2) + "\n", 0644);
    if (error.empty()) {
      error = builder.write(partial);
    }
    return error;
  });
  if (!made) {
    return std::nullopt;
  }
  return zip;
}

bool serve_peer_release(DownloadServer& server, const std::string& prefix) {
  const auto node = peer_node_archive();
  const auto openclaw = peer_openclaw_archive();
  if (!node || !openclaw) {
    return false;
  }
  server.set(prefix + "/manifest.json",
             Route{.body = nlohmann::json({{"version", kPeerOpenclawVersion}}).dump()});
  server.set_file_with_digest(prefix + "/linux-x64/node.zip", node->zip);
  server.set_file_with_digest(prefix + "/linux-x64/OpenClaw.zip", *openclaw);
  return true;
}

}  // namespace testing_support
