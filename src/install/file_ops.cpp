/*
 * Copies, counts and deletes file trees for the installer, always looking at entries with lstat or
 * symlink_status so links are never followed. Deletion goes through remove_path_via_trash, which
 * moves the path into a private trash folder, retries remove_all and then falls back to
 * remove_tree_manually. copy_tree_with_progress shares the caller's done and last counters through
 * CopyProgress, so several copies can report one running percentage against a total usually taken
 * from count_files_recursive. sync_channel_extensions_to_dist uses copy_dir_recursive to refresh
 * the dist copies of the listed extensions.
 */
#include "install/file_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/local_time.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/scratch.h"
#include "store/text.h"

namespace install {
namespace fs = std::filesystem;

namespace {

/// Makes `target` a link with the same target text as the link at `source`, replacing a
/// file or link already there.
std::error_code copy_link(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(target, ec);
  // A dangling link is not "exists" but is still a symlink, so both tests are needed to replace
  // it.
  if (fs::exists(there) || fs::is_symlink(there)) {
    // A real folder at the target is refused rather than removed, so a link copy never wipes a
    // directory tree.
    if (fs::is_directory(there)) {
      return std::make_error_code(std::errc::is_a_directory);
    }
    fs::remove(target, ec);
  }
  // The lookup or remove above may have left an error here; it is cleared so only copy_symlink
  // decides the result.
  ec.clear();
  fs::copy_symlink(source, target, ec);
  return ec;
}

}  // namespace

Status copy_dir_recursive(const fs::path& source, const fs::path& target, LinkCopy links) {
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    return {};
  }
  fs::create_directories(target, ec);
  if (ec) {
    return fail(store::os_error_text(ec));
  }
  fs::directory_iterator it(source, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path to = target / it->path().filename();
    // symlink_status, not status, so a link to a folder is classed as a link and never recursed
    // into.
    const fs::file_status type = it->symlink_status(ec);
    if (ec) {
      break;
    }
    if (fs::is_directory(type)) {
      TRY(copy_dir_recursive(it->path(), to, links));
    } else if (fs::is_regular_file(type)) {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (!ec) {
        // The permission bits of the source entry are set on the copy, so executables stay
        // executable.
        fs::permissions(to, type.permissions(), ec);
      }
      if (ec) {
        break;
      }
    } else if (fs::is_symlink(type) && links == LinkCopy::keep) {
      if ((ec = copy_link(it->path(), to))) {
        break;
      }
    }
  }
  if (ec) {
    return fail(store::os_error_text(ec));
  }
  return {};
}

namespace {

constexpr int kTrashAttempts = 5;
constexpr std::chrono::milliseconds kTrashRetryWait{400};

/// True when anything is at the path itself, a dangling link included.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// For "/a/b/" the filename is empty, so the parent's name is used: "b-{compact millis}". Empty,
// dot, dot-dot or invalid UTF-8 names become "openclaw-{millis}".
std::string trash_entry_name(const fs::path& path) {
  fs::path last = path.filename();
  if (last.empty() && path.has_relative_path()) {
    last = path.parent_path().filename();
  }
  std::string name = last.string();
  if (name.empty() || name == "." || name == ".." || !store::is_valid_utf8(name)) {
    name = "openclaw";
  }
  return fmt::format("{}-{}", name, local_time::compact_millis());
}

// A non-folder (file, link, special file) counts as 1; for a folder the recursion counts every
// non-folder entry below it, and a failing lstat falls through to the folder branch.
Result<std::uint64_t> count_walk(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return 1;
  }
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    return fail(fmt::format("读取目录失败: {}", store::os_error_text(ec)));
  }
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::file_status type = it->symlink_status(ec);
    if (fs::is_directory(type)) {
      count += TRY(count_walk(it->path()));
    } else {
      count += 1;
    }
  }
  if (ec) {
    return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
  }
  // An empty tree counts as 1, so a later percentage never divides by zero.
  return std::max<std::uint64_t>(count, 1);
}

