/*
 * Keeps the WeChat channel config under kWeixinChannelId by editing a parsed config document in
 * place. Each apply_ function checks the document first, works on a copy of the channel entry and
 * writes it back while erasing the legacy id's entry. It then reconciles with
 * merge_weixin_accounts and/or allow_weixin_plugin. Every failure in these functions returns
 * before the first change, so a failed call leaves the document as it was. persist_weixin_account
 * and set_weixin_account_display_name hold a ConfigWriteLock across reading the config, applying
 * the change and writing it back.
 */
#include "channels/weixin_accounts.h"

#include <algorithm>
#include <vector>

#include "channels/accounts.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/text.h"

namespace channels {
namespace {

using nlohmann::json;

constexpr std::string_view kInvalidChannel = "微信渠道配置格式无效";

// A missing member passes; only a member that is present with another type fails, and the error
// names `where`.
Status check_object_member(const json& parent, const char* key, std::string_view where) {
  const auto it = parent.find(key);
  if (it != parent.end() && !it->is_object()) {
    return fail(std::string("配置文件格式无效: ") + std::string(where) + " 不是对象");
  }
  return {};
}

// The checks that must pass before anything is added, so a failure changes nothing.
Status check_document(const json& document, bool with_plugins) {
  if (!document.is_object()) {
    return fail("配置文件格式无效: 根节点不是对象");
  }
  TRY(check_object_member(document, "channels", "channels"));
  // plugins.entries is checked only when plugins exists; when plugins is absent, ensure_plugins
  // creates it. plugins.allow is not checked, because allow_weixin_plugin leaves a non-array allow
  // alone.
  if (with_plugins) {
    TRY(check_object_member(document, "plugins", "plugins"));
    if (const auto plugins = document.find("plugins"); plugins != document.end()) {
      TRY(check_object_member(*plugins, "entries", "plugins.entries"));
    }
  }
  return {};
}

// Adds only the missing parts and leaves a present allow of any type as it is. It relies on
// check_document having passed, since operator[] on a non-object, non-null document or plugins
// value throws.
void ensure_plugins(json& document) {
  if (!document.contains("plugins")) {
    document["plugins"] = {{"allow", json::array()}, {"entries", json::object()}};
  }
  json& plugins = document["plugins"];
  if (!plugins.contains("allow")) {
    plugins["allow"] = json::array();
  }
  if (!plugins.contains("entries")) {
    plugins["entries"] = json::object();
  }
}

// Adds the new id to allow once and then drops every legacy-id entry. It then replaces entries[new
// id] wholly with {enabled: true} and erases the legacy entry. Example: allow ["a", legacy]
// becomes ["a", legacy, new] and then ["a", new].
void allow_weixin_plugin(json& document) {
  json& plugins = document["plugins"];
  json& allow = plugins["allow"];
  if (allow.is_array()) {
    const json id(kWeixinChannelId);
    if (std::find(allow.begin(), allow.end(), id) == allow.end()) {
      allow.push_back(id);
    }
    // The array is rebuilt rather than erased in place, so every legacy occurrence goes in one
    // pass.
    json kept = json::array();
    for (const json& entry : allow) {
      if (entry != json(kLegacyWeixinChannelId)) {
        kept.push_back(entry);
      }
    }
    allow = std::move(kept);
  }
  plugins["entries"][std::string(kWeixinChannelId)] = {{"enabled", true}};
  plugins["entries"].erase(std::string(kLegacyWeixinChannelId));
}

// The channel entry worked on: the new id's, else the legacy one's, else {}.
Result<json> channel_copy(const json& document) {
  json copy = json::object();
  if (const auto channels = document.find("channels"); channels != document.end()) {
    if (const auto it = channels->find(std::string(kWeixinChannelId)); it != channels->end()) {
      copy = *it;
    } else if (const auto legacy = channels->find(std::string(kLegacyWeixinChannelId));
               legacy != channels->end()) {
      copy = *legacy;
    }
  }
  // A new-id entry wins even when it is null, and the legacy entry is then not read. Null counts
  // as empty; any other non-object fails with kInvalidChannel.
  if (copy.is_null()) {
    copy = json::object();
  }
  if (!copy.is_object()) {
    return fail(std::string(kInvalidChannel));
  }
  // The copy is always marked enabled. dmPolicy gets "pairing" only when absent, so a value
  // already set survives.
  copy["enabled"] = true;
  if (!copy.contains("dmPolicy")) {
    copy["dmPolicy"] = "pairing";
  }
  return copy;
}

// Needs channels to be an object or absent, which check_document ensures. The given channel
// replaces the new-id entry wholesale, and the legacy entry is erased.
void put_channel_back(json& document, json channel) {
  json& channels = document["channels"];
  channels[std::string(kWeixinChannelId)] = std::move(channel);
  channels.erase(std::string(kLegacyWeixinChannelId));
}

// Removes `accounts[key]` and gives it when it was an object.
std::optional<json> take_account(json& accounts, const std::string& key) {
  const auto it = accounts.find(key);
  if (it == accounts.end()) {
    return std::nullopt;
  }
  std::optional<json> taken;
  // A non-object value is still erased but yields nothing to merge.
  if (it->is_object()) {
    taken = std::move(*it);
  }
  accounts.erase(key);
  return taken;
}

}  // namespace

// The merge is shallow: a nested object in the target counts as present even when its own members
// are blank. Text that is empty after trimming counts as missing. When called for several sources
// in turn, the first source wins on each key. Example: target {name:" "} with source {name:"A",
// x:1} gives {name:"A", x:1}.
void fill_missing_account_fields(json& target, const json* source) {
  if (!source || !source->is_object() || !target.is_object()) {
    return;
  }
  for (const auto& [key, value] : source->items()) {
    const auto it = target.find(key);
    if (it == target.end() || it->is_null() ||
        (it->is_string() && store::trim_white_space(it->get_ref<const std::string&>()).empty())) {
      target[key] = value;
    }
  }
}

std::optional<std::string> weixin_raw_account_id(std::string_view normalized) {
  for (const auto& [ending, raw] : {std::pair<std::string_view, std::string_view>{"-im-bot", "@im.bot"},
                                    {"-im-wechat", "@im.wechat"}}) {
    if (normalized.ends_with(ending)) {
      return std::string(normalized.substr(0, normalized.size() - ending.size())) + std::string(raw);
    }
  }
  return std::nullopt;
}

Status apply_weixin_login_config(json& document) {
  TRY(check_document(document, true));
  // The new-id entry is checked before any change, so a scalar there fails before ensure_plugins
  // runs.
  if (const auto channels = document.find("channels"); channels != document.end()) {
    if (const auto it = channels->find(std::string(kWeixinChannelId));
        it != channels->end() && !it->is_object() && !it->is_null()) {
      return fail(std::string(kInvalidChannel));
    }
  }
  ensure_plugins(document);
  if (!document.contains("channels")) {
    document["channels"] = json::object();
  }
  json& channels = document["channels"];
  if (!channels.contains(std::string(kWeixinChannelId))) {
    // A WeChat set-up kept under the legacy id moves rather than being dropped.
    const auto legacy = channels.find(std::string(kLegacyWeixinChannelId));
    channels[std::string(kWeixinChannelId)] =
        legacy != channels.end() && legacy->is_object() ? *legacy : json::object();
  }
  json& channel = channels[std::string(kWeixinChannelId)];
  // A null new-id entry becomes an empty object before dmPolicy is set.
  if (channel.is_null()) {
    channel = json::object();
  }
  if (!channel.contains("dmPolicy")) {
    channel["dmPolicy"] = "pairing";
  }
  // The legacy entry is erased even when the new id already existed, so a legacy entry beside it
  // is dropped, not merged.
  document["channels"].erase(std::string(kLegacyWeixinChannelId));
  allow_weixin_plugin(document);
  return {};
}

Status apply_weixin_account(json& document, std::string_view connected_id,
                            const std::optional<std::string>& requested_id,
                            const std::optional<std::string>& account_name) {
  // A failed normalisation is the only empty-id case. The requested and raw forms are derived
  // before the document checks; none of this touches the document.
  const auto id = normalize_account_id(connected_id);
  if (!id) {
    return fail("微信扫码写入账号不能为空");
  }
  const std::optional<std::string> requested =
      requested_id ? normalize_account_id(*requested_id) : std::nullopt;
  const std::optional<std::string> raw = weixin_raw_account_id(*id);
  TRY(check_document(document, true));
  // channel_copy runs before channels is created, so its failure also leaves the document
  // untouched.
  json channel = TRY(channel_copy(document));
  if (!document.contains("channels")) {
    document["channels"] = json::object();
  }
  ensure_plugins(document);

  normalize_channel_accounts(channel);
  // The old default is normalised so it can be compared with the normalised ids below; a
  // non-string default counts as none.
  std::optional<std::string> old_default;
  if (const auto it = channel.find("defaultAccount"); it != channel.end() && it->is_string()) {
    old_default = normalize_account_id(it->get<std::string>());
  }
  if (!channel.contains("accounts") || !channel["accounts"].is_object()) {
    channel["accounts"] = json::object();
  }
  json& accounts = channel["accounts"];
  // Each earlier form of the account is removed from accounts. The requested and raw forms are
  // skipped when they equal id, so the same key is never taken twice.
  const std::optional<json> from_id = take_account(accounts, *id);
  std::optional<json> from_requested;
  if (requested && *requested != *id) {
    from_requested = take_account(accounts, *requested);
  }
  std::optional<json> from_raw;
  if (raw && *raw != *id) {
    from_raw = take_account(accounts, *raw);
  }
  // The merge order sets precedence: the requested form's fields come first, then the raw form's,
  // then the id's own, each filling only what is still missing. A non-blank account_name then
  // overrides name. Example: requested {name:"A"} and id {name:"B", token:"t"} give {name:"A",
  // token:"t"}.
  json account = json::object();
  fill_missing_account_fields(account, from_requested ? &*from_requested : nullptr);
  fill_missing_account_fields(account, from_raw ? &*from_raw : nullptr);
  fill_missing_account_fields(account, from_id ? &*from_id : nullptr);
  if (account_name) {
    const std::string_view name = store::trim_white_space(*account_name);
    if (!name.empty()) {
      account["name"] = std::string(name);
    }
  }
  accounts[*id] = std::move(account);
  // The default moves to id when there was none, when it already was id, when it named the
  // requested form just folded in, or when it names an account no longer present, such as the raw
  // form taken above. A default naming another live account is kept.
  if (!old_default || *old_default == *id || old_default == requested ||
      !accounts.contains(*old_default)) {
    channel["defaultAccount"] = *id;
  }
  put_channel_back(document, std::move(channel));
  merge_weixin_accounts(document, {*id});
  allow_weixin_plugin(document);
  return {};
}

Status apply_weixin_display_name(json& document, std::string_view account_id,
                                 std::string_view account_name) {
  const auto id = normalize_account_id(account_id);
  if (!id) {
    return fail("微信账号 ID 不能为空");
  }
  const std::string name(store::trim_white_space(account_name));
  if (name.empty()) {
    return fail("显示名称不能为空");
  }
  // Plugins are not checked here because this path never touches them.
  TRY(check_document(document, false));
  json channel = TRY(channel_copy(document));
  if (!document.contains("channels")) {
    document["channels"] = json::object();
  }
  normalize_channel_accounts(channel);
  if (!channel.contains("accounts") || !channel["accounts"].is_object()) {
    channel["accounts"] = json::object();
  }
  // A missing or non-object account, including a scalar value, becomes an empty object before name
  // is set.
  json& account = channel["accounts"][*id];
  if (!account.is_object()) {
    account = json::object();
  }
  account["name"] = name;
  // The default is set only when it is absent, non-text or blank; an existing default naming
  // another account is kept.
  const auto fallback = channel.find("defaultAccount");
  if (fallback == channel.end() || !fallback->is_string() ||
      store::trim_white_space(fallback->get_ref<const std::string&>()).empty()) {
    channel["defaultAccount"] = *id;
  }
  normalize_channel_accounts(channel);
  put_channel_back(document, std::move(channel));
  merge_weixin_accounts(document, {*id});
  return {};
}

// The id is checked before the lock is taken, so an empty id fails without reading the config;
// apply_weixin_account checks it again for direct callers. The lock is held across read, change
// and write, and a failed read or change writes nothing.
Status persist_weixin_account(std::string_view connected_id,
                              const std::optional<std::string>& requested_id,
                              const std::optional<std::string>& account_name) {
  if (!normalize_account_id(connected_id)) {
    return fail("微信扫码写入账号不能为空");
  }
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  TRY(apply_weixin_account(document, connected_id, requested_id, account_name));
  return store::write_openclaw_config(document);
}

// Same lock and order as persist_weixin_account; the text is returned only after the write
// succeeds.
Result<std::string> set_weixin_account_display_name(std::string_view account_id,
                                                    std::string_view account_name) {
  if (!normalize_account_id(account_id)) {
    return fail("微信账号 ID 不能为空");
  }
  if (store::trim_white_space(account_name).empty()) {
    return fail("显示名称不能为空");
  }
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  TRY(apply_weixin_display_name(document, account_id, account_name));
  TRY(store::write_openclaw_config(document));
  return std::string("微信账号显示名称已更新");
}

}  // namespace channels
