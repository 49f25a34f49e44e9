#pragma once
// Scripts that run in a terminal window of their own (login and install wizards): written into
// the private scratch root, never the shared temporary folder, and opened in a new window.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

/// Writes `text` as `file_name` (one plain name) in the private scratch root, through a temporary
/// file and a rename, mode exactly 0700; a file or link already at that name is replaced, never
/// followed. The script's path, or "创建脚本失败: {}".
Result<std::filesystem::path> write_terminal_script(std::string_view file_name,
                                                    std::string_view text);

/// Linux: `x-terminal-emulator -e <script>`. (macOS opens the script with `open`, see
/// macos_open_argv.)
std::vector<std::string> terminal_argv(const std::string& script);

/// Starts a terminal window running `script` with the OpenClaw child environment (extended PATH,
/// OPENCLAW_CONFIG_PATH, OPENCLAW_STATE_DIR), in the home folder; detached and reaped, never
/// waited for. The terminal is looked up in the manager's PATH, then in the extended one.
/// The terminal's pid, or "启动终端失败: {}".
Result<pid_t> open_terminal_script(const std::filesystem::path& script);

}  // namespace platform
