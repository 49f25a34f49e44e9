#include "channels/commands.h"

#include <vector>

#include <fmt/format.h>

#include "channels/listing.h"
#include "channels/plugins.h"
#include "channels/save.h"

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

template <ChannelPluginKind kind>
Result<JsonText> cmd_check_plugin(const dispatch::Args&) {
  return JsonText(to_ordered_json(check_channel_plugin(kind)));
}

template <ChannelPluginKind kind>
Result<JsonText> cmd_install_plugin(const dispatch::Args&) {
  return JsonText::string(TRY(install_channel_plugin(kind)));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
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
  };
  return rows;
}

}  // namespace channels
