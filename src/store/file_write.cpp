#include "store/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/unique_fd.h"

namespace store {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;

/// Follows symbolic links from `path` to the name of the file they end at (which may not
/// exist yet), so the replacement lands there and the links stay links.
Result<fs::path> resolve_link_chain(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    std::error_code ec;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) {
      return fail(os_error_text(ec));
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(os_error_text(ELOOP));
}

std::string random_suffix() {
  std::array<unsigned char, 6> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Uniqueness, not secrecy, is what matters here; O_EXCL catches a clash.
    const auto pid = static_cast<unsigned>(::getpid());
    std::memcpy(bytes.data(), &pid, sizeof pid);
  }
  std::string out;
  for (unsigned char b : bytes) {
    out += fmt::format("{:02x}", b);
  }
  return out;
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // Best effort: the rename is already visible; this only makes it durable sooner.
    (void)::fsync(fd);
    ::close(fd);
  }
}

std::string too_large_cause() {
  return fmt::format("文件过大（超过 {} MiB）", kMaxReadBytes >> 20);
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string os_error_text(int errno_value) {
  return fmt::format("{} (os error {})", std::strerror(errno_value), errno_value);
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

Status create_parent_dirs(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) {
    return {};
  }
  // Walk down from the root so every folder made on the way is private; folders that
  // exist keep their mode.
  fs::path current;
  for (const fs::path& part : parent) {
    current /= part;
    if (::mkdir(current.c_str(), kPrivateFolderMode) == 0) {
      continue;
    }
    const int err = errno;
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;  // also an existing folder in a parent we may not write in
    }
    return fail(os_error_text(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t new_file_mode) {
  const fs::path target = TRY(resolve_link_chain(path));
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // The rename needs only the folder's permission; a file its owner made read-only (or an
  // immutable one) must still refuse the write as an in-place write would.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(os_error_text(errno));
  }

  const fs::path temp = folder / fmt::format(".{}.tmp-{}", target.filename().string(), random_suffix());
  // A new file gets its mode (less the umask) from open(); an existing file's mode is copied
  // with fchmod, which the umask does not touch. The temp file never has wider permissions.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  exists ? 0600 : new_file_mode);
  if (fd < 0) {
    return fail(os_error_text(errno));
  }
  auto discard = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  };
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    return discard(errno);
  }
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd) != 0) {
    return discard(errno);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  sync_folder(folder);
  return {};
}

Status write_new_file_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode,
                         std::optional<FileOwner> owner) {
  const UniqueFd fd(::openat(dirfd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return fail(os_error_text(errno));
  }
  Status written;
  // Owner and mode before the content, so the file is never readable by whom it is not for.
  if (owner && ::fchown(fd.get(), owner->uid, owner->gid) != 0) {
    written = fail(os_error_text(errno));
  } else if (::fchmod(fd.get(), mode) != 0) {
    written = fail(os_error_text(errno));
  } else if (written = write_all(fd.get(), bytes); written && ::fsync(fd.get()) != 0) {
    written = fail(os_error_text(errno));
  }
  if (!written) {
    ::unlinkat(dirfd, name.c_str(), 0);
  }
  return written;
}

Status replace_file_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode) {
  const std::string temp = fmt::format(".{}.tmp-{}", name, random_suffix());
  TRY(write_new_file_at(dirfd, temp, bytes, mode));
  if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dirfd, temp.c_str(), 0);
    return fail(os_error_text(err));
  }
  (void)::fsync(dirfd);
  return {};
}

Status write_file_creating_dirs(const fs::path& path, std::string_view bytes,
                                mode_t new_file_mode) {
  if (auto created = create_parent_dirs(path); !created) {
    return created;
  }
  return write_file_atomic(path, bytes, new_file_mode);
}

bool file_holds(const fs::path& path, std::string_view bytes) {
  struct stat st {};
  // The size first: a changed file is told apart without reading it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) != bytes.size()) {
    return false;
  }
  const auto held = read_file_bytes(path);
  return held && *held == bytes;
}

Result<bool> write_file_if_changed(const fs::path& path, std::string_view bytes, mode_t new_file_mode) {
  if (file_holds(path, bytes)) {
    return false;
  }
  TRY(write_file_creating_dirs(path, bytes, new_file_mode));
  return true;
}

Result<std::string> read_file_bytes(const fs::path& path, bool* missing) {
  if (missing != nullptr) {
    *missing = false;
  }
  // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    int err = errno;
    if (missing != nullptr) {
      *missing = err == ENOENT || err == ENOTDIR;
    }
    return fail(os_error_text(err));
  }
  return read_open_file_bytes(fd.get());
}

Result<std::string> read_open_file_bytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return fail(os_error_text(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    return fail(os_error_text(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail(std::string(kNotRegularFileCause));
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
    return fail(too_large_cause());
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buffer{};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
    if (out.size() > kMaxReadBytes) {
      return fail(too_large_cause());  // it grew while we read
    }
  }
  return out;
}

}  // namespace store
