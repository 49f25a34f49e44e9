#pragma once

#include "app/bridge.h"

namespace app {

/// The desktop side of the shell's own operations (main thread only).
ShellHost& window_host();

/// Starts `argv` detached without a shell (used for xdg-open).
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace app
