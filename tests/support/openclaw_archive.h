#pragma once
// The download server's release as the installer fetches it, made from the peer that setup
// installed: OpenClaw.zip, node.zip, their digests and manifest.json.

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class DownloadServer;

/// The version of the peer's OpenClaw package, as manifest.json names it.
inline constexpr const char* kPeerOpenclawVersion = "2026.5.7";

/// Links the archive holds in node_modules/.bin beside npm's own: one to a package that is not
/// there, one leading out of the package.
inline constexpr const char* kDanglingLink = "vexlan-test-dangling";
inline constexpr const char* kEscapingLink = "vexlan-test-escaping";

/// OpenClaw.zip in the maker's layout: one top folder "openclaw" holding the peer's package
/// (openclaw.mjs, dist, package.json, …), its production dependencies in node_modules inside
/// it as npm laid them out (links in .bin included, plus kDanglingLink and kEscapingLink),
/// and config-manifests/openclaw-config.json setting gateway.mode to "local"; stored entries.
/// Made once per peer, in an "archives" folder beside it; nothing when setup has not
/// installed the peer. Call before a test moves HOME.
std::optional<std::filesystem::path> peer_openclaw_archive();

/// Serves the peer's release under `prefix` ("/base"): manifest.json naming the peer's
/// version, and node.zip and OpenClaw.zip in the platform folder, each with its .sha256.
/// False when the archives cannot be had. Call before a test moves HOME.
bool serve_peer_release(DownloadServer& server, const std::string& prefix);

}  // namespace testing_support
