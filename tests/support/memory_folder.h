#pragma once
// Tests that deploy a whole OpenClaw release write and delete some 45,000 files; a disk that
// discards what is deleted takes minutes over that, memory a moment.

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

/// /dev/shm exists, is writable, lets programs run and has room for an unpacked release
/// and its install (containers often give it only 64 MiB).
inline bool memory_folder_usable() {
  if (::access("/dev/shm", W_OK | X_OK) != 0) {
    return false;
  }
  struct statvfs room {};
  if (::statvfs("/dev/shm", &room) != 0 ||
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < (3ULL << 30)) {
    return false;
  }
  std::ifstream mounts("/proc/self/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, point, type, options;
    fields >> device >> point >> type >> options;
    if (point == "/dev/shm") {
      return type == "tmpfs" && ("," + options + ",").find(",noexec,") == std::string::npos;
    }
  }
  return false;
}

}  // namespace testing_support
