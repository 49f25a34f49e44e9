#pragma once
// Opening a file at a fixed path (a log, say) that must be a regular file: a link planted there
// is not followed and a FIFO is not waited on.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace store {

/// The cause given when a fixed file's path is a symbolic link.
inline constexpr std::string_view kSymlinkCause = "是符号链接";
/// The cause given when a file to be cut in place has another name elsewhere (a hard link).
inline constexpr std::string_view kHardLinkedCause = "有多个硬链接";

/// Opens the regular file at `path` with `flags` (access mode, O_APPEND, O_CREAT with `mode`;
/// never O_TRUNC: truncate the descriptor once it is known to be a regular file). A link is not
/// followed and a FIFO not waited on: anything but a regular file fails with kSymlinkCause or
/// kNotRegularFileCause and is left as it is. Else the os error text.
Result<UniqueFd> open_regular_no_follow(const std::filesystem::path& path, int flags, mode_t mode = 0666);

/// open_regular_no_follow for `name` inside the folder open as `dirfd`.
Result<UniqueFd> open_regular_at(int dirfd, const std::filesystem::path& name, int flags, mode_t mode = 0666);

}  // namespace store
