#pragma once
// The managed Node.js runtime: a downloaded archive deployed into ~/openclaw/.runtime with a
// staged swap of the whole runtime folder.

#include <filesystem>

#include "base/result.h"
#include "install/file_ops.h"
#include "install/installer_result.h"

namespace install {

/// Unpacks the Node.js archive, assembles the new runtime beside the old one ("tools" beside
/// "node"), swaps it in, makes the binary 0755 and removes the archive. A failure before the
/// swap leaves the previous runtime as it was.
Result<InstallerResult> deploy_node_runtime(const DownloadedComponent& component);

}  // namespace install
