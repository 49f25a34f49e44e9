/*
 * Builds a FileStamp from stat of the canonical path, so a missing file or broken link gives
 * nothing and two links to one file give equal stamps.
 */
#include "store/file_stamp.h"

#include <sys/stat.h>

namespace store {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  struct stat st {};
  if (ec || ::stat(resolved.c_str(), &st) != 0) {
    return std::nullopt;
  }
  // Times become whole nanoseconds: 2 s and 5 ns give 2000000005.
  constexpr std::int64_t kNs = 1'000'000'000;
  return FileStamp{resolved.string(),
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec * kNs + st.st_ctim.tv_nsec};
}

}  // namespace store
