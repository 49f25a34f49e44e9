/*
 * Measures paths on disk and removes them, walking folders with POSIX descriptor calls so that no
 * symbolic link inside a tree is followed. for_each_entry opens one folder, stats each entry
 * relative to that folder's descriptor, and hands the entry's name and stat to a visitor.
 * path_usage and remove_tree both drive it from an explicit stack of folder paths instead of
 * recursion. Sizes and counts are summed with saturating_add, so they stop at the uint64 maximum
 * rather than wrapping, and combined_path_usage folds several measurements into one.
 * remove_storage_path sends real folders to remove_tree and unlinks everything else.
 */
#include "diagnostics/storage_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "store/file_write.h"
#include "store/paths.h"

namespace diagnostics {
namespace fs = std::filesystem;

namespace {

// Clamps instead of wrapping: with a at max-1 and b at 5, max-b is below a, so the result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

// An absent time loses to any present one, and two absent times stay absent.
std::optional<std::uint64_t> newest(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  return std::max(*a, *b);
}

/// Calls `visit(parent_fd, name, stat)` for each readable entry of the folder, opened without
/// following a link. 0, or the error that kept the folder from being listed to the end.
template <class Visit>
int for_each_entry(const std::string& folder, Visit&& visit) {
  // O_NOFOLLOW makes the open fail when the last component of the folder path is a symbolic link,
  // so a link to a folder is never listed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  // On success fdopendir takes over fd, and closedir below closes it; on failure fd is still this
  // function's to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // read after the loop to tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW stats a link itself rather than its target; entries that vanish or
      // cannot be stated are skipped without a visit.
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        visit(name, st);
      }
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// Adds a separator only when one is missing: "/a" and "x" give "/a/x", "/a/" and "x" also give
// "/a/x", and an empty folder gives "/x".
std::string child_of(const std::string& folder, std::string_view name) {
  std::string child = folder;
  if (child.empty() || child.back() != '/') {
    child += '/';
  }
  child += name;
  return child;
}

/// Deletes the folder's content and then the folder, depth first with an explicit stack.
Status remove_tree(const fs::path& root) {
  // Computed once, so every failure message names the root rather than the subfolder that failed.
  const std::string shown = store::path_to_display(root);
  auto failed = [&](int error) {
    return fail(fmt::format("删除目录失败 ({}): {}", shown, store::os_error_text(error)));
  };
  // Each folder is visited twice: first to empty it, then, once its subfolders are gone,
  // to remove it.
  std::vector<std::pair<std::string, bool>> stack{{root.string(), false}};
  // A folder popped with false is pushed back as true, and then its subfolders are pushed above
  // it; the stack is last-in first-out, so every subfolder is emptied and removed before its
  // parent's rmdir comes up.
  while (!stack.empty()) {
    // Plain copies: a lambda below captures the folder, and clang 14 cannot capture a binding.
    const std::string folder = stack.back().first;
    const bool emptied = stack.back().second;
    stack.pop_back();
    if (emptied) {
      // ENOENT counts as success, so a folder that is already gone does not fail the walk.
      if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) {
        return failed(errno);
      }
      continue;
    }
    stack.emplace_back(folder, true);
    int error = 0;
    std::vector<std::string> subfolders;
    // Files are unlinked while the folder is being listed; once one unlink fails, its error is
    // kept and no later file is tried.
    const int listed = for_each_entry(folder, [&](std::string_view name, const struct stat& st) {
      const std::string child = child_of(folder, name);
      if (S_ISDIR(st.st_mode)) {
        subfolders.push_back(child);
      } else if (error == 0 && ::unlink(child.c_str()) != 0 && errno != ENOENT) {
        error = errno;
      }
    });
    // An unlink failure is reported ahead of a listing failure.
    if (error != 0) {
      return failed(error);
    }
    // ENOENT from listing means the folder is already gone, which counts as done; its true entry
    // then meets ENOENT in rmdir too.
    if (listed != 0 && listed != ENOENT) {
      return failed(listed);
    }
    for (auto& sub : subfolders) {
      stack.emplace_back(std::move(sub), false);
    }
  }
  return {};
}

}  // namespace

// Negative seconds and seconds too large to turn into milliseconds give no time; tv_sec 2 with
// tv_nsec 500000000 gives 2500.
std::optional<std::uint64_t> epoch_millis(const struct timespec& time) {
  if (time.tv_sec < 0) {
    return std::nullopt;
  }
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000) {
    return std::nullopt;
  }
  return seconds * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

PathUsage path_usage(const fs::path& path) {
  struct stat st {};
  // lstat makes a link at the path itself measure as a link, which falls through to the empty
  // result below.
  if (::lstat(path.c_str(), &st) != 0) {
    return {};
  }
  if (S_ISREG(st.st_mode)) {
    return {epoch_millis(st.st_mtim), static_cast<std::uint64_t>(st.st_size), 1};
  }
  if (!S_ISDIR(st.st_mode)) {
    return {};
  }
  // The folder counts itself as one entry of size zero, and only its own mtime is used; the times
  // of entries below it are never read.
  PathUsage usage{epoch_millis(st.st_mtim), 0, 1};
  std::vector<std::string> pending{path.string()};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // The listing error is ignored: an unreadable subfolder still counts as one entry in its
    // parent but adds nothing below it. A folder holding one 10-byte file and one empty subfolder
    // measures {its time, 10, 3}.
    for_each_entry(folder, [&](std::string_view name, const struct stat& entry) {
      if (S_ISREG(entry.st_mode)) {
        usage.size_bytes = saturating_add(usage.size_bytes, static_cast<std::uint64_t>(entry.st_size));
        usage.entry_count = saturating_add(usage.entry_count, 1);
      } else if (S_ISDIR(entry.st_mode)) {
        usage.entry_count = saturating_add(usage.entry_count, 1);
        pending.push_back(child_of(folder, name));
      }
    });
  }
  return usage;
}

// Each path is measured on its own, so a path listed twice, or nested under another listed path,
// is counted twice; an empty list gives {none, 0, 0}.
PathUsage combined_path_usage(const std::vector<fs::path>& paths) {
  PathUsage total;
  for (const auto& path : paths) {
    const PathUsage one = path_usage(path);
    total.last_modified_ms = newest(total.last_modified_ms, one.last_modified_ms);
    total.size_bytes = saturating_add(total.size_bytes, one.size_bytes);
    total.entry_count = saturating_add(total.entry_count, one.entry_count);
  }
  return total;
}

fs::path storage_media_dir() { return fs::path(store::openclaw_state_dir()) / "media"; }

Status remove_storage_path(const fs::path& path) {
  struct stat st {};
  // lstat means a link is removed as a file by unlink, not followed into its target.
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a path that is not there counts as removed: any other failure to look at it
    // would otherwise report as cleared what is still on disk.
    if (errno == ENOENT || errno == ENOTDIR) {
      return {};
    }
    return fail(fmt::format("删除文件失败 ({}): {}", store::path_to_display(path),
                            store::os_error_text(errno)));
  }
  if (S_ISDIR(st.st_mode)) {
    return remove_tree(path);
  }
  // ENOENT here means the path vanished after lstat succeeded, which counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(fmt::format("删除文件失败 ({}): {}", store::path_to_display(path),
                            store::os_error_text(errno)));
  }
  return {};
}

}  // namespace diagnostics
