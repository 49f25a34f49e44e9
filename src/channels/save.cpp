/*
 * Applies one channel's edit to openclaw.json and saves it, or clears the channel. The read,
 * change and write happen under the config write lock. The environment file's test-target keys are
 * removed only after the write succeeds, and the gateway is refreshed last. For WeChat, a plan
 * made before the lock from the account index and the last listing decides which accounts' state
 * files are deleted after the save. Saving also folds the legacy WeChat section and registrations
 * into the current id. Multi-account channels have their top-level credentials moved into an
 * account.
 */
#include "channels/save.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "base/lower_case.h"
#include "channels/accounts.h"
#include "channels/listing.h"
#include "config/save_pipeline.h"
#include "gateway/refresh.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/env_file.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace channels {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Shared by save and clear when refreshing the gateway.
constexpr std::string_view kRefreshLabel = "渠道配置";

struct CredentialKeys {
  std::string_view channel;
  std::vector<std::string_view> keys;
};

// Top-level members of a multi-account channel that belong to an account.
const std::vector<CredentialKeys>& credential_keys() {
  // Channels without a row keep their credentials at the top level.
  static const std::vector<CredentialKeys> table = {
      {"feishu",
       {"appId", "appSecret", "connectionMode", "domain", "verificationToken", "encryptKey",
        "webhookPath"}},
      {"imessage", {"cliPath", "dbPath", "remoteHost", "service", "region"}},
      {"telegram", {"botToken"}},
      {"whatsapp", {"authDir"}},
      {"slack", {"mode", "botToken", "appToken", "signingSecret"}},
      {"discord", {"token"}},
  };
  return table;
}

std::string upper_case(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  // Uppercases by Unicode rules on UTF-8. An ICU error returns the text unchanged.
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, err);
  return U_SUCCESS(err) ? out : std::string(text);
}

void erase_texts(json& list, std::string_view text) {
  // Removes every element equal to `text`; other values, strings or not, stay.
  list.erase(std::remove(list.begin(), list.end(), json(text)), list.end());
}

/// Top-level credentials go into an account. Once accounts exist, the values this save brings
/// at the top level are folded into the default account (the edit is never dropped); leftovers
/// stored there before are removed.
Status move_credentials_into_account(json& section, const json& edit, const std::string& channel,
                                     const std::vector<std::string_view>& keys) {
  const auto fallback = section.find("defaultAccount");
  // A blank or non-text defaultAccount counts as absent, and then the id is "default".
  const bool has_default = fallback != section.end() && is_non_blank_text(*fallback);
  const std::string default_id =
      has_default ? std::string(store::trim_white_space(fallback->get_ref<const std::string&>()))
                  : "default";
  const auto accounts = section.find("accounts");
  if (accounts != section.end() && accounts->is_object() && !accounts->empty()) {
    const std::string target = has_default ? default_id : accounts->begin().key();
    json folded = json::object();
    for (const std::string_view key : keys) {
      // Only the values this edit brings are folded; null ones are removed anyway by the loop
      // below.
      if (const auto value = edit.find(key); value != edit.end() && !value->is_null()) {
        folded[std::string(key)] = *value;
      }
    }
    if (!folded.empty()) {
      // A missing target account is created by operator[] as null and made an object.
      json& account = (*accounts)[target];
      if (account.is_null()) {
        account = json::object();
      }
      // A non-object account fails the whole save rather than lose the edit.
      if (!account.is_object()) {
        return fail(fmt::format("渠道 {} 的默认账号 {} 格式无效，无法并入顶层配置", channel, target));
      }
      account.update(folded);
    }
    // Erased even when nothing was folded, so credentials left at the top by an earlier save go
    // too.
    for (const std::string_view key : keys) {
      section.erase(std::string(key));
    }
    if (!has_default) {
      section["defaultAccount"] = target;
    }
    return {};
  }
  // With no usable accounts, the top-level non-null values become the only account, under
  // default_id. Null members are simply dropped.
  json moved = json::object();
  for (const std::string_view key : keys) {
    const auto member = section.find(key);
    if (member == section.end()) {
      continue;
    }
    if (!member->is_null()) {
      moved[std::string(key)] = *member;
    }
    section.erase(member);
  }
  // If nothing was moved, neither accounts nor defaultAccount is written.
  if (!moved.empty()) {
    section["accounts"] = json{{default_id, std::move(moved)}};
    section["defaultAccount"] = default_id;
  }
  return {};
}

