#include "diagnostics/commands.h"

#include <vector>

#include "diagnostics/doctor.h"
#include "diagnostics/open_folder.h"
#include "diagnostics/system_info.h"
#include "store/paths.h"

namespace diagnostics {

Result<JsonText> cmd_get_system_info(const dispatch::Args&) {
  return JsonText(to_json(get_system_info()));
}

Result<JsonText> cmd_run_doctor(const dispatch::Args&) {
  return JsonText(to_json(run_doctor()));
}

Result<JsonText> cmd_open_config_dir(const dispatch::Args&) {
  const std::string dir = store::openclaw_state_dir();
  TRY(open_path(dir));
  return JsonText::string(dir);
}

Result<JsonText> cmd_open_directory(const dispatch::Args& args) {
  const std::string& path = args.text(0);
  TRY(open_path(path));
  return JsonText::string(path);
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"get_system_info", {}, cmd_get_system_info},
      {"open_config_dir", {}, cmd_open_config_dir},
      {"open_directory", {{"path", ArgType::Text}}, cmd_open_directory},
      {"run_doctor", {}, cmd_run_doctor},
  };
  return rows;
}

}  // namespace diagnostics
