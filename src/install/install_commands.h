#pragma once
// The frame every install, update and uninstall command shares, and install_nodejs.

#include <functional>

#include "install/installer_result.h"
#include "logs/log_stream.h"

namespace install {

/// Runs `body` once no other install, update or uninstall body runs (they wait for each other,
/// so two never delete each other's extraction). Without `emit` no live log is attached;
/// with it, the installer stream is attached after the wait and detached on every path.
InstallerResult run_installer_body(const std::function<InstallerResult()>& body,
                                   logs::EventEmitter emit = nullptr);

/// Makes the managed Node.js runtime present: nothing to do when it is there and recent
/// enough, else download and deploy. Failures are carried in the result, links hidden.
InstallerResult install_nodejs_body();

}  // namespace install
