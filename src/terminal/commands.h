#pragma once
// The terminal room: the user's shell sessions on pseudo-terminals, their output streamed
// as events and kept as snapshots.

#include <span>

#include "dispatch/command.h"

namespace terminal {

/// The terminal room's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace terminal
