/*
 * Downloads the package offered by a fresh client release check into the platform download folder,
 * and reports the outcome as a ClientDownloadResult that to_json turns into an ordered JSON
 * object. download_client_update first calls query_client_releases and then derives a file name
 * from the package. It picks a free path for that name, fetches the published SHA-256 digest, and
 * streams the package with progress. Every failure ends up in the result's error field instead of
 * propagating.
 */
#include "install/client_download.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/log.h"
#include "install/client_update.h"
#include "install/download.h"
#include "platform/download_folder.h"
#include "store/paths.h"

namespace install {

nlohmann::ordered_json to_json(const ClientDownloadResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["success"] = result.success;
  out["message"] = result.message;
  out["file_path"] = text_or_null(result.file_path);
  out["error"] = text_or_null(result.error);
  return out;
}

// Falls back to a fixed name when the given name cannot stand alone as a file name. For example,
// ".." gives "Vexlan-update", so joining the name to the download folder never yields the folder
// itself or its parent.
std::string client_package_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return "Vexlan-update";
  }
  return std::string(name);
}

ClientDownloadResult download_client_update() {
  const ClientUpdateCheck check = query_client_releases();
  if (!check.update_available || !check.package) {
    // A check that failed is not news that the client is up to date.
    return ClientDownloadResult{
        .success = false,
        .message = check.error ? "检查客户端更新失败" : "当前客户端已是最新版本",
        .file_path = std::nullopt,
        .error = check.error,
    };
  }
  const ClientPackage& package = *check.package;
  // The package's own name is preferred, and client_update_file_name falls back to the URL's last
  // path segment. The result is then guarded against empty, "." and "..".
  const std::string name = client_package_file_name(client_update_file_name(package.name, package.url));
  const auto target = platform::free_file_path(platform::download_dir(), name);
  const std::string shown = store::path_to_display(target);
  installer_log(fmt::format("[客户端更新] 开始下载客户端 {} 到 {}",
                            check.latest_version ? *check.latest_version : "最新版本", shown));

  // The lambda lets TRY return early on a failed digest lookup, so both that failure and a failed
  // download reach the single error branch below.
  auto downloaded = [&]() -> Status {
    const auto digest = TRY(published_sha256(package.url, name, "[客户端更新]"));
    return download_with_progress(package.url, target, kClientDownload, digest, package.size);
  }();
  if (!downloaded) {
    logs::get(logs::kInstaller)->warn("[客户端更新] 下载客户端安装包失败: {}", downloaded.error());
    return ClientDownloadResult{false, "客户端下载失败", std::nullopt, downloaded.error()};
  }
  installer_log(fmt::format("[客户端更新] 客户端安装包已下载: {}", shown));
  // file_path carries the display form of the path, the same text written to the log.
  return ClientDownloadResult{true, "客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版", shown,
                              std::nullopt};
}

}  // namespace install
