#pragma once
// The process's command table: every area's rows, assembled above the areas.

#include <span>

#include "dispatch/command.h"

namespace app {

/// Every named command of the interface, one row per name.
std::span<const dispatch::Command> command_table();

/// Starts `call` as a task on the shared pool when its name is in the table and
/// returns true at once; returns false (and does not answer) for any other name.
bool dispatch_command(dispatch::Call&& call);

}  // namespace app
