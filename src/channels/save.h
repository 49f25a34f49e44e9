#pragma once
// Writing one channel back into openclaw.json, and removing it again: the channel section,
// its plugin registration, visible group replies, the environment file's earlier test targets
// and, for WeChat, the plugin's state files of the accounts the user removed.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "channels/records.h"

namespace channels {

/// What a WeChat save fixes before it takes the lock.
struct WeixinSavePlan {
  bool had_accounts = false;         // the saved config named `accounts`
  bool had_default_account = false;  // … and `defaultAccount`
  std::vector<std::string> removed;  // index ids whose state files go after the save
};

/// Normalises the saved WeChat config and works out which accounts the user removed: ids of the
/// index that the last listing showed and that the saved accounts lack. `listed` is none when
/// no listing has run, and then nothing counts as removed.
WeixinSavePlan plan_weixin_save(nlohmann::json& config, const std::vector<std::string>& index,
                                const std::optional<std::set<std::string>>& listed);

/// The save's change of the document for channel `id` with the edited `config` (null members
/// remove). `plan` is given for WeChat only. Fails, changing nothing worth keeping, when the
/// document, `channels`, `plugins` or `plugins.entries` holds something other than an object.
Status apply_channel_save(nlohmann::json& document, const std::string& id,
                          const nlohmann::json& config, const WeixinSavePlan* plan);

/// The clear's change of the document: the channel, its plugin entries and, for WeChat, the
/// legacy section and every WeChat route binding.
void apply_channel_clear(nlohmann::json& document, const std::string& id);

/// The credentials file's name part for a WeChat account id; empty when there is none.
std::string weixin_credentials_file_key(std::string_view account_id);

/// The environment file keys of a channel's earlier test targets.
std::vector<std::string> channel_env_keys(std::string_view id);

/// Saves the channel, then refreshes the gateway. "{channel_type} 配置已保存" or a failure.
Result<std::string> save_channel_config(const ChannelConfig& channel);

/// Clears the channel, then refreshes the gateway. "{id} 配置已清空" or a failure.
Result<std::string> clear_channel_config(const std::string& id);

}  // namespace channels
