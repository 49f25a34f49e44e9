#pragma once
// Command bodies of the installation area.

#include <span>

#include "dispatch/command.h"

namespace install {

/// The installation area's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// check_environment: the EnvironmentStatus record; never fails.
Result<JsonText> cmd_check_environment(const dispatch::Args& args);

/// check_openclaw_installed: the detection's openclaw_installed flag; never fails.
Result<JsonText> cmd_check_openclaw_installed(const dispatch::Args& args);

/// init_openclaw_config: init_openclaw_state's InstallerResult; failures travel inside it.
Result<JsonText> cmd_init_openclaw_config(const dispatch::Args& args);

/// install_nodejs: the InstallerResult of making the managed Node.js runtime present; never fails.
Result<JsonText> cmd_install_nodejs(const dispatch::Args& args);

/// check_openclaw_update: the OpenClawUpdateCheck against the download server; never fails.
Result<JsonText> cmd_check_openclaw_update(const dispatch::Args& args);

/// uninstall_openclaw {options?}: the InstallerResult of the removal, or the failure of a
/// folder that is unsafe or could not be removed.
Result<JsonText> cmd_uninstall_openclaw(const dispatch::Args& args);

/// install_openclaw: the InstallerResult of downloading and deploying OpenClaw (the Node.js
/// runtime first when it is missing); never fails.
Result<JsonText> cmd_install_openclaw(const dispatch::Args& args);

/// update_openclaw: the gateway stopped, then OpenClaw reinstalled over the managed install;
/// its InstallerResult, never a failure.
Result<JsonText> cmd_update_openclaw(const dispatch::Args& args);

/// check_client_update: the ClientUpdateCheck against the client-information service; never fails.
Result<JsonText> cmd_check_client_update(const dispatch::Args& args);

/// download_client_update: the ClientDownloadResult of fetching the offered package; never fails.
Result<JsonText> cmd_download_client_update(const dispatch::Args& args);

}  // namespace install
