#pragma once
// What a file looks like from outside, enough to tell that it was changed or replaced since:
// answers worked out from a file are kept while its stamp stays the same.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace store {

struct FileStamp {
  std::string path;  ///< every link resolved
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  /// Set by the system on every change, also where an installer restores an old mtime.
  std::int64_t changed_ns = 0;
  auto operator<=>(const FileStamp&) const = default;
};

/// The stamp of the file at `path`, links followed; nothing when it does not exist or cannot
/// be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace store