// done and last are references into the caller's counters, so progress keeps running across
// several copy_tree_with_progress calls that share one total.
struct CopyProgress {
  fs::path shown_from;  // failures name paths relative to this folder
  std::uint64_t& done;
  std::uint64_t total;
  const std::optional<ProgressStep>& step;
  std::uint8_t& last;

  Status failure(std::string_view operation, const fs::path& path, const std::error_code& ec) const {
    return fail(fmt::format("{} ({}): {}", operation,
                            store::path_to_display(path.lexically_relative(shown_from)),
                            store::os_error_text(ec)));
  }
  void count_one() {
    done += 1;
    advance_progress(last, step, done, total);
  }
};

// Each non-folder entry, copied or not, calls count_one once, matching count_walk, so done reaches
// total at the end of a full copy.
Status copy_walk(const fs::path& source, const fs::path& target, CopyProgress& progress) {
  std::error_code ec;
  const fs::file_status type = fs::symlink_status(source, ec);
  if (ec) {
    return progress.failure("读取源路径信息失败", source, ec);
  }
  if (fs::is_directory(type)) {
    fs::create_directories(target, ec);
    if (ec) {
      return progress.failure("创建目标目录失败", source, ec);
    }
    fs::directory_iterator it(source, ec);
    if (ec) {
      return progress.failure("读取源目录失败", source, ec);
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      TRY(copy_walk(it->path(), target / it->path().filename(), progress));
    }
    if (ec) {
      return progress.failure("读取源目录项失败", source, ec);
    }
    return {};
  }
  // Needed when source is a single file or link whose target folder does not exist yet.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      return progress.failure("创建目标父目录失败", source, ec);
    }
  }
  if (fs::is_symlink(type)) {
    if ((ec = copy_link(source, target))) {
      return progress.failure("复制链接失败", source, ec);
    }
  } else if (fs::is_regular_file(type)) {
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return progress.failure("复制文件失败", source, ec);
    }
  }
  // Special files are not copied but were counted.
  progress.count_one();
  return {};
}

std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = store::read_file_bytes(path);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace

bool is_plugin_dir(const fs::path& folder) {
  return store::path_exists(folder / "package.json") ||
         store::path_exists(folder / "openclaw.plugin.json");
}

Result<fs::path> installer_scratch_dir(std::string_view name) {
  auto root = store::private_scratch_root();
  if (!root) {
    return fail(fmt::format("创建临时目录失败: {}", root.error()));
  }
  return *root / name;
}

// A leftover from an earlier run is removed with its error ignored; only the create step can fail
// the call.
Result<fs::path> renew_installer_scratch_dir(std::string_view name) {
  const fs::path scratch = TRY(installer_scratch_dir(name));
  std::error_code ec;
  if (fs::exists(fs::symlink_status(scratch, ec))) {
    fs::remove_all(scratch, ec);
  }
  fs::create_directories(scratch, ec);
  if (ec) {
    return fail(fmt::format("创建临时目录失败: {}", store::os_error_text(ec)));
  }
  return scratch;
}

Result<fs::path> trash_dir() {
  auto root = store::private_scratch_root();
  if (!root) {
    return fail(fmt::format("创建卸载临时目录失败: {}", root.error()));
  }
  return *root / "vexlan-uninstall-trash";
}

Status remove_path_via_trash(const fs::path& path) {
  if (!entry_exists(path)) {
    return {};
  }
  const fs::path trash = TRY(trash_dir());
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) {
    return fail(fmt::format("创建卸载临时目录失败: {}", store::os_error_text(ec)));
  }
  fs::path target = trash / trash_entry_name(path);
  // Renaming first frees the original path at once, even if the deletion in the trash later takes
  // retries.
  fs::rename(path, target, ec);
  if (ec) {
    // Another volume or no right to move it: delete it where it is.
    target = path;
  }
  std::string last_error;
  // Five remove_all attempts 400 ms apart, about 1.6 s of waiting at most, before deleting entry
  // by entry.
  for (int attempt = 0; attempt < kTrashAttempts; ++attempt) {
    fs::remove_all(target, ec);
    if (!ec) {
      return {};
    }
    last_error = store::os_error_text(ec);
    std::this_thread::sleep_for(kTrashRetryWait);
  }
  // The manual walk runs on the same target as the retries, the trash copy or the original path.
  if (auto manual = remove_tree_manually(target); !manual) {
    return fail(fmt::format("{}；兼容清理也失败：{}", last_error, manual.error()));
  }
  return {};
}

