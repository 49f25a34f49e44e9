#pragma once
// The gateway room: the OpenClaw service's life. Its status and probes, the owner record
// that tells the manager's own gateway from another, start, stop and restart, and the
// refresh after a configuration save. It writes to the logs room's operation log.

#include <span>

#include "dispatch/command.h"

namespace gateway {

/// The gateway room's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace gateway
