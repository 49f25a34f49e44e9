#pragma once
// Removing what the installer put on the machine: the gateway is stopped first, then the
// npm package, the launcher and the program files go, and on request the managed Node.js
// runtime and OpenClaw's state directory.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "install/installer_result.h"

namespace install {

struct UninstallOptions {
  bool remove_node_runtime = false;
  bool remove_config_data = false;
};

/// The argument check of `options`: an object holding both fields as booleans; empty when it
/// is valid, else the first problem ("missing field `remove_config_data`").
std::string check_uninstall_options(const nlohmann::json& value);

/// The options from a checked argument; both false when it is absent or null.
UninstallOptions uninstall_options_from_json(const nlohmann::json* value);

/// Refuses, with "卸载已取消，目录不安全: {path}", a folder the options would remove that is not
/// absolute, is the home folder or one of its ancestors ("/" among them), or any folder when
/// the home folder is unknown.
Status check_removal_targets(const UninstallOptions& options);

/// Removes the managed install folder whole; a missing folder is a success.
Status remove_managed_root();

/// Removes every entry of the managed install folder except `.runtime`; the folder remains.
/// Fails with "读取安装目录失败: {}" or "读取安装目录项失败: {}", or the first removal's text.
Status remove_managed_root_keep_runtime();

/// Removes OpenClaw's state directory; a missing one is a success.
Status remove_openclaw_state_dir();

/// The folders that were symbolic links: only the link went, never what it names.
struct LinkedFolders {
  std::optional<std::filesystem::path> root;     // ~/openclaw
  std::optional<std::filesystem::path> runtime;  // ~/openclaw/.runtime, when asked to go
  std::optional<std::filesystem::path> state;    // the state directory, when asked to go
};

/// "OpenClaw Core 已卸载，…" with the runtime and data pieces, joined by "，". A linked folder's
/// piece says that only its link was removed.
std::string build_uninstall_summary(bool runtime_removed, bool data_removed,
                                    const LinkedFolders& links = {});

/// The whole uninstall, after check_removal_targets and behind the installer lock (an install
/// or update running meanwhile is waited for). Stops the gateway, removes the npm package, the
/// launcher and the program files, then the data; only the two folder removals fail the call.
/// A folder that is a symbolic link loses the link alone, in both modes.
Result<InstallerResult> uninstall_openclaw(const UninstallOptions& options);

}  // namespace install
