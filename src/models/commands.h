#pragma once
// Command bodies of the model providers.

#include <span>

#include "dispatch/command.h"

namespace models {

/// The model providers' rows of the command table.
std::span<const dispatch::Command> command_rows();

}  // namespace models
