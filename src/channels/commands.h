#pragma once
// Command bodies of the messaging channels.

#include <span>

#include "dispatch/command.h"

namespace channels {

/// The channels' rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace channels
