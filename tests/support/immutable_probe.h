#pragma once
// Whether tests can lock files here: root, on a file system that keeps the immutable attribute.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/file_flags.h"

namespace testing_support {

/// Root, and a probe file in `dir` takes and drops the immutable attribute.
inline bool can_set_immutable_in(const std::filesystem::path& dir) {
  if (::geteuid() != 0) {
    return false;
  }
  const std::filesystem::path probe = dir / "immutable-probe";
  std::ofstream(probe).close();
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && !platform::set_immutable_attribute(fd, true) &&
                  !platform::set_immutable_attribute(fd, false);
  if (fd >= 0) {
    ::close(fd);
  }
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return ok;
}

}  // namespace testing_support
