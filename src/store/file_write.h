#pragma once
// The one way state files are replaced: a temporary file beside the target, flushed to disk,
// then renamed over it, so a crash leaves the old file or the new one and never a mix.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace store {

/// Mode of a new file that holds secrets (configuration, settings, env file).
inline constexpr mode_t kPrivateFileMode = 0600;
/// Mode of a new ordinary file, before the umask.
inline constexpr mode_t kDefaultFileMode = 0666;
/// Mode of every folder made on the way to a state file: others may not look in or swap files.
inline constexpr mode_t kPrivateFolderMode = 0700;
/// State files larger than this are refused when read.
inline constexpr std::uint64_t kMaxReadBytes = 64ULL << 20;
/// The cause given when a state file's path names a FIFO, a device, a folder or a socket.
inline constexpr std::string_view kNotRegularFileCause = "不是普通文件";

/// An operating-system error as messages show it: "{description} (os error {number})".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

/// Writes all of `bytes` to `fd`, again after a signal; fails with the os error text.
Status write_all(int fd, std::string_view bytes);

/// Creates the parent folder of `path` with its missing ancestors, each 0700; existing
/// folders are left as they are. A path without a parent part creates nothing. Fails with
/// the os error text.
Status create_parent_dirs(const std::filesystem::path& path);

/// Replaces the file at `path` with `bytes` atomically. The file keeps its mode when it
/// exists, else it gets `new_file_mode` less the umask; a symbolic link keeps pointing at
/// the file it named, which is what gets replaced. Fails with the os error text and leaves
/// the old file as it was.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         mode_t new_file_mode = kDefaultFileMode);

/// Owner given to a file that a root process writes for a user.
struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

/// Creates `name` in the folder open at `dirfd` exclusively (a file or link already there fails),
/// with exactly `mode` and, when given, `owner`, then writes and flushes `bytes`. A failed write
/// removes the file again. Fails with the os error text.
Status write_new_file_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode,
                         std::optional<FileOwner> owner = std::nullopt);

/// Replaces `name` in the folder open at `dirfd` atomically: a new temporary file beside it,
/// renamed over it. A link at `name` is replaced, never followed. Fails with the os error text.
Status replace_file_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode);

/// create_parent_dirs, then write_file_atomic.
Status write_file_creating_dirs(const std::filesystem::path& path, std::string_view bytes,
                                mode_t new_file_mode = kDefaultFileMode);

/// Whether `path` (links followed) is a regular file holding exactly `bytes`; false when it
/// cannot be read.
bool file_holds(const std::filesystem::path& path, std::string_view bytes);

/// write_file_creating_dirs, except that a file already holding `bytes` is left untouched
/// (inode, times and mode stay): true when it was written.
Result<bool> write_file_if_changed(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t new_file_mode = kDefaultFileMode);

/// The whole file as bytes, following links. Never blocks on a FIFO. Fails with the os error
/// text, kNotRegularFileCause for anything but a regular file, or a cause naming the size cap
/// for a file above kMaxReadBytes; `missing` is set when the file (or a folder on its way)
/// does not exist.
Result<std::string> read_file_bytes(const std::filesystem::path& path, bool* missing = nullptr);

/// read_file_bytes for a file already open (from its current offset); the caller keeps `fd`.
Result<std::string> read_open_file_bytes(int fd);

}  // namespace store
