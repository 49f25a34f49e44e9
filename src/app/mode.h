#pragma once
// Which of the three ways of running the process's arguments select.

#include <string>
#include <string_view>
#include <vector>

#include "privileged/protocol.h"

namespace app {

inline constexpr std::string_view kHelperFlag = privileged::kHelperFlag;
inline constexpr char kAutostartFlag[] = "--vexlan-autostart-service";

/// What the windowed program answers when asked for the privileged mode.
inline constexpr std::string_view kWindowedRefusesHelperText =
    "vexlan 不运行高权限文件锁 helper，该模式只由 vexlan-helper 提供";

enum class Mode { Windowed, FileLockHelper, Headless };

struct ModeDecision {
  Mode mode = Mode::Windowed;
  std::string request_path;  // FileLockHelper only; empty when none follows the flag
};

/// Decides the mode from the raw arguments (argv[0] included). Flags match whole
/// arguments byte for byte; the helper flag counts only right after the program path.
ModeDecision decide_mode(const std::vector<std::string>& argv);

}  // namespace app
