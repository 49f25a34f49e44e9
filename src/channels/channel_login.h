#pragma once
// Channel actions handed to OpenClaw's own command line: approving a pairing code, and the
// setup and login wizards that run in a terminal window.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "channels/channel_test.h"
#include "channels/plugins.h"

namespace channels {

/// `pairing approve` rewrites openclaw.json and takes 10–18 s on a busy machine.
inline constexpr std::uint64_t kPairingApproveSecs = 60;

/// Runs `openclaw pairing approve --channel <key> [--account <a>] -- <code>`; every outcome is
/// a result, the code never logged.
ChannelTestResult approve_channel_pairing(const std::string& channel_type,
                                          const std::string& pairing_code,
                                          const std::optional<std::string>& account_id,
                                          std::uint64_t limit_secs = kPairingApproveSecs);

/// One terminal wizard.
struct ChannelWizard {
  std::string_view script_name;  // in the private scratch root
  std::string_view (*script_template)();
  /// The plugin installed and enabled (under `plugin_id`) before the window opens and again in
  /// it, in the version chosen for the installed OpenClaw; none for WhatsApp.
  std::optional<ChannelPluginKind> plugin;
  std::string_view plugin_id;
  std::vector<std::string_view> log_lines;
  std::string_view reply;
};

/// The wizard of `channel_type` (exact match), or none.
const ChannelWizard* find_channel_wizard(std::string_view channel_type);

/// The values the wizard scripts are filled with.
struct WizardPlaceholders {
  std::filesystem::path env_file;
  std::filesystem::path config_path;
  std::uint16_t gateway_port = 0;
  std::string plugin_spec;  // "<package>@<version>" of a plugin wizard
};

/// The OpenClaw runs before the window opens: install `plugin_spec` and enable the plugin, or
/// WhatsApp's enable.
std::vector<std::vector<std::string>> wizard_pre_steps(const ChannelWizard& wizard,
                                                       const std::string& plugin_spec);

/// The wizard's script: the template with every placeholder replaced, paths shell-quoted.
std::string fill_wizard_script(const ChannelWizard& wizard, const WizardPlaceholders& values);

/// Chooses the plugin's version, runs the wizard's pre-steps (no input, outcome ignored),
/// writes its script and opens it in a terminal window. The reply text, or "不支持 {} 的登录向导",
/// the version choice's failure, "创建脚本失败: {}", "启动终端失败: {}".
Result<std::string> start_channel_login(const std::string& channel_type);

}  // namespace channels
