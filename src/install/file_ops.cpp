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

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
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
    const fs::file_status type = it->symlink_status(ec);
    if (ec) {
      break;
    }
    if (fs::is_directory(type)) {
      TRY(copy_dir_recursive(it->path(), to));
    } else if (fs::is_regular_file(type)) {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (!ec) {
        fs::permissions(to, type.permissions(), ec);
      }
      if (ec) {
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

// A folder on the current walk, by device and inode: a link back to it would loop.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

class WalkGuard {
 public:
  /// False when the folder is already being walked; otherwise it is until `leave`.
  bool enter(const struct stat& st) {
    const FolderId id{st.st_dev, st.st_ino};
    if (std::find(m_open.begin(), m_open.end(), id) != m_open.end()) {
      return false;
    }
    m_open.push_back(id);
    return true;
  }
  void leave() { m_open.pop_back(); }

 private:
  std::vector<FolderId> m_open;
};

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

Result<std::uint64_t> count_walk(const fs::path& path, WalkGuard& walk) {
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0;
  if (known && S_ISREG(st.st_mode)) {
    return 1;
  }
  const bool entered = known && S_ISDIR(st.st_mode);
  if (entered && !walk.enter(st)) {
    return 0;
  }
  auto counted = [&]() -> Result<std::uint64_t> {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
      return fail(fmt::format("读取目录失败: {}", store::os_error_text(ec)));
    }
    std::uint64_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      struct stat entry {};
      if (::stat(it->path().c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        count += TRY(count_walk(it->path(), walk));
      } else {
        count += 1;
      }
    }
    if (ec) {
      return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
    }
    return std::max<std::uint64_t>(count, 1);
  }();
  if (entered) {
    walk.leave();
  }
  return counted;
}

struct CopyProgress;
Status copy_walk(const fs::path& source, const fs::path& target, CopyProgress& progress,
                 WalkGuard& walk);

struct CopyProgress {
  std::uint64_t& done;
  std::uint64_t total;
  const std::optional<ProgressStep>& step;
  std::uint8_t& last;
};

Status copy_folder(const fs::path& source, const fs::path& target, CopyProgress& progress,
                   WalkGuard& walk) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) {
    return fail(fmt::format("创建目标目录失败: {}", store::os_error_text(ec)));
  }
  fs::directory_iterator it(source, ec);
  if (ec) {
    return fail(fmt::format("读取源目录失败: {}", store::os_error_text(ec)));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    TRY(copy_walk(it->path(), target / it->path().filename(), progress, walk));
  }
  if (ec) {
    return fail(fmt::format("读取源目录项失败: {}", store::os_error_text(ec)));
  }
  return {};
}

Status copy_walk(const fs::path& source, const fs::path& target, CopyProgress& progress,
                 WalkGuard& walk) {
  struct stat st {};
  if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!walk.enter(st)) {
      return {};
    }
    Status copied = copy_folder(source, target, progress, walk);
    walk.leave();
    return copied;
  }
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      return fail(fmt::format("创建目标父目录失败: {}", store::os_error_text(ec)));
    }
  }
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    return fail(fmt::format("复制文件失败: {}", store::os_error_text(ec)));
  }
  progress.done += 1;
  advance_progress(progress.last, progress.step, progress.done, progress.total);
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
  fs::rename(path, target, ec);
  if (ec) {
    // Another volume or no right to move it: delete it where it is.
    target = path;
  }
  std::string last_error;
  for (int attempt = 0; attempt < kTrashAttempts; ++attempt) {
    fs::remove_all(target, ec);
    if (!ec) {
      return {};
    }
    last_error = store::os_error_text(ec);
    std::this_thread::sleep_for(kTrashRetryWait);
  }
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
  if (!fs::remove(path, ec) && ec) {
    return fail(fmt::format("删除文件失败 ({}): {}", store::path_to_display(path),
                            store::os_error_text(ec)));
  }
  return {};
}

Result<std::uint64_t> count_files_recursive(const fs::path& path) {
  WalkGuard walk;
  return count_walk(path, walk);
}

Status copy_tree_with_progress(const fs::path& source, const fs::path& target,
                               std::uint64_t& done, std::uint64_t total,
                               const std::optional<ProgressStep>& step, std::uint8_t& last) {
  WalkGuard walk;
  CopyProgress progress{done, total, step, last};
  return copy_walk(source, target, progress, walk);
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
    if (is_plugin_dir(copy) &&
        read_text(source / "package.json") == read_text(copy / "package.json")) {
      continue;
    }
    std::error_code ec;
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
    if (auto done = copy_dir_recursive(source, copy); !done) {
      return fail(fmt::format("同步 bundled 扩展到 dist 失败 ({} -> {}): {}",
                              store::path_to_display(source), store::path_to_display(copy),
                              done.error()));
    }
    copied.emplace_back(id);
  }
  return copied;
}

}  // namespace install
