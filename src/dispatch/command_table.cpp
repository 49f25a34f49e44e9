#include "dispatch/command_table.h"

#include <vector>

namespace dispatch {

std::span<const Command> command_table() {
  // Each area adds its rows beside its own bodies; this file only maps names to them.
  static const std::vector<Command> table = [] {
    std::vector<Command> rows;
    return rows;
  }();
  return table;
}

}  // namespace dispatch
