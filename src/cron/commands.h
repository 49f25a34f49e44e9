#pragma once
// Command bodies of the scheduled tasks.

#include <span>

#include "dispatch/command.h"

namespace cron {

/// The scheduled tasks' rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace cron
