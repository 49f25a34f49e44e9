#pragma once
// ChannelConfig, the record in which the core hands a channel to the channels page and takes
// it back, and the nine channels the listing knows.

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

struct ChannelConfig {
  std::string id;
  std::string channel_type;
  bool enabled = false;
  nlohmann::json config = nlohmann::json::object();  // always an object
};

/// The listed channels, in the order of the listing.
inline constexpr std::array<std::string_view, 9> kListedChannels = {
    "telegram", "discord", "slack", "feishu", "whatsapp", "imessage", "openclaw-weixin",
    "dingtalk", "qqbot"};

/// {id, channel_type, enabled, config} in that order.
nlohmann::ordered_json to_ordered_json(const ChannelConfig& channel);

/// Reads an object holding the four keys (others ignored) or an array of the four values in
/// record order; `config` must be an object. Fails with the first field's fault.
Result<ChannelConfig> read_channel_config(const nlohmann::json& value);

}  // namespace channels
