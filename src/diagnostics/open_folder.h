#pragma once
// Showing a folder in the desktop's file manager.

#include <string>

#include "base/result.h"

namespace diagnostics {

/// Starts the system handler with `path` (untrimmed) as its only argument and the
/// manager's standard streams, and waits for it. Fails with "目录路径不能为空" for a
/// blank path, "打开目录失败: {}" when it cannot run, "打开目录失败，退出码: {}" on a
/// non-zero exit.
Status open_path(const std::string& path);

}  // namespace diagnostics
