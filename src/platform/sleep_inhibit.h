#pragma once
// The program that keeps the machine awake while it runs.

#include <string>
#include <vector>

namespace platform {

/// macOS: caffeinate keeps the display, the system and the disks from idle sleep.
std::vector<std::string> caffeinate_argv();

/// Linux: systemd-inhibit holds an idle and sleep block for as long as its child runs;
/// the child ends by itself when process `owner` is gone, however it ended.
std::vector<std::string> sleep_inhibitor_argv(int owner);

}  // namespace platform
