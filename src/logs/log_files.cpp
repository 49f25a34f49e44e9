/*
 * Lists, describes, pages, tails and clears log files. The listed set is five fixed paths under
 * the state folder, plus at most one runtime log: the newest matching file in the runtime folder.
 * Reading goes backwards from an end offset. read_window gathers chunks toward the file start,
 * for_each_line splits them into trimmed non-blank lines, and read_log_page or tail_log_lines
 * keeps the last `lines` of them. Feeding a page's next_before_offset back as before_offset steps
 * to older lines. Clearing opens each folder by descriptor and truncates files relative to it
 * without following links.
 */
#include "logs/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/regular_file.h"
#include "store/text.h"

namespace logs {
namespace {

namespace fs = std::filesystem;

using Fd = UniqueFd;

// Milliseconds since the epoch, or none for a time before it. The bound leaves room for the added
// milliseconds after secs * 1000; for example tv_sec 1 and tv_nsec 500000000 give 1500.
std::optional<std::uint64_t> mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) {
    return std::nullopt;
  }
  const auto secs = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  if (secs > std::numeric_limits<std::uint64_t>::max() / 1000 - 1) {
    return std::nullopt;
  }
  return secs * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// The bytes [offset, end) read backwards in chunks until the file start, more than
// `lines` line feeds, or the window cap.
struct Window {
  std::string bytes;
  // File offset of bytes[0]; 0 means the window reaches the file start.
  std::uint64_t offset = 0;
  // Equals bytes.size() once the chunks are joined.
  std::uint64_t bytes_read = 0;
};

// Steps back one kLogChunkBytes chunk at a time from `end`. It stops at the file start, at more
// than `lines` line feeds, or once kLogWindowBytes have been read. Hitting the cap can leave fewer
// than `lines` lines.
Result<Window> read_window(int fd, std::uint64_t end, std::uint64_t lines) {
  std::vector<std::string> chunks;
  std::uint64_t start = end;
  std::uint64_t line_feeds = 0;
  Window w;
  for (;;) {
    // Near the file start the chunk shrinks, so offset never goes below 0.
    const std::uint64_t size = std::min(kLogChunkBytes, start);
    const std::uint64_t offset = start - size;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return fail("定位日志游标失败: " + store::os_error_text(errno));
    }
    std::string chunk(size, '\0');
    std::size_t got = 0;
    // A short read is continued until the chunk is full.
    while (got < size) {
      const ssize_t n = ::read(fd, chunk.data() + got, size - got);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return fail("读取日志内容失败: " + store::os_error_text(errno));
      }
      if (n == 0) {
        // The file became shorter than its length of a moment ago (cleared or rotated).
        return fail("读取日志内容失败: 文件在读取时变短");
      }
      got += static_cast<std::size_t>(n);
    }
    // Line feeds are counted across all chunks so far, so the limit applies to the whole window.
    line_feeds += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    w.bytes_read += size;
    chunks.push_back(std::move(chunk));
    w.offset = offset;
    if (offset == 0 || line_feeds > lines || w.bytes_read >= kLogWindowBytes) {
      break;
    }
    start = offset;
  }
  // Chunks were gathered newest first, so they are joined in reverse to restore file order.
  w.bytes.reserve(w.bytes_read);
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    w.bytes += *it;
  }
  return w;
}

// Calls f(line_start_in_window, trimmed_text) for each non-blank line of bytes[from, end).
template <class F>
void for_each_line(const std::string& bytes, std::size_t from, F&& f) {
  std::size_t pos = from;
  // The <= lets the text after the last line feed count as a line. When the bytes end with a line
  // feed, this yields an empty piece that the blank test drops.
  while (pos <= bytes.size()) {
    const std::size_t lf = bytes.find('\n', pos);
    const std::size_t end = lf == std::string::npos ? bytes.size() : lf;
    // Invalid UTF-8, for example a character cut at the window's start, is replaced instead of
    // dropping the line. `pos` is where the untrimmed line begins.
    const std::string text = store::utf8_lossy(std::string_view(bytes).substr(pos, end - pos));
    const std::string_view trimmed = store::trim_white_space(text);
    if (!trimmed.empty()) {
      f(pos, std::string(trimmed));
    }
    if (lf == std::string::npos) {
      break;
    }
    pos = lf + 1;
  }
}

