#pragma once
// Commands of the application shell.

#include <span>

#include "dispatch/command.h"

namespace app {

/// The shell's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace app
