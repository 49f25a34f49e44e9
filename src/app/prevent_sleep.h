#pragma once
// Prevent-sleep: one child process that keeps the machine awake while it runs.

#include "base/result.h"

namespace app {

/// Switches prevent-sleep on or off; switching to the state in force changes nothing.
/// Thread-safe; the switch on blocks about 150 ms while it checks the new child.
Status set_prevent_sleep(bool enabled);

/// The pid of the held child, or -1 (tests).
int prevent_sleep_child_pid();

}  // namespace app
