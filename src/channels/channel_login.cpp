/*
 * Hands channel setup to the openclaw command line. approve_channel_pairing runs one `pairing
 * approve` command and folds every outcome into a ChannelTestResult. For terminal wizards,
 * start_channel_login looks the channel up in a static table and resolves the plugin's install
 * spec. It then runs wizard_pre_steps with no input, fills the template through
 * fill_wizard_script, and writes and opens the script. The result is the wizard's reply, or the
 * first failing step's message.
 */
#include "channels/channel_login.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/lower_case.h"
#include "channels/plugins.h"
#include "channels/wizard_templates.h"
#include "gateway/probes.h"
#include "platform/terminal_script.h"
#include "runner/runner.h"
#include "runner/text.h"
#include "store/paths.h"
#include "store/text.h"

namespace channels {

namespace {

const std::vector<std::pair<std::string_view, ChannelWizard>>& wizard_table() {
  // The table is built once on first use. Three names share one wizard, and lookups compare names
  // exactly, so "WhatsApp" with a capital finds nothing.
  static const std::vector<std::pair<std::string_view, ChannelWizard>> table = [] {
    const ChannelWizard whatsapp{"openclaw_whatsapp_login.command",
                                 whatsapp_login_template,
                                 std::nullopt,
                                 "whatsapp",
                                 {"[渠道登录] WhatsApp 登录流程...", "[渠道登录] 启用 whatsapp 插件..."},
                                 "已在新终端窗口中启动 WhatsApp 登录，请查看弹出的终端窗口并扫描二维码"};
    const ChannelWizard qqbot{"openclaw_qqbot_setup.command",
                              qqbot_setup_template,
                              ChannelPluginKind::qqbot,
                              "qqbot",
                              {"[渠道登录] QQ Bot 配置向导..."},
                              "已在新终端窗口中启动 QQ Bot 配置向导，请按提示完成 AppID / AppSecret 配置"};
    const ChannelWizard dingtalk{"openclaw_dingtalk_setup.command",
                                 dingtalk_setup_template,
                                 ChannelPluginKind::dingtalk,
                                 "dingtalk",
                                 {"[渠道登录] DingTalk 配置向导..."},
                                 "已在新终端窗口中启动钉钉配置向导，请按提示完成社区插件配置"};
    const ChannelWizard feishu{"openclaw_feishu_login.command",
                               feishu_login_template,
                               ChannelPluginKind::feishu,
                               "feishu",
                               {"[渠道登录] Feishu/Lark 登录流程..."},
                               "已在新终端窗口中启动 Feishu / Lark 登录向导，请使用手机 App 扫码完成配置"};
    const ChannelWizard weixin{"openclaw_weixin_login.command",
                               weixin_login_template,
                               ChannelPluginKind::weixin,
                               "openclaw-weixin",
                               {"[渠道登录] Weixin / WeChat 登录流程..."},
                               "已在新终端窗口中启动微信登录向导，请使用手机微信扫码完成配置"};
    return std::vector<std::pair<std::string_view, ChannelWizard>>{
        {"whatsapp", whatsapp}, {"qqbot", qqbot},   {"dingtalk", dingtalk}, {"feishu", feishu},
        {"openclaw-weixin", weixin}, {"weixin", weixin}, {"wechat", weixin}};
  }();
  return table;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that itself contains the
  // placeholder is not expanded again. For example, replacing "@@X@@" with "'@@X@@'" terminates
  // after one pass.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

ChannelTestResult approve_channel_pairing(const std::string& channel_type,
                                          const std::string& pairing_code,
                                          const std::optional<std::string>& account_id,
                                          std::uint64_t limit_secs) {
  // The channel type is trimmed and lowered for the command. The early error results still echo
  // the caller's original spelling in the channel field.
  const std::string key = lower_case::to_lower(store::trim_white_space(channel_type));
  const auto account = account_argument(account_id);
  const std::string code(store::trim_white_space(pairing_code));
  if (key.empty()) {
    return {false, channel_type, "渠道类型不能为空", "请先选择渠道"};
  }
  if (code.empty()) {
    return {false, channel_type, "配对码不能为空", "请输入待批准的配对码"};
  }
  // Only the channel and account reach the diagnostic log; the pairing code appears there as
  // <code>.
  const std::string account_part = account ? fmt::format(" --account {}", *account) : "";
  logs::get(logs::kDiagnostics)
      ->info("[渠道配对] 执行: openclaw pairing approve --channel {}{} <code>", key, account_part);
  std::vector<std::string> args = {"pairing", "approve", "--channel", key};
  if (account) {
    args.insert(args.end(), {"--account", *account});
  }
  // A code such as "--help" would otherwise be read as an option, print help and exit 0.
  args.insert(args.end(), {"--", code});
  const std::string label = account_label(account);
  auto out = runner::run_openclaw_with_timeout(args, limit_secs, runner::Stdin::null_device);
  if (!out) {
    return {false, channel_type, fmt::format("{}{} 配对码批准失败", key, label),
            store::utf8_lossy(out.error())};
  }
  // When the command succeeds, any non-blank output is still passed back in the error field while
  // success stays true, so the caller can show what the command printed.
  std::optional<std::string> error;
  if (!store::trim_white_space(*out).empty()) {
    error = store::utf8_lossy(*out);
  }
  return {true, channel_type, fmt::format("{}{} 配对码已批准", key, label), std::move(error)};
}

const ChannelWizard* find_channel_wizard(std::string_view channel_type) {
  for (const auto& [name, wizard] : wizard_table()) {
    if (name == channel_type) {
      return &wizard;
    }
  }
  return nullptr;
}

std::string fill_wizard_script(const ChannelWizard& wizard, const WizardPlaceholders& values) {
  std::string text(wizard.script_template());
  // Paths are shell-quoted and the port is inserted as a bare number. @@PLUGIN_SPEC@@ is filled
  // only for wizards that have a plugin.
  replace_all(text, "@@ENV_FILE@@", runner::shell_quote(values.env_file.string()));
  replace_all(text, "@@CONFIG_PATH@@", runner::shell_quote(values.config_path.string()));
  replace_all(text, "@@GATEWAY_PORT@@", std::to_string(values.gateway_port));
  if (wizard.plugin) {
    replace_all(text, "@@PLUGIN_SPEC@@", runner::shell_quote(values.plugin_spec));
  }
  return text;
}

std::vector<std::vector<std::string>> wizard_pre_steps(const ChannelWizard& wizard,
                                                       const std::string& plugin_spec) {
  std::vector<std::vector<std::string>> steps;
  // The install comes before the enable. A wizard without a plugin gets only the enable step,
  // under its plugin_id.
  if (wizard.plugin) {
    steps.push_back({"plugins", "install", plugin_spec});
  }
  steps.push_back({"plugins", "enable", std::string(wizard.plugin_id)});
  return steps;
}

Result<std::string> start_channel_login(const std::string& channel_type) {
  logs::get(logs::kDiagnostics)->info("[渠道登录] 开始渠道登录流程: {}", channel_type);
  const ChannelWizard* wizard = find_channel_wizard(channel_type);
  if (wizard == nullptr) {
    return fail(fmt::format("不支持 {} 的登录向导", channel_type));
  }
  for (std::string_view line : wizard->log_lines) {
    logs::get(logs::kDiagnostics)->info("{}", line);
  }
  // A plugin no published version of which fits the installed OpenClaw is not worth a window.
  const std::string spec = wizard->plugin ? TRY(channel_plugin_install_spec(*wizard->plugin)) : "";
  const PluginRunLimits limits;
  for (const auto& step : wizard_pre_steps(*wizard, spec)) {
    // The window repeats these steps where the user sees their output.
    (void)runner::run_openclaw_with_timeout(step, limits.install_secs, runner::Stdin::null_device);
  }
  const std::string script = fill_wizard_script(
      *wizard, {store::openclaw_env_file_path(), store::openclaw_config_path(),
                gateway::configured_gateway_port(), spec});
  // The script is written first and only its returned path is opened, so a write failure leaves no
  // terminal behind.
  const auto path = TRY(platform::write_terminal_script(wizard->script_name, script));
  TRY(platform::open_terminal_script(path));
  return std::string(wizard->reply);
}

}  // namespace channels
