#pragma once
// OpenClaw deployed from a downloaded archive into the managed install folder (~/openclaw):
// the runtime made present, the package unpacked, checked and written in through a staging
// copy, then the launcher, the PATH line, the state folder, the extension folders, the
// package's configuration manifests and the default workspace.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "install/file_ops.h"
#include "install/installer_result.h"

namespace install {

/// The folder of the private scratch root where the archive is unpacked. It stays after a
/// deployment; the next one replaces it.
inline constexpr std::string_view kOpenclawInstallScratch = "vexlan-openclaw-install";

/// Copies the package into a hidden staging folder beside the install folder (progress on
/// "openclaw-write"), then replaces every entry of the install folder but .runtime by the
/// staged ones. A failure while staging leaves the installed version untouched.
Status write_openclaw_install_dir(const std::filesystem::path& package);

/// Moves to the trash each folder of the state folder's extensions that the installed package
/// also ships in its extensions folder; the names removed, sorted.
Result<std::vector<std::string>> remove_duplicate_global_extensions();

/// Deploys the OpenClaw archive (downloading the Node.js runtime first when it is missing or
/// too old). A failed state initialisation comes back as its result; any other failure as text.
Result<InstallerResult> deploy_openclaw(const DownloadedComponent& component);

/// Downloads and deploys OpenClaw: "OpenClaw 安装成功：{version}", else "OpenClaw 安装失败"
/// with the cause, links hidden.
InstallerResult install_openclaw_silently();

/// Stops the gateway (it is not started again), then install_openclaw_silently over the
/// existing install; the state folder is kept.
InstallerResult update_openclaw_body();

}  // namespace install