bool trusted_runtime_dir(const fs::path& dir) {
  // lstat makes a link to a folder fail the directory test. The folder must be owned by the
  // effective user, with no group or other write bit.
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Empties `name` in the folder open as `dirfd`, creating it when `create`. Only a regular file
// with no other name is cut: a link, a FIFO or a hard link put there is reported and left as it
// is, so the clearing never reaches a file outside the folder. `owner_only` also leaves files
// of other users alone.
Status truncate_in_place(int dirfd, const std::string& name, const std::string& shown, bool create,
                         bool owner_only) {
  struct stat st {};
  // Recorded before opening only to pick the error wording. A create request for a name that did
  // not exist reports a creation failure.
  const bool existed = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const auto failed = [&](std::string_view cause) {
    return fail(fmt::format("{} ({}): {}", existed || !create ? "清空日志失败" : "创建日志文件失败", shown, cause));
  };
  auto fd = store::open_regular_at(dirfd, name, create ? O_WRONLY | O_CREAT : O_WRONLY, 0666);
  if (!fd) {
    return failed(fd.error());
  }
  // The checks run on the opened descriptor, so they describe the file that will be cut even if
  // the name changes afterwards.
  if (::fstat(fd->get(), &st) != 0) {
    return failed(store::os_error_text(errno));
  }
  if (owner_only && st.st_uid != ::geteuid()) {
    return failed("不是当前用户的普通文件");
  }
  if (st.st_nlink > 1) {
    return failed(store::kHardLinkedCause);
  }
  // Truncating in place keeps the same file, with its permissions, rather than replacing it.
  if (::ftruncate(fd->get(), 0) != 0) {
    return fail(fmt::format("清空日志失败 ({}): {}", shown, store::os_error_text(errno)));
  }
  return {};
}

Status truncate_runtime_log(const std::string& path) {
  // The folder was found trusted (this user's, writable by no one else); the file is taken
  // relative to it, without following a link, even if the entry changed since it was listed.
  const fs::path file(path);
  // O_NOFOLLOW makes the open fail if the folder itself has become a link since it was checked.
  Fd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    return fail(fmt::format("清空日志失败 ({}): {}", path, store::os_error_text(errno)));
  }
  // No create: a runtime log that vanished is reported, not made again. owner_only skips files of
  // other users.
  return truncate_in_place(dir.get(), file.filename().string(), path, false, true);
}

// The folder of a fixed log, opened once for the files in it. `logs` is taken inside the
// state folder without following a link: a link there would lead the clearing elsewhere.
Result<Fd> open_log_folder(int state_fd, const std::string& shown) {
  (void)::mkdirat(state_fd, "logs", 0777);
  Fd dir(::openat(state_fd, "logs", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid()) {
    return dir;
  }
  // Saved because the fstatat below may overwrite errno.
  const int err = errno;
  struct stat st {};
  // A link in place of the folder gets its own cause in the message.
  if (::fstatat(state_fd, "logs", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return fail(fmt::format("清空日志失败 ({}): {}", shown, store::kSymlinkCause));
  }
  return fail(fmt::format("清空日志失败 ({}): {}", shown, store::os_error_text(err)));
}

// The order here is the listing order. clear_log_files tells the two files kept directly in the
// state folder from the three in logs by the ids "stderr" and "stdout".
std::vector<LogFileDescriptor> fixed_log_files(const std::string& state_dir) {
  return {
      {"operation", "管理器日志", (fs::path(state_dir) / "logs" / "manager.log").string()},
      {"gateway", "gateway.log", fmt::format("{}/logs/gateway.log", state_dir)},
      {"gateway_err", "gateway.err.log", fmt::format("{}/logs/gateway.err.log", state_dir)},
      {"stderr", "stderr.log", fmt::format("{}/stderr.log", state_dir)},
      {"stdout", "stdout.log", fmt::format("{}/stdout.log", state_dir)},
  };
}

}  // namespace

// None when the folder fails the ownership and permission checks or cannot be opened. Entries are
// skipped when their name is not UTF-8, lacks the prefix or suffix, or is the one excluded name.
// They are also skipped when they are not a regular file of this user, with links not followed. An
// unknown modification time counts as 0.
std::optional<std::string> find_runtime_log_file(const fs::path& runtime_dir) {
  if (!trusted_runtime_dir(runtime_dir)) {
    return std::nullopt;
  }
  DIR* dir = ::opendir(runtime_dir.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  std::uint64_t best_ms = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!store::is_valid_utf8(name) || !name.starts_with("openclaw-") || !name.ends_with(".log") ||
        name == "openclaw-gateway.log") {
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    const std::uint64_t ms = mtime_ms(st).value_or(0);
    if (!best || ms >= best_ms) {  // on a tie the entry listed later wins
      best = (runtime_dir / name).string();
      best_ms = ms;
    }
  }
  ::closedir(dir);
  return best;
}

std::vector<LogFileDescriptor> list_log_file_entries(const std::string& state_dir,
                                                     const fs::path& runtime_dir) {
  std::vector<LogFileDescriptor> files = fixed_log_files(state_dir);
  // Appended last, and only when a candidate was found.
  if (auto runtime = find_runtime_log_file(runtime_dir)) {
    files.push_back({"gateway_runtime", "OpenClaw 运行日志", *runtime});
  }
  return files;
}

LogFileEntry describe_log_file(const LogFileDescriptor& descriptor) {
  LogFileEntry entry{descriptor.id, descriptor.label, descriptor.path, false, 0, std::nullopt};
  struct stat st {};
  // stat follows links here. When it fails, the entry keeps exists false, size 0 and no time.
  if (::stat(descriptor.path.c_str(), &st) == 0) {
    entry.exists = true;
    entry.size_bytes = static_cast<std::uint64_t>(st.st_size);
    entry.last_modified_ms = mtime_ms(st);
  }
  return entry;
}

// None when stat fails or the time is out of range.
std::optional<std::uint64_t> file_modified_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return mtime_ms(st);
}

