#pragma once
// Command bodies of the agents.

#include <span>

#include "dispatch/command.h"

namespace agents {

/// The agents' rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace agents
