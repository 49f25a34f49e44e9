#pragma once
// Command bodies of the memory: OpenClaw's memory commands, the workspace files and settings.

#include <span>

#include "dispatch/command.h"

namespace memory {

/// The memory's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace memory
