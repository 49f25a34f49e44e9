#pragma once

#include "app/bridge.h"

namespace app {

/// The desktop side of the shell's own operations (main thread only).
ShellHost& window_host();

}  // namespace app
