/*
 * Deploys a downloaded runtime archive. The archive is extracted into a renewed scratch folder and
 * checked for its node executable. It is then assembled into a staging folder beside the managed
 * runtime folder and swapped in by rename. assemble_runtime splits the archive's top level into a
 * "tools" folder and a "node" folder inside the staging folder. The old runtime is moved away only
 * after staging is complete.
 */
#include "install/node_runtime.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "install/download.h"
#include "install/installer_log.h"
#include "install/version_probes.h"
#include "store/file_write.h"
#include "store/paths.h"

namespace install {
namespace fs = std::filesystem;

namespace {

/// Each top-level entry of the deployable folder into the staging folder: "tools" beside
/// "node", everything else into "node". Entries that cannot be read are skipped.
Status assemble_runtime(const fs::path& deployable, const fs::path& staging) {
  // An iterator error ends the loop, and the function still returns success with whatever was
  // already copied.
  std::error_code ec;
  fs::directory_iterator it(deployable, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    // Example: deployable/bin goes to staging/node/bin, while deployable/tools goes to
    // staging/tools.
    const fs::path target = name == "tools" ? staging / "tools" : staging / "node" / name;
    const std::string shown = store::path_to_display(name);
    std::error_code type_ec;
    const fs::file_status type = it->symlink_status(type_ec);
    // Sub-folders are copied with links kept as links, so the staged tree holds the same links
    // rather than copies of their targets.
    if (fs::is_directory(type)) {
      if (auto copied = copy_dir_recursive(it->path(), target, LinkCopy::keep); !copied) {
        return fail(fmt::format("复制运行时目录失败 ({}): {}", shown, copied.error()));
      }
      continue;
    }
    std::error_code copy_ec;
    if (fs::is_symlink(type)) {
      fs::copy_symlink(it->path(), target, copy_ec);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, copy_ec);
    }
    if (copy_ec) {
      return fail(fmt::format("复制运行时文件失败 ({}): {}", shown, store::os_error_text(copy_ec)));
    }
  }
  return {};
}

}  // namespace

Result<InstallerResult> deploy_node_runtime(const DownloadedComponent& component) {
  installer_log("[安装] 已获取 CDN Node.js Runtime 资源，准备部署");
  const fs::path scratch = TRY(renew_installer_scratch_dir("vexlan-openclaw-node-runtime"));
  std::error_code ec;

  const fs::path deployable = TRY(extract_archive(component, scratch, kNodeDeploy));
  // This check comes before anything under the install root is created or moved, so a bad archive
  // changes nothing that is installed.
  if (!has_node_executable(deployable)) {
    return fail(fmt::format("Node Runtime 资源缺少必要内容: {}",
                            store::path_to_display(deployable / "bin" / "node")));
  }

  installer_log("[安装] 正在部署 Node.js Runtime");
  const fs::path root = store::managed_openclaw_root();
  fs::create_directories(root, ec);
  if (ec) {
    return fail(fmt::format("创建安装目录失败: {}", store::os_error_text(ec)));
  }
  const fs::path runtime = store::managed_runtime_dir();
  // The staging folder shares the runtime folder's parent, so the final switch is a rename within
  // one parent folder.
  const fs::path staging = unique_staging_path(runtime.parent_path(), "node-runtime");
  // A leftover entry at the staging path is moved to the trash, so the new staging folder starts
  // empty.
  if (fs::exists(fs::symlink_status(staging, ec))) {
    TRY(remove_path_via_trash(staging));
  }
  fs::create_directory(staging, ec);
  if (ec) {
    return fail(fmt::format("创建运行时暂存目录失败: {}", store::os_error_text(ec)));
  }
  fs::create_directory(staging / "node", ec);
  if (ec) {
    return fail(fmt::format("创建 Node 目录失败: {}", store::os_error_text(ec)));
  }
  TRY(assemble_runtime(deployable, staging));

  // From here until the rename no runtime exists.
  if (fs::exists(fs::symlink_status(runtime, ec))) {
    // A rename cannot replace a non-empty folder, so the old runtime is moved out first.
    TRY(remove_path_via_trash(runtime));
  }
  fs::rename(staging, runtime, ec);
  if (ec) {
    return fail(fmt::format("切换 Node Runtime 失败: {}", store::os_error_text(ec)));
  }

  const fs::path node = store::managed_node_binary_path();
  if (store::path_exists(node)) {
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
      return fail(fmt::format("读取 Node Runtime 权限失败: {}", store::os_error_text(errno)));
    }
    // The mode is set to 0755 whatever the archive stored, so the binary can be executed.
    if (::chmod(node.c_str(), 0755) != 0) {
      return fail(fmt::format("设置 Node Runtime 权限失败: {}", store::os_error_text(errno)));
    }
  }

  // Errors removing the scratch folder are ignored; the next deployment renews that folder at its
  // start.
  fs::remove_all(scratch, ec);
  // A version that cannot be read does not fail the deployment; a placeholder text is shown in its
  // place.
  const std::string version = managed_node_version().value_or("未知版本");
  remove_downloaded_archive(component.archive_path);
  return installer_success(fmt::format("Node.js Runtime 已就绪 ({})", version));
}

}  // namespace install
