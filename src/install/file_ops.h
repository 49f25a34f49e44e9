#pragma once
// File operations of the installer that other areas share: whole-tree copies.

#include <filesystem>

#include "base/result.h"

namespace install {

/// Copies the tree at `source` into `target` (created with its parents): folders and regular
/// files (contents and permission bits). Symbolic links and special files are not copied, and
/// links are never followed below `source`. A source that does not exist copies nothing.
/// Fails with the first operating-system error text; callers add their own message.
Status copy_dir_recursive(const std::filesystem::path& source,
                          const std::filesystem::path& target);

}  // namespace install
