/*
 * Declares the shell's rows: each command's name, its typed arguments and its handler. They sit in
 * a static vector, so the returned span outlives every call.
 */
#include "app/commands.h"

#include <vector>

#include "app/autostart.h"
#include "app/save_config.h"

namespace app {

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"get_auto_start_enabled", {}, cmd_get_auto_start_enabled},
      {"set_auto_start_enabled", {{"enabled", ArgType::Bool}}, cmd_set_auto_start_enabled},
      {"save_config", {{"config", ArgType::Json}}, cmd_save_config},
  };
  return rows;
}

}  // namespace app
