#pragma once
// Command bodies of the diagnostics area.

#include <span>

#include "dispatch/command.h"

namespace diagnostics {

/// The diagnostics area's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// get_system_info: the SystemInfo record; never fails.
Result<JsonText> cmd_get_system_info(const dispatch::Args& args);

/// run_doctor: the list of DoctorCheck items; never fails.
Result<JsonText> cmd_run_doctor(const dispatch::Args& args);

/// open_config_dir: opens the state directory and answers its path.
Result<JsonText> cmd_open_config_dir(const dispatch::Args& args);

/// open_directory {path}: opens the path and answers it as received.
Result<JsonText> cmd_open_directory(const dispatch::Args& args);

}  // namespace diagnostics
