#pragma once
// A fixture file that test processes running at once make only once: the first one to take
// the lock writes it beside its final name and renames it into place; the others wait and
// take what it made. A file that is already there is never written again, so a test that
// read its digest serves the same bytes to the end.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

/// `file`, made by `make(partial)` when it is not there yet; `make` answers an error text, empty
/// on success. False when making it failed.
inline bool made_once(const std::filesystem::path& file,
                      const std::function<std::string(const std::filesystem::path&)>& make) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    return true;
  }
  fs::create_directories(file.parent_path(), ec);
  const int lock = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) {
    ::flock(lock, LOCK_EX);
  }
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  if (fs::exists(file, ec)) {
    return true;
  }
  const fs::path partial = file.string() + ".part-" + std::to_string(::getpid());
  if (const std::string error = make(partial); !error.empty()) {
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, file, ec);
  return !ec;
}

}  // namespace testing_support
