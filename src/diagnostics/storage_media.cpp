/*
 * Lists the regular files under the media folder with their category, size and time, sorts them,
 * and deletes files chosen by relative path. The listing walks folders with an explicit stack and
 * opens subfolders without following links; only the media folder itself may be a link. Deletion
 * opens the media folder once and reaches each file through openat from that descriptor, refusing
 * links on the way. Both the listing and other callers categorise files through media_extension
 * and media_category.
 */
#include "diagnostics/storage_media.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "diagnostics/storage_usage.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace diagnostics {
namespace fs = std::filesystem;

namespace {

// A display category and its lower-case extensions. No extension appears in two categories, so the
// first match found is the only one.
struct Category {
  std::string_view name;
  std::vector<std::string_view> extensions;
};

// Built once on first call; media_category searches it in this order.
const std::vector<Category>& categories() {
  static const std::vector<Category> table = {
      {"图片", {"jpg", "png", "gif", "bmp", "svg", "ico", "jpeg", "webp", "heic", "heif", "avif", "tiff"}},
      {"视频", {"mp4", "mov", "m4v", "avi", "mkv", "flv", "wmv", "mpg", "webm", "mpeg"}},
      {"音频", {"mp3", "wav", "ogg", "m4a", "aac", "caf", "amr", "flac", "opus"}},
      {"文档", {"md", "pdf", "doc", "xls", "ppt", "txt", "csv", "docx", "xlsx", "pptx", "json"}},
      {"压缩包", {"7z", "gz", "zip", "rar", "tar"}},
  };
  return table;
}

// Splits at the last '/' only, matching the separators list_media_files builds. A file directly in
// the media folder gets the fixed root label as its directory. Example: "a/b/c.PNG" gives name
// c.PNG, directory a/b and extension png.
StorageMediaFile media_file(const std::string& relative, const struct stat& st) {
  StorageMediaFile file;
  const std::size_t slash = relative.rfind('/');
  file.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  file.relative_path = relative;
  file.directory = slash == std::string::npos ? std::string("根目录") : relative.substr(0, slash);
  file.extension = media_extension(file.name);
  file.category = media_category(file.extension);
  file.size_bytes = static_cast<std::uint64_t>(st.st_size);
  file.modified_ms = epoch_millis(st.st_mtim);
  return file;
}

/// The segments of a path below the media folder; none when it may not name a file there.
std::optional<std::vector<std::string>> media_segments(std::string_view trimmed) {
  // Both '/' and '\\' split, so "a\\b.png" and "a/b.png" give the same segments. An empty segment
  // from a leading, trailing or doubled separator rejects the whole path, as do "." and "..", so
  // no segment can name the current or parent folder.
  std::vector<std::string> segments;
  std::string current;
  for (const char c : trimmed) {
    if (c == '/' || c == '\\') {
      segments.push_back(std::exchange(current, {}));
    } else {
      current += c;
    }
  }
  segments.push_back(std::move(current));
  for (const auto& segment : segments) {
    if (segment.empty() || segment == "." || segment == "..") {
      return std::nullopt;
    }
  }
  return segments;
}

// True only when the entry exists and is itself a symlink. It is used after a failed openat to
// tell a link apart from other failures.
bool is_link_at(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Returns the text after the last dot, lower-cased as ASCII. A name with no dot, or whose only dot
// is its first character, has no extension. So ".bashrc" gives "", "a.tar.gz" gives "gz" and "x."
// gives "".
std::string media_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return store::lower_ascii(name.substr(dot + 1));
}

// Invalid UTF-8 goes straight to the fallback category. An empty extension matches no table entry
// and ends there too.
std::string_view media_category(std::string_view extension) {
  if (!store::is_valid_utf8(extension)) {
    return "其他";
  }
  for (const auto& category : categories()) {
    if (std::find(category.extensions.begin(), category.extensions.end(), extension) !=
        category.extensions.end()) {
      return category.name;
    }
  }
  return "其他";
}

// A folder that cannot be opened, or an entry that cannot be statted, is left out silently.
// Folders are taken from the back of the stack, so the walk is depth-first and the output is
// unsorted.
void list_media_files(const fs::path& media_dir, std::vector<StorageMediaFile>& out) {
  const std::string root = media_dir.string();
  // Relative folder paths still to list; "" is the media folder itself, which may be a link.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    // O_NOFOLLOW applies to subfolders only. A subfolder replaced by a link between listing and
    // opening then fails to open instead of leading elsewhere.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.empty() ? 0 : O_NOFOLLOW);
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) {
      continue;
    }
    // On success the DIR takes over fd, and closedir below closes it. On failure fd is closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      struct stat st {};
      // The stat is relative to fd and does not follow links, so a link is neither S_ISDIR nor
      // S_ISREG and is dropped.
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(std::move(child));
      } else if (S_ISREG(st.st_mode) && store::is_valid_utf8(child)) {
        out.push_back(media_file(child, st));
      }
    }
    ::closedir(dir);
  }
}