nlohmann::ordered_json log_file_entry_json(const LogFileEntry& entry) {
  nlohmann::ordered_json out;
  out["id"] = entry.id;
  out["label"] = entry.label;
  out["path"] = entry.path;
  out["exists"] = entry.exists;
  out["size_bytes"] = entry.size_bytes;
  out["last_modified_ms"] = entry.last_modified_ms ? nlohmann::ordered_json(*entry.last_modified_ms)
                                                   : nlohmann::ordered_json(nullptr);
  return out;
}

// Zero lines, or an end of 0, returns an empty page. A zero end happens with an empty file or a
// before_offset of 0.
Result<LogPageRead> read_log_page(const fs::path& path, std::uint64_t lines,
                                  std::optional<std::uint64_t> before_offset) {
  LogPageRead page;
  if (lines == 0) {
    return page;
  }
  auto opened = store::open_regular_no_follow(path, O_RDONLY);
  if (!opened) {
    return fail("打开日志文件失败: " + opened.error());
  }
  const Fd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return fail("读取日志元数据失败: " + store::os_error_text(errno));
  }
  std::uint64_t end = static_cast<std::uint64_t>(st.st_size);
  if (before_offset) {
    // A before_offset past the file's size is treated as the size.
    end = std::min(end, *before_offset);
  }
  if (end == 0) {
    return page;
  }
  Window w = TRY(read_window(fd.get(), end, lines));
  page.bytes_read = w.bytes_read;
  // Set when the window stopped short of the file start or reached the byte cap.
  page.truncated = w.offset > 0 || w.bytes_read >= kLogWindowBytes;

  std::size_t from = 0;
  if (w.offset > 0) {
    // The window's first line began before it; a window without a line feed is one line.
    if (const std::size_t lf = w.bytes.find('\n'); lf != std::string::npos) {
      from = lf + 1;
    }
  }
  // Pairs of absolute file offset and line text.
  std::vector<std::pair<std::uint64_t, std::string>> kept;
  for_each_line(w.bytes, from, [&](std::size_t at, std::string text) {
    kept.emplace_back(w.offset + at, std::move(text));
  });
  if (kept.size() > lines) {
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(lines));
  }
  // The next page should end where the oldest kept line starts, so a later call reads only older
  // bytes. For example, window offset 4096 and a line at 10 give 4106. 0 means the start was
  // reached and there is no next page.
  const std::uint64_t next = kept.empty() ? w.offset : kept.front().first;
  if (next > 0) {
    page.next_before_offset = next;
  }
  page.lines.reserve(kept.size());
  for (auto& [at, text] : kept) {
    page.lines.push_back(std::move(text));
  }
  return page;
}

