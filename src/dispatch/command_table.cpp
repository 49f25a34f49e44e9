#include "dispatch/command_table.h"

#include <vector>

#include "app/autostart.h"
#include "store/commands.h"

namespace dispatch {

std::span<const Command> command_table() {
  // Each area adds its rows beside its own bodies; this file only maps names to them.
  static const std::vector<Command> table = [] {
    std::vector<Command> rows;
    // Application shell
    rows.push_back({"get_auto_start_enabled", {}, app::cmd_get_auto_start_enabled});
    rows.push_back({"set_auto_start_enabled", {{"enabled", ArgType::Bool}},
                    app::cmd_set_auto_start_enabled});
    // Configuration store
    rows.push_back({"get_config", {}, store::cmd_get_config});
    rows.push_back({"get_env_value", {{"key", ArgType::Text}}, store::cmd_get_env_value});
    rows.push_back({"resolve_dialog_default_path",
                    {{"rawPath", ArgType::Text}, {"directory", ArgType::Bool}},
                    store::cmd_resolve_dialog_default_path});
    rows.push_back({"save_env_value", {{"key", ArgType::Text}, {"value", ArgType::Text}},
                    store::cmd_save_env_value});
    return rows;
  }();
  return table;
}

}  // namespace dispatch
