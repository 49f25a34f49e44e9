#pragma once
// File operations of the installer that other areas share: unpacking downloaded archives
// into staging folders, finding what can be deployed in them, robust deletion through a
// private trash folder, whole-tree copies and the file counter.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "install/installer_log.h"

namespace install {

/// What a tree copy does with the symbolic links it meets; it never follows one.
enum class LinkCopy {
  skip,  // left out
  keep,  // recreated as the same link (its target text unchanged)
};

/// Copies the tree at `source` into `target` (created with its parents): folders and regular
/// files (contents and permission bits), links as `links` says; special files are not copied,
/// and links are never followed below `source`. A source that does not exist copies nothing.
/// Fails with the first operating-system error text; callers add their own message.
Status copy_dir_recursive(const std::filesystem::path& source,
                          const std::filesystem::path& target, LinkCopy links = LinkCopy::skip);

/// A downloaded archive and the component it holds ("node" or "openclaw").
struct DownloadedComponent {
  std::filesystem::path archive_path;
  std::string component;
};

/// The failure of an archive entry that would land outside the staging folder.
inline constexpr std::string_view kUnsafeZipPath = "zip 资源包含非法路径";

/// Unpacks the archive into `root`/extract through a fresh staging folder beside it (zip by
/// name, case-insensitively; ".tar.xz" and every other name through `tar`) and returns the
/// deployable folder in it: the extraction folder itself or one folder directly below it.
/// Zip link entries whose target stays inside are kept as links (a missing target included);
/// one leading outside is left out with a warning line. A failed unpacking sends its staging
/// folder through the trash; a previous extraction is replaced only once the new one is complete.
Result<std::filesystem::path> extract_archive(const DownloadedComponent& component,
                                              const std::filesystem::path& root,
                                              std::optional<ProgressStep> step);

/// `parent`/.{prefix}-{local time to the millisecond}-{16 random hex digits}; creates nothing.
std::filesystem::path unique_staging_path(const std::filesystem::path& parent,
                                          std::string_view prefix);

/// 16 lower-case hexadecimal digits of a random 64-bit number.
std::string random_hex64();

/// `folder`/bin/node resolves.
bool has_node_executable(const std::filesystem::path& folder);
/// `folder` holds openclaw.mjs, dist and node_modules (links followed).
bool is_openclaw_package_dir(const std::filesystem::path& folder);
/// `folder` holds package.json or openclaw.plugin.json.
bool is_plugin_dir(const std::filesystem::path& folder);
/// `path` is a folder itself: a link is never taken for the folder it leads to.
bool is_folder(const std::filesystem::path& path);

/// `name` in the private scratch root (not created); fails with "创建临时目录失败: {}".
Result<std::filesystem::path> installer_scratch_dir(std::string_view name);

/// installer_scratch_dir emptied of an earlier run (whose deletion may fail unnoticed) and
/// created; fails with "创建临时目录失败: {}".
Result<std::filesystem::path> renew_installer_scratch_dir(std::string_view name);

/// The private trash folder: "vexlan-uninstall-trash" in the private scratch root.
Result<std::filesystem::path> trash_dir();

/// Moves the path into the trash folder and deletes it there: five attempts 400 ms apart,
/// then entry by entry. A path that does not resolve succeeds at once. When the move fails
/// the deletion happens in place. Fails with "{last attempt}；兼容清理也失败：{manual}".
Status remove_path_via_trash(const std::filesystem::path& path);

/// Deletes the tree entry by entry without following links; the first failure is returned.
Status remove_tree_manually(const std::filesystem::path& path);

/// Removes the file when the path resolves; fails with "删除文件失败 ({}): {}".
Status remove_file_if_exists(const std::filesystem::path& path);

/// The number of files and links under `path`, links not followed; at least 1, also for an
/// empty folder.
Result<std::uint64_t> count_files_recursive(const std::filesystem::path& path);

/// Copies `source` to `target`, links as links (never followed) and special files left out,
/// counting each file and link in `done` and reporting `step` progress against `total` (`last`
/// is the last percentage reported). A failure names the operation and the path relative to
/// the folder holding `source`: "复制文件失败 (dist/a.js): {cause}".
Status copy_tree_with_progress(const std::filesystem::path& source,
                               const std::filesystem::path& target, std::uint64_t& done,
                               std::uint64_t total, const std::optional<ProgressStep>& step,
                               std::uint8_t& last);

/// The channel extensions kept in step between the managed install's extensions folder
/// and its dist/extensions folder, in order.
inline constexpr std::string_view kSyncedChannelExtensions[] = {"openclaw-weixin", "dingtalk"};

/// Copies each extension whose copy in dist is missing or has another package.json;
/// returns the ids copied. The first failure ends it; ids already copied stay copied.
Result<std::vector<std::string>> sync_channel_extensions_to_dist();

}  // namespace install