// Works like read_log_page without offsets or errors: any failure to open, stat or read gives an
// empty list.
std::vector<std::string> tail_log_lines(const fs::path& path, std::uint64_t n) {
  std::vector<std::string> lines;
  if (n == 0) {
    return lines;
  }
  auto opened = store::open_regular_no_follow(path, O_RDONLY);
  const Fd fd = opened ? std::move(*opened) : Fd();
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size <= 0) {
    return lines;
  }
  auto w = read_window(fd.get(), static_cast<std::uint64_t>(st.st_size), n);
  if (!w) {
    return lines;
  }
  for_each_line(w->bytes, 0, [&](std::size_t, std::string text) { lines.push_back(std::move(text)); });
  if (lines.size() > n) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  }
  return lines;
}

nlohmann::ordered_json log_file_page_json(const LogFileEntry& entry,
                                          std::optional<std::uint64_t> before_offset,
                                          const LogPageRead& page) {
  using ordered = nlohmann::ordered_json;
  ordered out;
  out["file"] = log_file_entry_json(entry);
  out["before_offset"] = before_offset ? ordered(*before_offset) : ordered(nullptr);
  out["next_before_offset"] = page.next_before_offset ? ordered(*page.next_before_offset) : ordered(nullptr);
  // has_more is just whether a next offset exists.
  out["has_more"] = page.next_before_offset.has_value();
  out["truncated"] = page.truncated;
  out["bytes_read"] = page.bytes_read;
  out["lines"] = page.lines;
  return out;
}

fs::path runtime_log_dir() {
  // The environment variable wins when it is set and non-empty; otherwise the built-in default is
  // used.
  const char* dir = std::getenv("VEXLAN_RUNTIME_LOG_DIR");
  return (dir && *dir) ? fs::path(dir) : fs::path(kRuntimeLogDir);
}

// Files that cannot be stat'ed are skipped. The rest each give their last n lines, which are
// sorted by text, stripped of exact duplicates, then cut to the last n. With n=2, ["a","c"] and
// ["b","c"] give a,b,c,c, then a,b,c, then b,c.
std::vector<std::string> gather_log_lines(const std::vector<LogFileDescriptor>& files, std::uint64_t n) {
  std::vector<std::string> lines;
  for (const auto& file : files) {
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) {
      continue;
    }
    auto tail = tail_log_lines(file.path, n);
    lines.insert(lines.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  }
  if (lines.size() >= 2) {
    std::stable_sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
  if (lines.size() > n) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  }
  return lines;
}

Result<std::string> clear_log_files(const std::string& state_dir, const fs::path& runtime_dir) {
  const auto files = fixed_log_files(state_dir);
  std::error_code ec;
  // Errors are ignored; a missing folder makes the open below fail with its cause.
  fs::create_directories(state_dir, ec);
  // The state folder as configured (a link to it, as in a dotfiles set-up, is followed once);
  // everything below it is opened relative to it.
  Fd state(::open(state_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!state.valid()) {
    return fail(fmt::format("清空日志失败 ({}): {}", state_dir, store::os_error_text(errno)));
  }
  // Opened on first use and shared by the three files inside logs.
  std::optional<Fd> logs_folder;
  for (const auto& file : files) {
    const fs::path path(file.path);
    const bool in_logs = file.id != "stderr" && file.id != "stdout";
    int dirfd = state.get();
    if (in_logs) {
      if (!logs_folder) {
        logs_folder = TRY(open_log_folder(state.get(), path.parent_path().string()));
      }
      dirfd = logs_folder->get();
    }
    // A missing fixed log is created empty. The first failure stops the loop, and files cleared
    // before it stay cleared.
    TRY(truncate_in_place(dirfd, path.filename().string(), file.path, true, false));
  }
  // The runtime log is cleared last, only when one is found, and is never created.
  if (auto runtime = find_runtime_log_file(runtime_dir)) {
    TRY(truncate_runtime_log(*runtime));
  }
  return std::string("日志已清空");
}

Result<std::string> clear_log_files() {
  return clear_log_files(store::openclaw_state_dir(), runtime_log_dir());
}

}  // namespace logs
