/*
 * Installs the package from a downloaded archive and then runs the follow-up steps in a fixed
 * order. deploy_openclaw makes sure a supported runtime is present, then unpacks and checks the
 * package and swaps it into the install root through a staging copy. After that it writes the
 * launcher and PATH line, initialises the state folder, trashes duplicated global extensions,
 * syncs channel extensions, applies the manifests and sets the default workspace.
 * install_openclaw_silently adds the download and turns errors into failure results with links
 * redacted. Any failure ends the run, and earlier steps stay done.
 */
#include "install/openclaw_deploy.h"

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gateway/start_stop.h"
#include "install/config_manifests.h"
#include "install/download.h"
#include "install/file_ops.h"
#include "install/installer_log.h"
#include "install/launcher.h"
#include "install/node_runtime.h"
#include "install/state_init.h"
#include "install/version_probes.h"
#include "runner/runner.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstallFailed = "OpenClaw 安装失败";
// A package folder must hold these three entries. check_package reports the first one missing, in
// this order.
constexpr std::string_view kRequiredEntries[] = {"openclaw.mjs", "dist", "node_modules"};

/// The first required entry missing from the package folder, as the failure names it.
Status check_package(const fs::path& package) {
  for (std::string_view name : kRequiredEntries) {
    if (!store::path_exists(package / name)) {
      return fail(fmt::format("OpenClaw 资源缺少必要内容: {}",
                              store::path_to_display(package / name)));
    }
  }
  return {};
}

/// After an unpacked archive held no complete package: the folder that was meant to be one
/// (the extraction folder, or the first folder below it holding any required entry).
std::optional<fs::path> incomplete_package(const fs::path& extract) {
  // True when the folder holds at least one required entry, so a partial package counts.
  auto holds_any = [](const fs::path& folder) {
    return std::any_of(std::begin(kRequiredEntries), std::end(kRequiredEntries),
                       [&](std::string_view name) { return store::path_exists(folder / name); });
  };
  // The extraction folder itself is tried first. After that only its direct child folders are
  // searched, in directory order, and the first match is used.
  if (holds_any(extract)) {
    return extract;
  }
  std::error_code ec;
  fs::directory_iterator it(extract, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_folder(it->path()) && holds_any(it->path())) {
      return it->path();
    }
  }
  return std::nullopt;
}

/// Unpacks the archive into the scratch folder and returns the checked package folder.
Result<fs::path> unpack_package(const DownloadedComponent& component, const fs::path& scratch) {
  // If no partial package can be found, or the candidate passes check_package, this error from
  // extract_archive is the one returned.
  auto package = extract_archive(component, scratch, kOpenclawDeploy);
  if (!package) {
    // An extraction folder left behind means the archive unpacked but held no whole package:
    // name what it lacks rather than that nothing was found.
    if (is_folder(scratch / "extract")) {
      // Where a partial package is found, its missing-entry error replaces the more general
      // extraction error.
      if (auto candidate = incomplete_package(scratch / "extract")) {
        TRY(check_package(*candidate));
      }
    }
    return package;
  }
  // Every package path this function returns has passed check_package.
  TRY(check_package(*package));
  return package;
}

Status ensure_node_runtime() {
  // A runtime is kept only when it is both present and of a supported version. Otherwise a new one
  // is downloaded and deployed over it.
  if (managed_node_present() && node_version_supported(managed_node_version())) {
    return {};
  }
  installer_log("[安装] 检测到内置 Node Runtime 缺失，开始自动补装");
  const std::string base = resolve_cdn_base_url();
  const DownloadedComponent node = TRY(download_cdn_component(base, "node"));
  // The success result of deploy_node_runtime is dropped; only its failure matters here.
  TRY(deploy_node_runtime(node));
  return {};
}

