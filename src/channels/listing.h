#pragma once
// The channel listing the channels page loads: nine records from `channels` of openclaw.json,
// completed from the environment file's earlier test targets and the WeChat account index.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "channels/records.h"

namespace channels {

/// The record of channel `id` as the listing shows it, from the document's `channels` value.
ChannelConfig list_channel(const nlohmann::json& sections, std::string_view id);

/// The nine channels in listing order. Fails only when openclaw.json cannot be read. Remembers
/// the WeChat index ids it saw (see last_listed_weixin_account_ids).
Result<std::vector<ChannelConfig>> get_channels_config();

/// The WeChat index ids the last listing of this process read; none before any listing.
/// A save counts as removed by the user only accounts the page was shown.
std::optional<std::set<std::string>> last_listed_weixin_account_ids();

}  // namespace channels
