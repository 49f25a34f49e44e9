#pragma once
// Downloads from the download server: where its base comes from, the component archives and
// their published digests, and the streamed download into a temporary file that is flushed
// and renamed into place.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "install/file_ops.h"
#include "install/installer_log.h"

namespace install {

/// The built-in base: the download server's origin and "userClient/prod/vexlan".
std::string builtin_download_base();

/// The download base: `installer.offlineManifestUrl` (with a trailing "/manifest.json" and
/// slashes removed) of manager-settings.json, else of openclaw.json (until a save moves it),
/// else VEXLAN_DOWNLOAD_BASE, else the built-in base. Never fails.
std::string resolve_cdn_base_url();

/// "linux-x64": the platform folder on the server and the prefix of cache file names.
std::string platform_tag();

/// Downloads the archive of "node" or "openclaw" into the package cache, replacing what was
/// there, after fetching its published SHA-256 ("{archive address}.sha256"; a 404 means none).
Result<DownloadedComponent> download_cdn_component(std::string_view base, std::string_view component);

/// How long a request of the installer and of the client update check may take to connect:
/// the downloads and digests here and the client-information service's request.
inline constexpr std::chrono::milliseconds kConnectLimit{std::chrono::seconds(20)};

/// The most any download (the runtime, OpenClaw, a client package) may bring.
inline constexpr std::uint64_t kDownloadCeiling = 4ull << 30;

/// The ceiling of one download: `limit`, or the announced size (`size`, else the stated length)
/// when it is smaller and a published digest vouches for it.
std::uint64_t download_ceiling(std::optional<std::uint64_t> announced, bool has_digest,
                               std::uint64_t limit = kDownloadCeiling);

/// Streams `url` into `destination` through "{name}.download-{16 hex}" beside it, flushed to
/// disk and renamed into place; progress 0 to 100 on `step`. With `sha256` (64 lower-case hex
/// digits) the body must have that digest, and with `size` that many bytes (a stated length
/// other than `size` fails before anything is written). A body past its download_ceiling (with
/// `limit`) fails: an announced size past it before anything is written, a longer stream as
/// soon as it passes it. An announced size larger than the free space of the destination's
/// file system fails before anything is written. A failed download leaves no temporary file
/// and the destination as it was.
Status download_with_progress(std::string_view url, const std::filesystem::path& destination,
                              std::optional<ProgressStep> step,
                              std::optional<std::string> sha256 = std::nullopt,
                              std::optional<std::uint64_t> size = std::nullopt,
                              std::uint64_t limit = kDownloadCeiling);

/// The SHA-256 the server publishes at "{url}.sha256" (lower case); nothing when it answers
/// 404, which is logged under `area_tag` naming `name`. A digest file that is not one fails.
Result<std::optional<std::string>> published_sha256(const std::string& url, std::string_view name,
                                                    std::string_view area_tag = "[安装]");

/// Deletes a cached archive after a successful deployment; a failure is only logged.
void remove_downloaded_archive(const std::filesystem::path& archive);

}  // namespace install