// Order: largest first; equal sizes put the newer file first, and a known time before a missing
// one; ties then go by relative path ascending.
void sort_media_files(std::vector<StorageMediaFile>& files) {
  std::sort(files.begin(), files.end(), [](const StorageMediaFile& a, const StorageMediaFile& b) {
    if (a.size_bytes != b.size_bytes) {
      return a.size_bytes > b.size_bytes;
    }
    if (a.modified_ms != b.modified_ms) {
      if (!a.modified_ms || !b.modified_ms) {
        return a.modified_ms.has_value();
      }
      return *a.modified_ms > *b.modified_ms;
    }
    return a.relative_path < b.relative_path;
  });
}

// Walks the folder afresh on each call. An absent or unreadable media folder gives an empty list
// and a total of 0.
StorageMediaOverview get_storage_media_overview() {
  StorageMediaOverview overview;
  const fs::path media = storage_media_dir();
  overview.root_path = store::path_to_display(media);
  list_media_files(media, overview.files);
  sort_media_files(overview.files);
  for (const auto& file : overview.files) {
    overview.total_size_bytes += file.size_bytes;
  }
  return overview;
}

nlohmann::ordered_json to_json(const StorageMediaOverview& overview) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& file : overview.files) {
    // The id is the relative path, the same form delete_media_files accepts.
    files.push_back({{"id", file.relative_path},
                     {"name", file.name},
                     {"relativePath", file.relative_path},
                     {"directory", file.directory},
                     {"category", file.category},
                     {"extension", file.extension},
                     {"sizeBytes", file.size_bytes},
                     {"modifiedMs", file.modified_ms ? nlohmann::ordered_json(*file.modified_ms)
                                                     : nlohmann::ordered_json(nullptr)}});
  }
  return {{"rootPath", overview.root_path},
          {"totalSizeBytes", overview.total_size_bytes},
          {"fileCount", overview.files.size()},
          {"files", std::move(files)}};
}

// Paths are handled in order, and the first invalid path or I/O error stops the loop, keeping
// files already removed. Missing files and folders, and entries that are not regular files, are
// skipped without counting. For example, three paths where one file is gone report 2.
Result<std::string> delete_media_files(const fs::path& media_dir, const std::vector<std::string>& relative_paths) {
  if (relative_paths.empty()) {
    return fail("请先选择要删除的媒体文件");
  }
  // The media folder is resolved once (it may be a link the user set up); nothing below it
  // is followed, so no path can reach a file outside it.
  const UniqueFd root(::open(media_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // errno is captured at once, before later calls can change it. With an absent media folder each
  // path is still validated and then skipped.
  const int root_error = root.get() < 0 ? errno : 0;
  std::size_t removed = 0;
  for (const auto& raw : relative_paths) {
    const std::string_view trimmed = store::trim_white_space(raw);
    if (trimmed.empty()) {
      return fail("媒体文件路径不能为空");
    }
    const auto illegal = [&] { return fail(fmt::format("媒体文件路径非法: {}", raw)); };
    // Checked on the raw input, because an embedded NUL would cut the name short at the system
    // call.
    if (raw.find('\0') != std::string::npos) {
      return illegal();
    }
    auto segments = media_segments(trimmed);
    if (!segments) {
      return illegal();
    }
    fs::path full = media_dir;
    for (const auto& segment : *segments) {
      full /= segment;
    }
    const auto failed = [&](int error) {
      return fail(fmt::format("删除媒体文件失败 ({}): {}", store::path_to_display(full),
                              store::os_error_text(error)));
    };
    if (root.get() < 0) {
      if (root_error == ENOENT) {
        continue;
      }
      return failed(root_error);
    }

    UniqueFd held;
    int dir_fd = root.get();
    bool missing = false;
    // Every segment but the last is opened as a folder relative to the previous descriptor. Moving
    // a new descriptor into held closes the previous one.
    for (std::size_t i = 0; i + 1 < segments->size(); ++i) {
      const std::string& segment = (*segments)[i];
      UniqueFd next(::openat(dir_fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) {
        const int error = errno;
        // A link where a folder is expected makes the path illegal; it is neither followed nor
        // treated as missing.
        if (is_link_at(dir_fd, segment)) {
          return illegal();
        }
        // ENOTDIR means an earlier segment is not a folder, so the target cannot exist; both
        // errors skip the path.
        if (error == ENOENT || error == ENOTDIR) {
          missing = true;
          break;
        }
        return failed(error);
      }
      held = std::move(next);
      dir_fd = held.get();
    }
    if (missing) {
      continue;
    }
    const std::string& last = segments->back();
    struct stat st {};
    // The last name is checked without following links, so a link, folder or other non-regular
    // entry there is skipped, not deleted.
    if (::fstatat(dir_fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      return failed(errno);
    }
    if (!S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(dir_fd, last.c_str(), 0) != 0) {
      // ENOENT here means the file vanished after the check, so the path is skipped instead of
      // failing.
      if (errno == ENOENT) {
        continue;
      }
      return failed(errno);
    }
    ++removed;
  }
  return fmt::format("已删除 {} 个媒体文件", removed);
}

// Looks up the media folder on every call.
Result<std::string> delete_storage_media_files(const std::vector<std::string>& relative_paths) {
  return delete_media_files(storage_media_dir(), relative_paths);
}

}  // namespace diagnostics
