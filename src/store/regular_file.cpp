/*
 * Opens a path only when it turns out to be a regular file: links, FIFOs and devices are refused
 * without being followed or waited on. The descriptor is then switched back to blocking mode. The
 * path variant is the folder variant applied relative to the working directory.
 */
#include "store/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "store/file_write.h"

namespace store {

Result<UniqueFd> open_regular_no_follow(const std::filesystem::path& path, int flags, mode_t mode) {
  return open_regular_at(AT_FDCWD, path, flags, mode);
}

Result<UniqueFd> open_regular_at(int dirfd, const std::filesystem::path& name, int flags, mode_t mode) {
  // O_NOFOLLOW makes a link in the last component fail with ELOOP. O_NONBLOCK keeps the open from
  // waiting on a FIFO.
  UniqueFd fd(::openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ELOOP) {
      return fail(std::string(kSymlinkCause));
    }
    // ENXIO: a FIFO without a reader, or a socket.
    if (err == ENXIO) {
      return fail(std::string(kNotRegularFileCause));
    }
    return fail(os_error_text(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return fail(os_error_text(errno));
  }
  // Catches anything the open accepted that is not regular, such as a FIFO opened for reading or a
  // device.
  if (!S_ISREG(st.st_mode)) {
    return fail(std::string(kNotRegularFileCause));
  }
  const int status_flags = ::fcntl(fd.get(), F_GETFL);
  // Blocking mode is restored so later reads and writes on the descriptor wait normally.
  if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  return fd;
}

}  // namespace store
