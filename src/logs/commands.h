#pragma once
// The logs room: what the gateway and the manager have written down. OpenClaw's log files
// (listing, pages, search, clearing) and the manager's operation log with its live stream;
// the chat transcripts, their session index and trace events. Reads files only: it starts
// nothing and edits no configuration.

#include <span>

#include "dispatch/command.h"

namespace logs {

/// The logs room's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace logs
