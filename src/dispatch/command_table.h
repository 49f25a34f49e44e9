#pragma once

#include <span>

#include "dispatch/command.h"

namespace dispatch {

/// Every named command of the interface, one row per name.
std::span<const Command> command_table();

}  // namespace dispatch
