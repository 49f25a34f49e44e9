/*
 * Reads the immutable attribute through statx, and sets or clears it through the FS_IOC_GETFLAGS
 * and FS_IOC_SETFLAGS ioctls on an open descriptor.
 */
#include "platform/file_flags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::error_code read_immutable_attribute(const std::filesystem::path& path, bool& immutable) {
  immutable = false;
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) {
    return {errno, std::system_category()};
  }
  // The mask tells whether the file system reports the attribute at all; only then does the value
  // bit count.
  immutable = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
              (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  return {};
}

std::error_code set_immutable_attribute(int fd, bool on) {
  // The ioctl takes an int, whatever its name says.
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    return {errno, std::system_category()};
  }
  const int wanted = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // When the flag already has the wanted value, no SETFLAGS call is made.
  if (wanted != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) {
    return {errno, std::system_category()};
  }
  return {};
}

bool attribute_unsupported(const std::error_code& ec) {
  return ec.value() == ENOTTY || ec.value() == EOPNOTSUPP || ec.value() == ENOSYS;
}

}  // namespace platform
