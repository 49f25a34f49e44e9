#pragma once
// The channel account model shared by every writer of channel data: account ids, the
// normalisation of a channel's `accounts` and `defaultAccount`, the WeChat plugin's own
// account index, and the pruning of WeChat route bindings. Pure functions over JSON values,
// apart from the index reader.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace channels {

/// The WeChat channel's id under `channels`, and its legacy one.
inline constexpr std::string_view kWeixinChannelId = "openclaw-weixin";
inline constexpr std::string_view kLegacyWeixinChannelId = "wechat";

/// The id an account name stands for: ASCII letters lowered, letters, digits and "_" kept,
/// every other run of characters one "-" (none leading or trailing); none when nothing is left.
std::optional<std::string> normalize_account_id(std::string_view text);

/// True when the value is a text with something besides white space.
bool is_non_blank_text(const nlohmann::json& value);

/// The account ids of the WeChat plugin's index `openclaw-weixin/accounts.json` in the state
/// folder, trimmed, in file order, duplicates kept; empty when the file is missing or broken.
std::vector<std::string> read_weixin_account_index();

/// The accounts merged under their normalised ids: clean ids first, then the variants, each
/// filling only the fields the merged account lacks (missing, null or blank text).
nlohmann::json merge_accounts_by_normalized_id(const nlohmann::json& accounts);

/// Removes `accounts.default` when it holds nothing but placeholders, then an `accounts`
/// left empty. Does nothing unless the channel's `accounts` is an object.
void drop_placeholder_default_account(nlohmann::json& channel);

/// Normalises `accounts` and `defaultAccount` of one channel object (a channel of the
/// document or the `config` of a ChannelConfig) so that `defaultAccount` names an account.
/// A value that is not an object is left alone.
void normalize_channel_accounts(nlohmann::json& channel);

/// Removes the accounts whose id is unusable, or that are unknown and hold nothing meaningful.
void retain_known_or_meaningful_accounts(nlohmann::json& accounts,
                                         const std::set<std::string>& known);

/// retain_known_or_meaningful_accounts on the channel's `accounts` when that is an object;
/// an `accounts` left empty is removed. Returns whether the channel had an `accounts` object.
bool retain_channel_accounts(nlohmann::json& channel, const std::set<std::string>& known);

/// Removes from the document's top-level `bindings` the WeChat route bindings whose account
/// is outside `known` ("*" stays while `known` is not empty).
void prune_weixin_bindings(nlohmann::json& document, const std::set<std::string>& known);

/// Reconciles the WeChat channel's accounts with the plugin's index plus `extra_ids`, then
/// prunes the bindings. Adds no account.
void merge_weixin_accounts(nlohmann::json& document, const std::vector<std::string>& extra_ids);

}  // namespace channels
