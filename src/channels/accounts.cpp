/*
 * Normalises the `accounts` maps of channel sections and reconciles the `openclaw-weixin` channel
 * with the plugin's index file. Account keys are folded by normalize_account_id and their variants
 * merged. A default account that holds only form placeholders is dropped, and `defaultAccount` is
 * pointed back at an existing account. merge_weixin_accounts runs the sequence: it builds the
 * known set, normalises, drops unknown empty accounts, normalises again, then prunes bindings.
 * Each function returns early when a level is not the expected object or array.
 */
#include "channels/accounts.h"

#include <filesystem>

#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace channels {
using nlohmann::json;

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_blank_text(const json& value) {
  return value.is_string() && store::trim_white_space(value.get_ref<const std::string&>()).empty();
}

/// A member of the default account that a form fills in without the user meaning anything.
bool is_placeholder_member(const std::string& key, const json& value) {
  const auto trimmed = [&value] {
    return store::trim_white_space(value.get_ref<const std::string&>());
  };
  if (key == "dmPolicy") {
    return !value.is_string() || trimmed().empty() ||
           store::equals_ignoring_ascii_case(trimmed(), "pairing");
  }
  if (key == "name") {
    return !value.is_string() || trimmed().empty() || trimmed() == "默认账号";
  }
  // Any `enabled` other than a literal false, including true, null or a string, counts as
  // untouched form state.
  if (key == "enabled") {
    return value != json(false);
  }
  return false;
}

// An account is meaningful when it disables itself, has a non-blank name, or has any other
// non-null member. For example, {"enabled": true, "name": " "} is not meaningful, while {"token":
// ""} is, because an empty string is not null.
bool has_meaningful_field(const json& account) {
  for (const auto& [key, value] : account.items()) {
    if (key == "enabled" ? value == json(false)
        : key == "name"  ? is_non_blank_text(value)
                         : !value.is_null()) {
      return true;
    }
  }
  return false;
}

// A missing or non-string `type` does not disqualify a binding; only a string other than "route"
// does. The match's channel must equal either of the two channel ids.
bool is_weixin_route_binding(const json& binding) {
  if (!binding.is_object()) {
    return false;
  }
  const auto type = binding.find("type");
  if (type != binding.end() && type->is_string() && *type != "route") {
    return false;
  }
  const auto match = binding.find("match");
  if (match == binding.end() || !match->is_object()) {
    return false;
  }
  const auto channel = match->find("channel");
  return channel != match->end() &&
         (*channel == kLegacyWeixinChannelId || *channel == kWeixinChannelId);
}

bool binding_account_known(const json& match, const std::set<std::string>& known) {
  const auto account = match.find("accountId");
  if (account == match.end() || !account->is_string()) {
    return false;
  }
  const std::string& text = account->get_ref<const std::string&>();
  // A wildcard binding survives only while some account is known, so it goes away together with
  // the last account.
  if (store::trim_white_space(text) == "*") {
    return !known.empty();
  }
  const auto id = normalize_account_id(text);
  return id && known.contains(*id);
}

}  // namespace