/// Moves one staged entry to its place in the install folder, copying when it cannot be moved;
/// links stay links.
Status place_staged_entry(const fs::path& staged, const fs::path& target) {
  const std::string shown = store::path_to_display(staged.filename());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    return fail(fmt::format("创建目标父目录失败 ({}): {}", shown, store::os_error_text(ec)));
  }
  // A plain rename is tried first. If it fails, the entry is copied to the target and the staged
  // original is removed.
  fs::rename(staged, target, ec);
  if (!ec) {
    return {};
  }
  // symlink_status does not follow links, so a link to a folder takes the file branch below and is
  // copied as a link.
  if (fs::is_directory(fs::symlink_status(staged, ec))) {
    if (auto copied = copy_dir_recursive(staged, target, LinkCopy::keep); !copied) {
      return fail(fmt::format("复制目录失败 ({}): {}", shown, copied.error()));
    }
    (void)remove_path_via_trash(staged);
    return {};
  }
  if (fs::is_symlink(fs::symlink_status(staged, ec))) {
    fs::copy_symlink(staged, target, ec);
  } else {
    fs::copy_file(staged, target, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    return fail(fmt::format("复制文件失败 ({}): {}", shown, store::os_error_text(ec)));
  }
  (void)remove_file_if_exists(staged);
  return {};
}

}  // namespace

Status write_openclaw_install_dir(const fs::path& package) {
  installer_log("[安装] 正在写入 OpenClaw 安装目录");
  const fs::path root = store::managed_openclaw_root();
  const fs::path runtime = store::managed_runtime_dir();
  // The staging folder sits beside the install root, not inside it, so clearing the root's entries
  // later does not touch it.
  const fs::path staging = unique_staging_path(root.parent_path(), "openclaw-install");
  std::error_code ec;
  // A leftover from an earlier run is moved to the trash first, so its files cannot mix into this
  // copy.
  if (fs::exists(fs::symlink_status(staging, ec))) {
    TRY(remove_path_via_trash(staging));
  }
  fs::create_directories(staging, ec);
  if (ec) {
    return fail(fmt::format("创建安装暂存目录失败: {}", store::os_error_text(ec)));
  }

  // Counting the files first gives the total against which the copy reports its progress
  // percentages.
  const std::uint64_t total = TRY(count_files_recursive(package));
  installer_progress(kOpenclawWrite, 0);
  std::uint64_t done = 0;
  // The same done and last counters go to every top-level copy call, so progress is measured over
  // the whole package.
  std::uint8_t last = 0;
  fs::directory_iterator it(package, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    TRY(copy_tree_with_progress(it->path(), staging / it->path().filename(), done, total,
                                kOpenclawWrite, last));
  }

  // From here on the installed version is being replaced.
  fs::create_directories(root, ec);
  if (ec) {
    return fail(fmt::format("创建安装目录失败: {}", store::os_error_text(ec)));
  }
  // Entries are listed before any removal, so the folder is not changed while it is being
  // iterated.
  std::vector<fs::path> old_entries;
  fs::directory_iterator installed(root, ec);
  if (ec) {
    return fail(fmt::format("读取安装目录失败: {}", store::os_error_text(ec)));
  }
  for (; installed != fs::directory_iterator(); installed.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取安装目录项失败: {}", store::os_error_text(ec)));
    }
    // The runtime folder is skipped, so the runtime deployed earlier survives the swap of the
    // package.
    if (!store::paths_equal(installed->path(), runtime)) {
      old_entries.push_back(installed->path());
    }
  }
  if (ec) {
    return fail(fmt::format("读取安装目录项失败: {}", store::os_error_text(ec)));
  }
  // Once the first entry is removed, a later failure leaves the install folder partly cleared,
  // with the staged copy still beside it.
  for (const fs::path& old : old_entries) {
    if (auto removed = remove_path_via_trash(old); !removed) {
      return fail(fmt::format("删除旧安装内容失败 ({}): {}", store::path_to_display(old.filename()),
                              removed.error()));
    }
  }

  // Staged paths are listed first because place_staged_entry moves them out of the folder being
  // read.
  std::vector<fs::path> staged;
  fs::directory_iterator staged_it(staging, ec);
  for (; !ec && staged_it != fs::directory_iterator(); staged_it.increment(ec)) {
    staged.push_back(staged_it->path());
  }
  for (const fs::path& entry : staged) {
    // Each entry goes to the same name under the root; for example, staging/dist goes to
    // root/dist.
    TRY(place_staged_entry(entry, root / entry.filename()));
  }
  // Anything still in the staging folder after the moves is moved to the trash, and failures there
  // are ignored.
  if (fs::exists(fs::symlink_status(staging, ec))) {
    (void)remove_path_via_trash(staging);
  }
  installer_progress(kOpenclawWrite, 100);
  return {};
}

