#pragma once
// The device room: how the manager reaches the running gateway as an operator. Its device
// identity and pairing, the gateway token, the signed connect parameters, and the dashboard
// links that carry the token.

#include <span>

#include "dispatch/command.h"

namespace device {

/// The device room's rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace device