// Walks the trimmed text byte by byte and marks a dash as pending at each separator. The dash is
// written only before the next kept byte, and only once output exists, so leading and trailing
// runs vanish. For example, "  My Bot!! 2 " gives "my-bot-2", and "!!" gives none.
std::optional<std::string> normalize_account_id(std::string_view text) {
  std::string out;
  bool pending_dash = false;
  for (const char c : store::trim_white_space(text)) {
    if (is_ascii_alnum(c) || c == '_') {
      if (pending_dash && !out.empty()) {
        out += '-';
      }
      pending_dash = false;
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      // Every byte of a non-ASCII character falls here, so the whole run gives one "-".
      pending_dash = true;
    }
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

bool is_non_blank_text(const json& value) {
  return value.is_string() && !store::trim_white_space(value.get_ref<const std::string&>()).empty();
}

std::vector<std::string> read_weixin_account_index() {
  const std::filesystem::path path =
      std::filesystem::path(store::openclaw_state_dir()) / "openclaw-weixin" / "accounts.json";
  std::vector<std::string> ids;
  const auto file = store::read_json_file(path);
  if (!file || !*file || !(*file)->is_array()) {
    return ids;
  }
  for (const json& item : **file) {
    if (!item.is_string()) {
      continue;
    }
    const std::string_view id = store::trim_white_space(item.get_ref<const std::string&>());
    if (!id.empty()) {
      ids.emplace_back(id);
    }
  }
  return ids;
}

json merge_accounts_by_normalized_id(const json& accounts) {
  json result = json::object();
  if (!accounts.is_object()) {
    return result;
  }
  // Keys already equal to their normalised form are merged in the first pass, so their fields win;
  // variant spellings then fill only the gaps. For example, {"bot":{"a":""},"Bot":{"a":"x","b":1}}
  // gives {"bot":{"a":"x","b":1}}, because blank text counts as a gap. Keys with no normalised id
  // are dropped.
  for (const bool clean_pass : {true, false}) {
    for (const auto& [id, value] : accounts.items()) {
      const auto normalized = normalize_account_id(id);
      if (!normalized || (*normalized == id) != clean_pass) {
        continue;
      }
      json& target = result[*normalized];
      if (target.is_null()) {
        target = json::object();
      }
      if (!value.is_object()) {
        continue;
      }
      for (const auto& [field, field_value] : value.items()) {
        const auto have = target.find(field);
        if (have == target.end() || have->is_null() || is_blank_text(*have)) {
          target[field] = field_value;
        }
      }
    }
  }
  return result;
}

void drop_placeholder_default_account(json& channel) {
  if (!channel.is_object()) {
    return;
  }
  const auto accounts = channel.find("accounts");
  if (accounts == channel.end() || !accounts->is_object()) {
    return;
  }
  if (const auto account = accounts->find("default"); account != accounts->end()) {
    // A non-object or empty default is dropped outright. Otherwise every member must pass
    // is_placeholder_member, so {"name":"默认账号","enabled":true} is dropped, while any other key
    // keeps the account.
    bool placeholder = !account->is_object() || account->empty();
    if (!placeholder) {
      placeholder = true;
      for (const auto& [key, value] : account->items()) {
        placeholder = placeholder && is_placeholder_member(key, value);
      }
    }
    if (placeholder) {
      accounts->erase(account);
    }
  }
  if (accounts->empty()) {
    channel.erase(accounts);
  }
}

void normalize_channel_accounts(json& channel) {
  if (!channel.is_object()) {
    return;
  }
  if (const auto accounts = channel.find("accounts"); accounts != channel.end()) {
    if (accounts->is_object()) {
      *accounts = merge_accounts_by_normalized_id(*accounts);
    } else {
      channel.erase(accounts);
    }
  }
  drop_placeholder_default_account(channel);
  // A string `defaultAccount` is rewritten to its normalised id so that it matches the merged
  // keys. A value that normalises to nothing is erased only when blank; a punctuation-only value
  // stays here and is replaced below, since it names no account.
  if (const auto fallback = channel.find("defaultAccount");
      fallback != channel.end() && fallback->is_string()) {
    if (auto id = normalize_account_id(fallback->get_ref<const std::string&>())) {
      *fallback = *id;
    } else if (is_blank_text(*fallback)) {
      channel.erase(fallback);
    }
  }
  const auto accounts = channel.find("accounts");
  if (accounts == channel.end()) {
    channel.erase("defaultAccount");
    return;
  }
  const auto fallback = channel.find("defaultAccount");
  if (fallback != channel.end() && fallback->is_string() && accounts->is_object() &&
      accounts->contains(fallback->get_ref<const std::string&>())) {
    return;
  }
  // The fallback is the first key in the object's iteration order, which for nlohmann::json's
  // sorted map is the smallest id.
  if (accounts->is_object() && !accounts->empty()) {
    channel["defaultAccount"] = accounts->begin().key();
  }
}

void retain_known_or_meaningful_accounts(json& accounts, const std::set<std::string>& known) {
  if (!accounts.is_object()) {
    return;
  }
  for (auto it = accounts.begin(); it != accounts.end();) {
    const auto id = normalize_account_id(it.key());
    const bool keep = id && (known.contains(*id) ||
                             (it.value().is_object() && has_meaningful_field(it.value())));
    it = keep ? std::next(it) : accounts.erase(it);
  }
}

bool retain_channel_accounts(json& channel, const std::set<std::string>& known) {
  const auto accounts = channel.is_object() ? channel.find("accounts") : channel.end();
  if (accounts == channel.end() || !accounts->is_object()) {
    return false;
  }
  retain_known_or_meaningful_accounts(*accounts, known);
  if (accounts->empty()) {
    channel.erase(accounts);
  }
  return true;
}

void prune_weixin_bindings(json& document, const std::set<std::string>& known) {
  if (!document.is_object()) {
    return;
  }
  const auto bindings = document.find("bindings");
  if (bindings == document.end() || !bindings->is_array()) {
    return;
  }
  // Kept bindings are moved into a fresh array instead of being erased in place. Any binding that
  // is not a route to this channel is always kept.
  json kept = json::array();
  for (json& binding : *bindings) {
    if (!is_weixin_route_binding(binding) || binding_account_known(binding["match"], known)) {
      kept.push_back(std::move(binding));
    }
  }
  *bindings = std::move(kept);
}

void merge_weixin_accounts(json& document, const std::vector<std::string>& extra_ids) {
  std::set<std::string> known;
  for (const std::string& id : read_weixin_account_index()) {
    known.insert(id);
  }
  known.insert(extra_ids.begin(), extra_ids.end());
  if (json* sections = document.is_object() && document.contains("channels")
                           ? &document["channels"]
                           : nullptr;
      sections && sections->is_object()) {
    auto channel = sections->find(kWeixinChannelId);
    if (channel == sections->end()) {
      channel = sections->find(kLegacyWeixinChannelId);
    }
    if (channel != sections->end()) {
      // The first pass merges variant keys, so retention tests normalised ids. The second pass
      // repairs `defaultAccount`, which may name an account that was just removed.
      normalize_channel_accounts(*channel);
      if (retain_channel_accounts(*channel, known)) {
        normalize_channel_accounts(*channel);
      }
    }
  }
  prune_weixin_bindings(document, known);
}

}  // namespace channels
