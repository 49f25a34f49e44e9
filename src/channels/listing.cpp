/*
 * Builds the channel records the listing returns. get_channels_config reads openclaw.json once and
 * calls list_channel for each id in kListedChannels order. Each listed id's section of `channels`
 * is copied without `enabled`, then completed by one step for that channel: DingTalk's legacy
 * keys, the WeChat account index, or the environment file. The WeChat step also records the index
 * ids it read in a process-wide set guarded by a mutex; last_listed_weixin_account_ids hands out a
 * copy of that set.
 */
#include "channels/listing.h"

#include <mutex>

#include "base/log.h"
#include "channels/accounts.h"
#include "store/config_document.h"
#include "store/env_file.h"
#include "store/paths.h"

namespace channels {
using nlohmann::json;

namespace {

// The WeChat index ids of the last listing; a save reads them to tell removed accounts from
// accounts bound after the page last loaded.
std::mutex g_listed_weixin_mutex;
// None until a listing first reaches the WeChat completion; it is read and replaced only under
// g_listed_weixin_mutex.
std::optional<std::set<std::string>> g_listed_weixin_ids;

void remember_listed_weixin_ids(const std::vector<std::string>& ids) {
  std::lock_guard lock(g_listed_weixin_mutex);
  g_listed_weixin_ids = std::set<std::string>(ids.begin(), ids.end());
}

struct EnvFallback {
  std::string_view channel;
  std::string_view key;
  bool allow_from;  // also fills allowFrom, and only when both members are missing
};

constexpr EnvFallback kEnvFallbacks[] = {
    {"feishu", "OPENCLAW_FEISHU_TESTCHATID", false},
    {"slack", "OPENCLAW_SLACK_TESTCHANNELID", false},
    {"discord", "OPENCLAW_DISCORD_TESTCHANNELID", false},
    {"telegram", "OPENCLAW_TELEGRAM_USERID", true},
};

// An existing defaultTo always wins. For Telegram, an existing allowFrom also blocks both members,
// so the pair is filled together or not at all. A key missing from the environment file leaves the
// config unchanged.
void complete_from_env(std::string_view id, json& config) {
  for (const EnvFallback& fallback : kEnvFallbacks) {
    if (fallback.channel != id || config.contains("defaultTo") ||
        (fallback.allow_from && config.contains("allowFrom"))) {
      continue;
    }
    const auto value =
        store::get_env_file_value(store::openclaw_env_file_path(), fallback.key);
    if (!value) {
      continue;
    }
    config["defaultTo"] = *value;
    if (fallback.allow_from) {
      config["allowFrom"] = json::array({*value});
    }
  }
}

// An existing current member is never overwritten, and the legacy appKey/appSecret members stay in
// the config after being copied.
void complete_dingtalk(json& config) {
  for (const auto& [current, legacy] : {std::pair{"clientId", "appKey"},
                                        std::pair{"clientSecret", "appSecret"}}) {
    if (!config.contains(current) && config.contains(legacy)) {
      config[current] = config[legacy];
    }
  }
}

void complete_weixin(json& config) {
  normalize_channel_accounts(config);
  const std::vector<std::string> ids = read_weixin_account_index();
  // This is recorded before the early return, so a listing that reads an empty index records an
  // empty set rather than none.
  remember_listed_weixin_ids(ids);
  const std::set<std::string> known(ids.begin(), ids.end());
  retain_channel_accounts(config, known);
  if (ids.empty()) {
    return;
  }
  json accounts = config.contains("accounts") && config["accounts"].is_object()
                      ? config["accounts"]
                      : json::object();
  // Each index id without an account gets a stub named after itself. For example, index ["a","b"]
  // with accounts {"b":{...}} gives {"b":{...},"a":{"name":"a"}}. A non-object accounts value is
  // replaced by a fresh object.
  for (const std::string& id : ids) {
    if (!accounts.contains(id)) {
      accounts[id] = {{"name", id}};
    }
  }
  config["accounts"] = std::move(accounts);
  if (!is_non_blank_text(config.value("defaultAccount", json()))) {
    config["defaultAccount"] = ids.front();
  }
}

}  // namespace

ChannelConfig list_channel(const json& sections, std::string_view id) {
  const json* object = nullptr;
  if (sections.is_object()) {
    auto member = sections.find(id);
    // The legacy WeChat section is used only when the current id is absent, not when it is present
    // but not an object.
    if (id == kWeixinChannelId && member == sections.end()) {
      member = sections.find(kLegacyWeixinChannelId);
    }
    if (member != sections.end() && member->is_object()) {
      object = &*member;
    }
  }
  ChannelConfig record{std::string(id), std::string(id), false, json::object()};
  if (object) {
    const auto enabled = object->find("enabled");
    record.enabled = enabled != object->end() && *enabled == json(true);
    record.config = *object;
    record.config.erase("enabled");
  }
  if (id == "dingtalk") {
    complete_dingtalk(record.config);
  } else if (id == kWeixinChannelId) {
    complete_weixin(record.config);
  } else {
    complete_from_env(id, record.config);
  }
  // Any member left in the config, whether from the section or added by a completion step, marks
  // the channel enabled. So dingtalk {"enabled": false, "appKey": "k"} lists as enabled, with
  // clientId "k".
  record.enabled = record.enabled || !record.config.empty();
  return record;
}

Result<std::vector<ChannelConfig>> get_channels_config() {
  auto log = logs::get(logs::kConfig);
  log->info("[渠道配置] 获取渠道配置列表...");
  const json document = TRY(store::read_openclaw_config());
  // A missing `channels`, or a document that is not an object, lists every channel from an empty
  // object, so only completion steps can enable it.
  const json* sections = document.is_object() && document.contains("channels")
                             ? &document["channels"]
                             : nullptr;
  log->debug("[渠道配置] 环境文件路径: {}", store::openclaw_env_file_path());
  std::vector<ChannelConfig> records;
  for (const std::string_view id : kListedChannels) {
    records.push_back(list_channel(sections ? *sections : json::object(), id));
  }
  log->info("[渠道配置] ✓ 返回 {} 个渠道配置", records.size());
  for (const ChannelConfig& record : records) {
    log->debug("[渠道配置] - {}: enabled={}", record.id, record.enabled);
  }
  return records;
}

std::optional<std::set<std::string>> last_listed_weixin_account_ids() {
  std::lock_guard lock(g_listed_weixin_mutex);
  return g_listed_weixin_ids;
}

}  // namespace channels
