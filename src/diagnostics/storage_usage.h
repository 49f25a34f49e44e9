#pragma once
// Measuring and removing the folders the storage view shows. Walks never follow symbolic
// links and are iterative, so neither a link cycle nor a deep tree can run away.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"

namespace diagnostics {

/// The measurement of one or more paths.
struct PathUsage {
  std::optional<std::uint64_t> last_modified_ms;
  std::uint64_t size_bytes = 0;
  std::uint64_t entry_count = 0;
};

/// Milliseconds since 1970 of a modification time; none before the epoch.
std::optional<std::uint64_t> epoch_millis(const struct timespec& time);

/// One path, not following links: a file is {its time, its size, 1}; a folder is {its own
/// time, 0, 1} plus the sizes and counts of everything below it. Links, special files and
/// paths that cannot be inspected measure nothing; unreadable entries are skipped.
PathUsage path_usage(const std::filesystem::path& path);

/// The saturating sum of the paths' sizes and counts and the newest of their times.
PathUsage combined_path_usage(const std::vector<std::filesystem::path>& paths);

/// {state}/media.
std::filesystem::path storage_media_dir();

/// Removes the path without following a link: a folder with everything in it, anything else
/// as a file. A path that does not exist is already removed. Failures: "删除目录失败 ({}): {}",
/// "删除文件失败 ({}): {}" (also when the path cannot be inspected).
Status remove_storage_path(const std::filesystem::path& path);

}  // namespace diagnostics