void turn_on_visible_replies(json& document) {
  const json::json_pointer pointer("/messages/groupChat/visibleReplies");
  // A non-blank value the user set is kept. Otherwise any non-object on the path is replaced, and
  // the value becomes "automatic".
  if (document.contains(pointer) && is_non_blank_text(document[pointer])) {
    return;
  }
  json& messages = document["messages"];
  if (!messages.is_object()) {
    messages = json::object();
  }
  json& group_chat = messages["groupChat"];
  if (!group_chat.is_object()) {
    group_chat = json::object();
  }
  group_chat["visibleReplies"] = "automatic";
}

void remove_env_keys(const std::string& id) {
  const std::string path = store::openclaw_env_file_path();
  // Each of the three keys is removed separately; failures are ignored.
  for (const std::string& key : channel_env_keys(id)) {
    (void)store::remove_env_file_value(path, key);
  }
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  // The error_code overload keeps a missing file or failed removal from throwing.
  fs::remove(path, ec);
}

/// Deletes the plugin's files of the removed accounts and drops them from the index, which is
/// read again here so that an account bound meanwhile stays. Failures are ignored.
void clean_up_weixin_state(const std::vector<std::string>& removed) {
  const fs::path state = store::openclaw_state_dir();
  const fs::path index_path = state / "openclaw-weixin" / "accounts.json";
  json remaining = json::array();
  // The index is re-read here, after the save, so an account bound in the meantime is kept.
  for (const std::string& id : read_weixin_account_index()) {
    if (std::find(removed.begin(), removed.end(), id) == removed.end()) {
      remaining.push_back(id);
    }
  }
  // An empty index is deleted rather than written as [].
  if (remaining.empty()) {
    remove_file(index_path);
  } else {
    (void)store::write_json_file_pretty(index_path, remaining);
  }
  for (const std::string& id : removed) {
    // Ids containing NUL are skipped for both kinds of files.
    if (id.find('\0') != std::string::npos) {
      continue;
    }
    // Only a bare file name other than ".." becomes part of a path, so the files removed stay
    // inside the accounts folder.
    if (store::is_bare_file_name(id) && id != "..") {
      const fs::path folder = state / "openclaw-weixin" / "accounts";
      for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"}) {
        remove_file(folder / (id + suffix));
      }
    }
    // The credentials file uses the sanitised key; an empty key means there is no such file.
    if (const std::string key = weixin_credentials_file_key(id); !key.empty()) {
      remove_file(state / "credentials" / fmt::format("openclaw-weixin-{}-allowFrom.json", key));
    }
  }
}

}  // namespace

std::vector<std::string> channel_env_keys(std::string_view id) {
  const std::string upper = upper_case(id);
  // Example: "dingtalk" gives OPENCLAW_DINGTALK_USERID, OPENCLAW_DINGTALK_TESTCHATID and
  // OPENCLAW_DINGTALK_TESTCHANNELID.
  return {fmt::format("OPENCLAW_{}_USERID", upper), fmt::format("OPENCLAW_{}_TESTCHATID", upper),
          fmt::format("OPENCLAW_{}_TESTCHANNELID", upper)};
}

std::string weixin_credentials_file_key(std::string_view account_id) {
  std::string safe;
  for (const char c : lower_case::to_lower(store::trim_white_space(account_id))) {
    safe += std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos ? c : '_';
  }
  // Each ".." becomes one "_", and the search resumes one past it. "a...b" gives "a_.b", and
  // "...." gives "_.." and then "__".
  for (std::size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at + 1)) {
    safe.replace(at, 2, "_");
  }
  // Empty, a lone "_" or text holding NUL gives no key.
  if (safe.empty() || safe == "_" || safe.find('\0') != std::string::npos) {
    return {};
  }
  return safe;
}