Result<std::vector<std::string>> remove_duplicate_global_extensions() {
  // If either extensions folder is absent, nothing can be duplicated and the result is an empty
  // list.
  const fs::path packaged = store::managed_openclaw_root() / "extensions";
  const fs::path global = fs::path(store::openclaw_state_dir()) / "extensions";
  if (!store::path_exists(packaged) || !store::path_exists(global)) {
    return std::vector<std::string>{};
  }

  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(packaged, ec);
  if (ec) {
    return fail(fmt::format("读取目录失败: {}", store::os_error_text(ec)));
  }
  // In both scans every iterator or type error is reported as a failure, rather than ending the
  // scan quietly.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
    }
    const fs::file_status type = it->symlink_status(ec);
    if (ec) {
      return fail(fmt::format("读取目录项类型失败: {}", store::os_error_text(ec)));
    }
    // Only real folders count, because symlink_status keeps a link to a folder out of the name
    // set.
    if (fs::is_directory(type)) {
      // Names are compared as lossy UTF-8 text, so two byte names that convert to the same text
      // also match.
      names.insert(store::utf8_lossy(it->path().filename().native()));
    }
  }
  if (ec) {
    return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
  }

  // Duplicates are gathered before any removal, so the global folder is not changed while it is
  // being iterated.
  std::vector<fs::path> duplicates;
  fs::directory_iterator global_it(global, ec);
  if (ec) {
    return fail(fmt::format("读取扩展目录失败: {}", store::os_error_text(ec)));
  }
  for (; global_it != fs::directory_iterator(); global_it.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取扩展目录项失败: {}", store::os_error_text(ec)));
    }
    const fs::file_status type = global_it->symlink_status(ec);
    if (ec) {
      return fail(fmt::format("读取扩展目录项类型失败: {}", store::os_error_text(ec)));
    }
    if (fs::is_directory(type) &&
        names.contains(store::utf8_lossy(global_it->path().filename().native()))) {
      duplicates.push_back(global_it->path());
    }
  }
  if (ec) {
    return fail(fmt::format("读取扩展目录项失败: {}", store::os_error_text(ec)));
  }

  std::vector<std::string> removed;
  for (const fs::path& folder : duplicates) {
    // A failed removal returns at once. Folders already trashed stay trashed but are not reported.
    TRY(remove_path_via_trash(folder));
    removed.push_back(store::utf8_lossy(folder.filename().native()));
  }
  // The list is sorted so the logged names come out in a stable order, whatever the directory
  // order was.
  std::sort(removed.begin(), removed.end());
  return removed;
}

