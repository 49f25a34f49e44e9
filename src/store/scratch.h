#pragma once
// The private scratch root: where the manager keeps short-lived files that another process
// (the privileged helper, an installer step, a terminal script) reads. Never the shared system
// temporary folder, where other users could plant or swap files.

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace store {

/// Where the private scratch root is, without creating or checking it; none when neither
/// XDG_CACHE_HOME nor the home folder is known.
std::optional<std::filesystem::path> private_scratch_root_location();

/// $XDG_CACHE_HOME/vexlan/scratch (an absolute XDG_CACHE_HOME only), else
/// ~/.cache/vexlan/scratch; created 0700, and narrowed to 0700 when it is wider. Refused when
/// it is a link, not a folder, or not owned by the effective user.
/// Failures: "创建私有临时目录失败 ({}): {}", "私有临时目录不安全，已拒绝 ({}): {}".
Result<std::filesystem::path> private_scratch_root();

}  // namespace store