WeixinSavePlan plan_weixin_save(json& config, const std::vector<std::string>& index,
                                const std::optional<std::set<std::string>>& listed) {
  WeixinSavePlan plan;
  // Recorded before normalising, which may change whether these keys are present.
  plan.had_accounts = config.contains("accounts");
  plan.had_default_account = config.contains("defaultAccount");
  normalize_channel_accounts(config);
  const std::set<std::string> known(index.begin(), index.end());
  // The accounts are read below only after the config is normalised and given the index ids as the
  // known set.
  retain_channel_accounts(config, known);
  const json no_accounts = json::object();
  const json& kept = config.contains("accounts") && config["accounts"].is_object()
                         ? config["accounts"]
                         : no_accounts;
  // Example: index {a, b, c}, listed {a, b}, kept {a}. This gives removed {b}; c was never shown,
  // so it stays. An id repeated in the index is added once.
  for (const std::string& id : index) {
    const bool shown = listed && listed->contains(id);
    if (shown && !kept.contains(id) &&
        std::find(plan.removed.begin(), plan.removed.end(), id) == plan.removed.end()) {
      plan.removed.push_back(id);
    }
  }
  return plan;
}

Status apply_channel_save(json& document, const std::string& id, const json& config,
                          const WeixinSavePlan* plan) {
  if (!document.is_object()) {
    return fail("openclaw.json 配置格式无效");
  }
  // A failure in any of these three returns before the section is touched.
  json& sections = *TRY(store::object_member(document, "channels", "channels"));
  json& plugins = *TRY(store::object_member(document, "plugins", "plugins"));
  // An absent allow list starts empty. An existing non-array is left alone and skipped below.
  if (!plugins.contains("allow")) {
    plugins["allow"] = json::array();
  }
  json& entries = *TRY(store::object_member(plugins, "entries", "plugins.entries"));
  // Every save turns visible group replies on unless a value is already set.
  turn_on_visible_replies(document);

  json section = json::object();
  auto stored = sections.find(id);
  // A WeChat save with no current section starts from the legacy one, so its settings carry over.
  if (plan && stored == sections.end()) {
    stored = sections.find(kLegacyWeixinChannelId);
  }
  // A non-object stored section is replaced by an empty one.
  if (stored != sections.end() && stored->is_object()) {
    section = *stored;
  }
  section["enabled"] = true;
  if (plan) {
    // If planning dropped accounts or defaultAccount from the edit, the stored ones are erased, so
    // the merge below cannot bring them back.
    if (plan->had_accounts && !config.contains("accounts")) {
      section.erase("accounts");
    }
    if (plan->had_default_account && !config.contains("defaultAccount")) {
      section.erase("defaultAccount");
    }
  }
  // A shallow merge: a null member deletes the key, and any other value replaces it whole.
  for (const auto& [key, value] : config.items()) {
    if (value.is_null()) {
      section.erase(key);
    } else {
      section[key] = value;
    }
  }
  // These two keys are removed from the DingTalk section even when the edit brings them.
  if (id == "dingtalk") {
    section.erase("appKey");
    section.erase("appSecret");
  }
  for (const CredentialKeys& row : credential_keys()) {
    if (row.channel == id) {
      TRY(move_credentials_into_account(section, config, id, row.keys));
    }
  }
  // Normalised again after the merge, since stored and edited accounts now meet.
  if (plan) {
    normalize_channel_accounts(section);
  }
  sections[id] = section;

  // The legacy section goes. Route bindings are then pruned to the normalised ids of the accounts
  // that remain.
  if (plan) {
    sections.erase(std::string(kLegacyWeixinChannelId));
    std::set<std::string> known;
    if (const auto accounts = section.find("accounts");
        accounts != section.end() && accounts->is_object()) {
      for (const auto& [account, value] : accounts->items()) {
        if (auto normalized = normalize_account_id(account)) {
          known.insert(*normalized);
        }
      }
    }
    prune_weixin_bindings(document, known);
  }
  if (json& allow = plugins["allow"]; allow.is_array()) {
    // Added once; a repeated save does not duplicate the id.
    if (std::find(allow.begin(), allow.end(), json(id)) == allow.end()) {
      allow.push_back(id);
    }
    if (plan) {
      erase_texts(allow, kLegacyWeixinChannelId);
    }
  }
  // The entry is replaced whole, which drops any other members it had.
  entries[id] = json{{"enabled", true}};
  if (plan) {
    entries.erase(std::string(kLegacyWeixinChannelId));
  }
  return {};
}