Result<InstallerResult> deploy_openclaw(const DownloadedComponent& component) {
  installer_log("[安装] 开始部署 OpenClaw 资源");
  // This runs before the package is touched, so a failed runtime download leaves the installed
  // version as it was.
  TRY(ensure_node_runtime());

  const fs::path scratch = TRY(renew_installer_scratch_dir(kOpenclawInstallScratch));
  std::error_code ec;
  const fs::path package = TRY(unpack_package(component, scratch));
  TRY(write_openclaw_install_dir(package));

  installer_log("[安装] 正在生成启动入口");
  // A launcher failure is logged here and also returned.
  if (auto launcher = write_openclaw_launcher(); !launcher) {
    installer_log(fmt::format("[安装] 生成启动入口失败: {}", launcher.error()));
    return fail(launcher.error());
  }
  installer_log("[安装] 正在更新 PATH");
  TRY(ensure_shell_path());
  installer_log("[安装] 正在初始化配置目录");
  // The failed result is returned as a value, so install_openclaw_silently passes on its own
  // message and cause unchanged.
  if (InstallerResult state = init_openclaw_state(); !state.success) {
    return state;
  }

  installer_log("[安装] 正在同步离线技能并整理扩展目录");
  // This runs only after init_openclaw_state has created the state folder that holds the global
  // extensions folder.
  const auto removed = TRY(remove_duplicate_global_extensions());
  if (!removed.empty()) {
    installer_log(fmt::format("[安装] 已清理与 bundled 重复的全局扩展: {}", fmt::join(removed, ", ")));
  }
  // The result lists the names that were added, and an empty list is not logged.
  auto synced = sync_channel_extensions_to_dist();
  if (!synced) {
    return fail(fmt::format("同步外部 bundled 渠道扩展失败: {}", synced.error()));
  }
  if (!synced->empty()) {
    installer_log(fmt::format("[安装] 已补齐 bundled 运行时扩展目录: {}", fmt::join(*synced, ", ")));
  }
  TRY(apply_config_manifests());

  const std::string workspace = store::path_to_display(fs::path(store::openclaw_state_dir()) / "workspace");
  // The value is the workspace sub-folder that init_openclaw_state creates under the state folder,
  // given in display form.
  if (auto set = runner::run_openclaw({"config", "set", "agents.defaults.workspace", workspace}); !set) {
    return fail(fmt::format("写入默认 workspace 失败: {}", set.error()));
  }
  installer_log(fmt::format("[安装] 已规范默认 Workspace 路径为 {}", workspace));

  // A version that cannot be read fails the run, even though every file is already in place.
  const auto version = openclaw_cli_version();
  if (!version) {
    return fail("安装完成后无法读取 OpenClaw 版本");
  }
  installer_log(fmt::format("[安装] OpenClaw 安装完成，当前版本 {}", *version));
  // The archive is removed only on a full success; a run that fails earlier leaves it where it is.
  remove_downloaded_archive(component.archive_path);
  return installer_success(fmt::format("OpenClaw 安装成功：{}", *version));
}

InstallerResult install_openclaw_silently() {
  installer_log("[安装] 开始静默安装 OpenClaw");
  const std::string base = resolve_cdn_base_url();
  installer_log("[安装] 使用固定 CDN 路径获取 OpenClaw 资源");
  auto downloaded = download_cdn_component(base, "openclaw");
  if (!downloaded) {
    // The cause is redacted before it is logged as well as returned, so links appear in neither.
    const std::string cause = redact_links(downloaded.error());
    installer_log(fmt::format("[安装] CDN OpenClaw 下载失败: {}", cause));
    return installer_failure(std::string(kInstallFailed), cause);
  }
  auto deployed = deploy_openclaw(*downloaded);
  if (!deployed) {
    const std::string cause = redact_links(deployed.error());
    installer_log(fmt::format("[安装] OpenClaw 部署失败: {}", cause));
    return installer_failure(std::string(kInstallFailed), cause);
  }
  return *deployed;
}

InstallerResult update_openclaw_body() {
  installer_log("[更新] 开始更新 OpenClaw");
  (void)runner::run_openclaw({"gateway", "stop"});
  // `gateway stop` leaves a gateway run as a plain child of this manager running: stop it
  // through the service as well, or the update would replace files under a live gateway.
  (void)gateway::stop_gateway_service();
  // A fixed 500 ms wait follows both stop requests; nothing checks that the gateway has actually
  // exited.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  installer_log("[更新] 使用 CDN 分发资源执行重装更新（保留 ~/.openclaw 数据）");
  return install_openclaw_silently();
}

}  // namespace install
