#pragma once
// The install wizards: a bash script per component handed to the user's terminal, which
// installs into the system rather than the managed folder; the manager does not watch it.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace install {

/// The wizard texts, embedded from resources/wizards at build time.
std::string_view nodejs_wizard_template();
std::string_view openclaw_wizard_template();

struct InstallWizard {
  std::string_view file_name;  // "openclaw_install_nodejs.command", …
  std::string_view text;
};

/// The wizard of "nodejs" or "openclaw" (exact); nothing for any other type.
std::optional<InstallWizard> install_wizard(std::string_view install_type);

/// Writes the wizard into the private scratch root and starts a terminal on it without
/// waiting. "已打开安装终端", or "未知的安装类型: {}", "创建脚本失败: {}", "启动终端失败: {}".
Result<std::string> open_install_terminal(std::string_view install_type);

}  // namespace install