void apply_channel_clear(json& document, const std::string& id) {
  auto log = logs::get(logs::kConfig);
  const bool weixin = id == kWeixinChannelId;
  // A malformed document is left as it is; the caller reports it.
  if (!document.is_object()) {
    return;
  }
  if (const auto sections = document.find("channels");
      sections != document.end() && sections->is_object()) {
    sections->erase(id);
    if (weixin) {
      sections->erase(std::string(kLegacyWeixinChannelId));
    }
    // Logged whether or not the channel was present.
    log->info("[清空渠道配置] 已从 channels 中删除: {}", id);
  }
  if (weixin) {
    // The empty set prunes every WeChat route binding.
    prune_weixin_bindings(document, {});
  }
  const auto plugins = document.find("plugins");
  // Without a plugins object there is no allow list or entries to clean.
  if (plugins == document.end() || !plugins->is_object()) {
    return;
  }
  if (const auto allow = plugins->find("allow"); allow != plugins->end() && allow->is_array()) {
    erase_texts(*allow, id);
    if (weixin) {
      erase_texts(*allow, kLegacyWeixinChannelId);
    }
    log->info("[清空渠道配置] 已从 plugins.allow 中删除: {}", id);
  }
  if (const auto entries = plugins->find("entries");
      entries != plugins->end() && entries->is_object()) {
    entries->erase(id);
    if (weixin) {
      entries->erase(std::string(kLegacyWeixinChannelId));
    }
    log->info("[清空渠道配置] 已从 plugins.entries 中删除: {}", id);
  }
}

Result<std::string> save_channel_config(const ChannelConfig& channel) {
  auto log = logs::get(logs::kConfig);
  const std::string& id = channel.id;
  // A copy, because the WeChat plan normalises it.
  json config = channel.config;
  std::optional<WeixinSavePlan> plan;
  if (id == kWeixinChannelId) {
    // Worked out before the lock. The index and the last listing come from files and memory, not
    // from the document.
    plan = plan_weixin_save(config, read_weixin_account_index(), last_listed_weixin_account_ids());
  }
  log->info("[保存渠道配置] 保存渠道配置: {} ({})", id, channel.channel_type);
  log->debug("[保存渠道配置] 环境文件路径: {}", store::openclaw_env_file_path());
  gateway::GatewayLogMark before_write;
  {
    // Held over the read, change and write, and released at the end of the block, before cleanup
    // and refresh.
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    TRY(apply_channel_save(document, id, config, plan ? &*plan : nullptr));
    // Taken right before the write and passed to the refresh as the point before this save.
    before_write = gateway::mark_gateway_logs();
    TRY(config::save_openclaw_config(document));
    // Only now: a failed save must not lose the test targets the listing still offers.
    remove_env_keys(id);
  }
  // Reached only if the write succeeded, so a failed save deletes no account files.
  if (plan && !plan->removed.empty()) {
    clean_up_weixin_state(plan->removed);
  }
  // A failed refresh fails the call even though the config is already saved.
  TRY(gateway::refresh_gateway_after_config_save(kRefreshLabel, before_write));
  log->info("[保存渠道配置] ✓ {} 配置保存成功", channel.channel_type);
  return fmt::format("{} 配置已保存", channel.channel_type);
}

Result<std::string> clear_channel_config(const std::string& id) {
  auto log = logs::get(logs::kConfig);
  log->info("[清空渠道配置] 清空渠道配置: {}", id);
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    // Checked here because apply_channel_clear silently skips a non-object document.
    if (!document.is_object()) {
      return fail("openclaw.json 配置格式无效");
    }
    apply_channel_clear(document, id);
    before_write = gateway::mark_gateway_logs();
    TRY(config::save_openclaw_config(document));
    // As in the save, the test targets go only after the write succeeded.
    remove_env_keys(id);
  }
  TRY(gateway::refresh_gateway_after_config_save(kRefreshLabel, before_write));
  log->info("[清空渠道配置] ✓ {} 配置已清空", id);
  return fmt::format("{} 配置已清空", id);
}

}  // namespace channels
