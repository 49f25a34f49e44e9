/*
 * Adapts the channel operations to the command table. Each cmd_ function reads its arguments from
 * dispatch::Args by position, calls one channel function and wraps the value as JsonText: either a
 * JSON object built by a to_ordered_json or to_poll_json overload, or a plain string. Failures
 * reported by the called functions pass up through TRY. command_rows lists each command's name,
 * argument names and types, and handler. The position of each argument in its row is the index its
 * cmd_ body reads, so a row and its body must change together.
 */
#include "channels/commands.h"

#include <vector>

#include <fmt/format.h>

#include "channels/channel_login.h"
#include "channels/channel_test.h"
#include "channels/feishu_qr.h"
#include "channels/listing.h"
#include "channels/plugins.h"
#include "channels/save.h"
#include "channels/weixin_accounts.h"
#include "channels/weixin_login.h"

namespace channels {
namespace {

Result<JsonText> cmd_get_channels_config(const dispatch::Args&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ChannelConfig& record : TRY(get_channels_config())) {
    out.push_back(to_ordered_json(record));
  }
  return JsonText(out);
}

Result<JsonText> cmd_save_channel_config(const dispatch::Args& args) {
  // The record comes as an object or as a four-element array, which the table's record
  // type cannot take: it is read here, failing as the decoder would.
  auto channel = read_channel_config(args.json(0));
  if (!channel) {
    return fail(fmt::format("invalid args `channel` for command `save_channel_config`: {}",
                            channel.error()));
  }
  return JsonText::string(TRY(save_channel_config(*channel)));
}

Result<JsonText> cmd_clear_channel_config(const dispatch::Args& args) {
  return JsonText::string(TRY(clear_channel_config(args.text(0))));
}

// One template serves every plugin kind. Each row names the kind as a template argument, so every
// check and install command gets its own instantiation with the same handler signature.
template <ChannelPluginKind kind>
Result<JsonText> cmd_check_plugin(const dispatch::Args&) {
  return JsonText(to_ordered_json(TRY(read_channel_plugin_status(kind))));
}

template <ChannelPluginKind kind>
Result<JsonText> cmd_install_plugin(const dispatch::Args&) {
  return JsonText::string(TRY(install_channel_plugin(kind)));
}

Result<JsonText> cmd_start_weixin_qr_login(const dispatch::Args& args) {
  return JsonText(to_ordered_json(TRY(start_weixin_qr_login(args.opt_text(0), args.opt_text(1)))));
}

Result<JsonText> cmd_poll_weixin_qr_login(const dispatch::Args& args) {
  return JsonText(to_poll_json(TRY(poll_weixin_qr_login(args.text(0)))));
}

Result<JsonText> cmd_submit_weixin_qr_verify_code(const dispatch::Args& args) {
  return JsonText::string(TRY(submit_weixin_qr_verify_code(args.text(0), args.text(1))));
}

Result<JsonText> cmd_cancel_weixin_qr_login(const dispatch::Args& args) {
  return JsonText::string(TRY(cancel_weixin_qr_login(args.text(0))));
}

Result<JsonText> cmd_set_weixin_account_display_name(const dispatch::Args& args) {
  return JsonText::string(TRY(set_weixin_account_display_name(args.text(0), args.text(1))));
}

// No limits are passed, so the header's defaults apply: 60 s for a capabilities run and 18 s for a
// Feishu token request.
Result<JsonText> cmd_test_channel(const dispatch::Args& args) {
  return JsonText(to_ordered_json(TRY(test_channel(args.text(0), args.opt_text(1)))));
}

Result<JsonText> cmd_approve_channel_pairing(const dispatch::Args& args) {
  // The outcome is handed to to_ordered_json without TRY. A refused approval therefore comes back
  // as a result with success false, not as a failed command.
  return JsonText(to_ordered_json(approve_channel_pairing(args.text(0), args.text(1), args.opt_text(2))));
}

Result<JsonText> cmd_start_channel_login(const dispatch::Args& args) {
  return JsonText::string(TRY(start_channel_login(args.text(0))));
}

// Views the text held by the optional. The optional must outlive the view, which is why the Feishu
// handlers keep the argument in a named local before the call.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

Result<JsonText> cmd_start_feishu_qr_login(const dispatch::Args& args) {
  const auto domain = args.opt_text(0);
  // feishu_accounts_service reads the origin environment variables on every command, so a changed
  // variable takes effect on the next call.
  return JsonText(to_ordered_json(TRY(start_feishu_qr_login(view(domain), feishu_accounts_service()))));
}

Result<JsonText> cmd_poll_feishu_qr_login(const dispatch::Args& args) {
  // accountName is index 3, the fourth entry of its row. deviceCode, domain and accountId are
  // indexes 0 to 2 and are required texts.
  const auto name = args.opt_text(3);
  return JsonText(to_ordered_json(TRY(poll_feishu_qr_login(args.text(0), args.text(1), args.text(2), view(name),
                                                           feishu_accounts_service()))));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // The function-local static is built once, on the first call. Later calls reuse it, and the span
  // returned below stays valid for the life of the program.
  static const std::vector<dispatch::Command> rows = {
      {"get_channels_config", {}, cmd_get_channels_config},
      {"save_channel_config", {{"channel", ArgType::Json}}, cmd_save_channel_config},
      {"clear_channel_config", {{"channelId", ArgType::Text}}, cmd_clear_channel_config},
      {"check_feishu_plugin", {}, cmd_check_plugin<ChannelPluginKind::feishu>},
      {"check_qqbot_plugin", {}, cmd_check_plugin<ChannelPluginKind::qqbot>},
      {"check_weixin_plugin", {}, cmd_check_plugin<ChannelPluginKind::weixin>},
      {"check_dingtalk_plugin", {}, cmd_check_plugin<ChannelPluginKind::dingtalk>},
      {"install_feishu_plugin", {}, cmd_install_plugin<ChannelPluginKind::feishu>},
      {"install_qqbot_plugin", {}, cmd_install_plugin<ChannelPluginKind::qqbot>},
      {"install_weixin_plugin", {}, cmd_install_plugin<ChannelPluginKind::weixin>},
      {"install_dingtalk_plugin", {}, cmd_install_plugin<ChannelPluginKind::dingtalk>},
      {"start_feishu_qr_login", {{"domain", ArgType::OptText}}, cmd_start_feishu_qr_login},
      {"poll_feishu_qr_login",
       {{"deviceCode", ArgType::Text},
        {"domain", ArgType::Text},
        {"accountId", ArgType::Text},
        {"accountName", ArgType::OptText}},
       cmd_poll_feishu_qr_login},
      {"start_weixin_qr_login",
       {{"accountId", ArgType::OptText}, {"accountName", ArgType::OptText}},
       cmd_start_weixin_qr_login},
      {"poll_weixin_qr_login", {{"sessionKey", ArgType::Text}}, cmd_poll_weixin_qr_login},
      {"submit_weixin_qr_verify_code",
       {{"sessionKey", ArgType::Text}, {"verifyCode", ArgType::Text}},
       cmd_submit_weixin_qr_verify_code},
      {"cancel_weixin_qr_login", {{"sessionKey", ArgType::Text}}, cmd_cancel_weixin_qr_login},
      {"set_weixin_account_display_name",
       {{"accountId", ArgType::Text}, {"accountName", ArgType::Text}},
       cmd_set_weixin_account_display_name},
      {"test_channel", {{"channelType", ArgType::Text}, {"accountId", ArgType::OptText}}, cmd_test_channel},
      {"approve_channel_pairing",
       {{"channelType", ArgType::Text}, {"pairingCode", ArgType::Text}, {"accountId", ArgType::OptText}},
       cmd_approve_channel_pairing},
      {"start_channel_login", {{"channelType", ArgType::Text}}, cmd_start_channel_login},
  };
  return rows;
}

}  // namespace channels
