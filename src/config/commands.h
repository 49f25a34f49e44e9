#pragma once
// Command bodies of the configuration: the document, the env file, the file locks' state.

#include <span>

#include "dispatch/command.h"

namespace config {

/// The configuration's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// get_config: the normalised configuration view (settings under meta.manager).
Result<JsonText> cmd_get_config(const dispatch::Args& args);

/// get_env_value {key}: the env file's value as a string, or null.
Result<JsonText> cmd_get_env_value(const dispatch::Args& args);

/// save_env_value {key, value}: "环境变量已保存" or "保存环境变量失败: {}".
Result<JsonText> cmd_save_env_value(const dispatch::Args& args);

/// get_managed_file_lock_status: the ManagedFileLockStatus report.
Result<JsonText> cmd_get_managed_file_lock_status(const dispatch::Args& args);

/// resolve_dialog_default_path {rawPath, directory}: a text or null; never fails.
Result<JsonText> cmd_resolve_dialog_default_path(const dispatch::Args& args);

}  // namespace config
