#pragma once
// Command bodies of the gateway area: the log centre's files, the gateway's status, the
// dashboard links and the terminal sessions.

#include <span>

#include "dispatch/command.h"

namespace gateway {

/// The gateway area's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace gateway
