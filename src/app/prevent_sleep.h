#pragma once
// Prevent-sleep: one child process that keeps the machine awake while it runs.

#include "base/result.h"

namespace app {

/// Switches prevent-sleep on or off; switching to the state in force changes nothing.
/// The switch on holds idle and sleep off through systemd-inhibit and the screen on through the
/// desktop's screensaver where one runs; it blocks about 600 ms while it confirms that the new
/// child holds on, and fails when it ended. A child that ends later is reaped and marks it off.
/// Thread-safe.
Status set_prevent_sleep(bool enabled);

/// The pid of the held child, or -1 (tests).
int prevent_sleep_child_pid();

}  // namespace app