Status remove_tree_manually(const fs::path& path) {
  if (!entry_exists(path)) {
    return {};
  }
  std::error_code ec;
  const fs::file_status type = fs::symlink_status(path, ec);
  if (ec) {
    return fail(fmt::format("读取路径信息失败: {}", store::os_error_text(ec)));
  }
  if (fs::is_regular_file(type) || fs::is_symlink(type)) {
    fs::remove(path, ec);
    if (ec) {
      return fail(fmt::format("删除文件失败: {}", store::os_error_text(ec)));
    }
    return {};
  }
  fs::directory_iterator it(path, ec);
  if (ec) {
    return fail(fmt::format("读取目录失败: {}", store::os_error_text(ec)));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    TRY(remove_tree_manually(it->path()));
  }
  if (ec) {
    return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
  }
  fs::remove(path, ec);
  if (ec) {
    return fail(fmt::format("删除目录失败: {}", store::os_error_text(ec)));
  }
  return {};
}

Status remove_file_if_exists(const fs::path& path) {
  if (!entry_exists(path)) {
    return {};
  }
  std::error_code ec;
  // remove returns false without an error when the entry vanished after the check; that still
  // counts as success.
  if (!fs::remove(path, ec) && ec) {
    return fail(fmt::format("删除文件失败 ({}): {}", store::path_to_display(path),
                            store::os_error_text(ec)));
  }
  return {};
}

Result<std::uint64_t> count_files_recursive(const fs::path& path) {
  return count_walk(path);
}

Status copy_tree_with_progress(const fs::path& source, const fs::path& target,
                               std::uint64_t& done, std::uint64_t total,
                               const std::optional<ProgressStep>& step, std::uint8_t& last) {
  // Failure paths are shown relative to the parent of source, so they start with source's own
  // name: source "/x/openclaw" and file "/x/openclaw/dist/a.js" give "openclaw/dist/a.js".
  CopyProgress progress{source.parent_path(), done, total, step, last};
  return copy_walk(source, target, progress);
}

Result<std::vector<std::string>> sync_channel_extensions_to_dist() {
  const fs::path root = store::managed_openclaw_root();
  const fs::path dist_extensions = root / "dist" / "extensions";
  std::vector<std::string> copied;
  for (std::string_view id : kSyncedChannelExtensions) {
    const fs::path source = root / "extensions" / id;
    const fs::path copy = dist_extensions / id;
    if (!is_plugin_dir(source)) {
      continue;
    }
    // When both package.json files are unreadable or missing, both sides are nullopt and compare
    // equal, so such a copy is left as it is.
    if (is_plugin_dir(copy) &&
        read_text(source / "package.json") == read_text(copy / "package.json")) {
      continue;
    }
    std::error_code ec;
    // The old copy is removed first because copy_dir_recursive only overwrites; files dropped from
    // the new version would otherwise stay behind.
    if (entry_exists(copy)) {
      fs::remove_all(copy, ec);
      if (ec) {
        return fail(fmt::format("清理旧 bundled 扩展失败 ({}): {}", store::path_to_display(copy),
                                store::os_error_text(ec)));
      }
    }
    fs::create_directories(dist_extensions, ec);
    if (ec) {
      return fail(fmt::format("创建 bundled 运行时扩展目录失败 ({}): {}",
                              store::path_to_display(dist_extensions), store::os_error_text(ec)));
    }
    // The default LinkCopy::skip applies here: links inside an extension are not copied into dist.
    if (auto done = copy_dir_recursive(source, copy); !done) {
      return fail(fmt::format("同步 bundled 扩展到 dist 失败 ({} -> {}): {}",
                              store::path_to_display(source), store::path_to_display(copy),
                              done.error()));
    }
    copied.emplace_back(id);
  }
  return copied;
}

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace install
