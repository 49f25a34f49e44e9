/*
 * The helper flag in argv[1] wins. Next comes the autostart flag anywhere in argv. Otherwise the
 * mode is windowed.
 */
#include "app/mode.h"

namespace app {

ModeDecision decide_mode(const std::vector<std::string>& argv) {
  if (argv.size() >= 2 && argv[1] == kHelperFlag) {
    return {Mode::FileLockHelper, argv.size() >= 3 ? argv[2] : std::string()};
  }
  for (const auto& arg : argv) {
    if (arg == kAutostartFlag) {
      return {Mode::Headless, {}};
    }
  }
  return {Mode::Windowed, {}};
}

}  // namespace app
