/*
 * Writes agent records back into the config document. build_agent_entry lays a record over its old
 * entry, and merge_agent_bindings rebuilds the top-level route list around the record's routes.
 * save_agent, set_default_agent and delete_agent each follow the same order: take ConfigWriteLock,
 * read the document, make the agents section writable, add a main agent if needed, edit, take a
 * gateway log mark, then write. The lock is released before the refresh callback receives that
 * mark. A save also creates the agent's folders and, for a new agent, copies auth profiles from an
 * existing one.
 */
#include "agents/agent_save.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "config/save_pipeline.h"
#include "models/auth_profiles.h"
#include "store/agent_paths.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/paths.h"
#include "store/text.h"

namespace agents {
using nlohmann::json;

namespace {

// Absent and whitespace-only text count alike, so a theme of "  " is erased rather than stored.
bool is_blank(const std::optional<std::string>& text) {
  return !text || store::trim_white_space(*text).empty();
}

using store::text_member;

/// The member `key` of `entry` as an object to edit; anything else there is replaced.
json& object_section(json& entry, const char* key) {
  // operator[] inserts null for a missing key, and that null is then replaced by {} like any other
  // non-object, such as a string.
  json& section = entry[key];
  if (!section.is_object()) {
    section = json::object();
  }
  return section;
}

// The value is taken even when unused, so callers pass a filler such as "" for an absent option;
// erasing a key that is not there changes nothing.
void set_or_erase(json& object, const char* key, bool keep, json value) {
  if (keep) {
    object[key] = std::move(value);
  } else {
    object.erase(key);
  }
}

// Only an empty object goes; an empty array or a scalar under the key stays.
void drop_if_empty(json& entry, const char* key) {
  if (auto it = entry.find(key); it != entry.end() && it->is_object() && it->empty()) {
    entry.erase(it);
  }
}

/// A section the record writes only some members of: a list member set when not empty.
void set_list_section(json& entry, const char* section, const char* key,
                      const std::vector<std::string>& list) {
  // For example, groupChat {mentionPatterns: [...], x: 1} saved with an empty list keeps {x: 1};
  // without x the whole section is removed.
  json& object = object_section(entry, section);
  set_or_erase(object, key, !list.empty(), json(list));
  drop_if_empty(entry, section);
}

/// An id must name exactly one folder under {state}/agents.
bool is_folder_name(std::string_view id) {
  // "." and ".." are refused here because they would name the agents folder itself or its parent.
  return !id.empty() && id != "." && id != ".." && store::is_bare_file_name(id);
}

/// Copies the first other agent's auth profiles (in id order) to the new agent; whether one
/// was copied.
Result<bool> copy_auth_profiles(const json& document, std::string_view agent_id) {
  // The first other agent, in list_agent_ids order, whose profile file exists is the only source
  // tried.
  for (const auto& other : store::list_agent_ids(document)) {
    if (other == agent_id) {
      continue;
    }
    const auto source = models::auth_profiles_path(document, other);
    if (!store::path_exists(source)) {
      continue;
    }
    const auto value = TRY(store::read_secret_json_file(source));
    // A file that reads as no value ends the search: no later agent is tried and nothing is
    // copied.
    if (!value) {
      return false;
    }
    TRY(store::write_json_file_pretty(models::auth_profiles_path(document, agent_id),
                                      models::normalize_auth_profile_store(value)));
    return true;
  }
  return false;
}

}  // namespace

// Examples: (" Telegram ", none) gives "telegram::__default__", and ("Slack", "Team1 ") gives
// "slack::team1".
std::optional<std::string> agent_binding_key(std::string_view channel,
                                             std::optional<std::string_view> account_id) {
  const auto trimmed_channel = store::trim_white_space(channel);
  if (trimmed_channel.empty()) {
    return std::nullopt;
  }
  // A blank account and a missing one give the same key, so {accountId: ""} and no accountId count
  // as one route.
  std::string_view account = account_id ? store::trim_white_space(*account_id) : std::string_view();
  if (account.empty()) {
    account = "__default__";
  }
  return store::lower_ascii(trimmed_channel) + "::" + store::lower_ascii(account);
}

bool keep_unaffected_binding(std::string_view agent_id, const std::set<std::string>& claimed,
                             const json& element) {
  if (!element.is_object()) {
    return true;
  }
  const bool own = text_member(element, "agentId") == agent_id;
  if (auto type = element.find("type"); type != element.end() && type->is_string() && *type != "route") {
    return true;
  }
  auto match = element.find("match");
  if (match == element.end() || !match->is_object()) {
    return true;
  }
  const auto channel = text_member(*match, "channel");
  if (!channel) {
    return true;
  }
  const auto account = text_member(*match, "accountId");
  const auto key = agent_binding_key(*channel, account ? std::optional<std::string_view>(*account)
                                                       : std::nullopt);
  if (!key) {
    return true;
  }
  // The agent's own keyed routes always go, since merge_agent_bindings re-adds them from the
  // record. Another agent's route goes only when the record claims its key. Example: "a" claims
  // telegram::__default__, so {agentId: "b", match: {channel: "TELEGRAM"}} is dropped, and a route
  // keeps one agent.
  return !own && !claimed.contains(*key);
}

json build_agent_entry(const AgentConfig& agent, const json* old) {
  // Copying the old entry keeps members the record does not know about.
  json entry = old != nullptr && old->is_object() ? *old : json::object();
  entry["id"] = agent.id;
  entry["workspace"] = store::resolve_agent_workspace(agent.workspace);
  // default is only ever written as true; false removes the member.
  set_or_erase(entry, "default", agent.is_default, true);

  json& identity = object_section(entry, "identity");
  identity["name"] = agent.name;
  identity["emoji"] = agent.emoji;
  set_or_erase(identity, "theme", !is_blank(agent.theme), agent.theme.value_or(""));

  std::optional<std::string> agent_dir;
  // agentDir is kept only when expansion succeeds, so a non-blank path that cannot be expanded
  // removes the member.
  if (!is_blank(agent.agent_dir)) {
    if (auto expanded = store::expand_user_path(*agent.agent_dir)) {
      agent_dir = store::path_to_display(*expanded);
    }
  }
  set_or_erase(entry, "agentDir", agent_dir.has_value(), agent_dir.value_or(""));
  // A model object (primary with fallbacks) becomes the plain reference the page edits.
  set_or_erase(entry, "model", !is_blank(agent.model), agent.model.value_or(""));

  json& sandbox = object_section(entry, "sandbox");
  // Mode "off" is never written, and with no other sandbox members the section is dropped.
  set_or_erase(sandbox, "mode", agent.sandbox_mode != "off", agent.sandbox_mode);
  drop_if_empty(entry, "sandbox");

  json& tools = object_section(entry, "tools");
  set_or_erase(tools, "profile", !is_blank(agent.tools_profile), agent.tools_profile.value_or(""));
  set_or_erase(tools, "allow", !agent.tools_allow.empty(), json(agent.tools_allow));
  set_or_erase(tools, "deny", !agent.tools_deny.empty(), json(agent.tools_deny));
  // A profile that is present but blank still writes `tools`, if only as {}.
  if (!agent.tools_profile) {
    drop_if_empty(entry, "tools");
  }

  set_list_section(entry, "groupChat", "mentionPatterns", agent.mention_patterns);
  set_list_section(entry, "subagents", "allowAgents", agent.subagent_allow);
  return entry;
}

json merge_agent_bindings(const AgentConfig& agent, const json& bindings) {
  // Keys are collected from every binding of the record before filtering, so the removals see all
  // claims at once.
  std::set<std::string> claimed;
  for (const auto& binding : agent.bindings) {
    if (auto key = agent_binding_key(binding.channel, binding.account_id)) {
      claimed.insert(std::move(*key));
    }
  }
  json out = json::array();
  for (const auto& element : bindings) {
    if (keep_unaffected_binding(agent.id, claimed, element)) {
      out.push_back(element);
    }
  }
  // Routes with the same key are written once, from the first one. ("Slack", none) and ("slack", "
  // ") give one element, with channel "Slack".
  std::set<std::string> written;
  for (const auto& binding : agent.bindings) {
    auto key = agent_binding_key(binding.channel, binding.account_id);
    if (!key || !written.insert(*key).second) {
      continue;
    }
    // The channel is stored as given, untrimmed; only the key is normalised.
    json match = {{"channel", binding.channel}};
    if (!is_blank(binding.account_id)) {
      match["accountId"] = *binding.account_id;
    }
    out.push_back({{"agentId", agent.id}, {"match", std::move(match)}});
  }
  return out;
}

Result<std::string> save_agent(const AgentConfig& agent, const models::RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[Agent 管理] 保存 Agent: {} ({})", agent.id, agent.name);
  const std::string name = agent.name;
  // The id is checked before the lock is taken, so an invalid id never reads or writes the config.
  if (!is_folder_name(agent.id)) {
    return fail(fmt::format("Agent ID 无效: {}", agent.id));
  }
  bool created = false;
  bool copied = false;
  gateway::GatewayLogMark before_write;
  {
    // The lock lives until the closing brace, so the refresh below runs after it is released.
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    json* section = TRY(writable_agents_section(document));
    // A list or route table of another type would drop the save silently: refuse it instead.
    if (!(*section)["list"].is_array()) {
      return fail("agents 配置格式无效");
    }
    // A missing bindings member becomes [] so the merge below always has an array.
    if (document["bindings"].is_null()) {
      document["bindings"] = json::array();
    } else if (!document["bindings"].is_array()) {
      return fail("bindings 配置格式无效");
    }
    // Adding main first means saving "main" finds and replaces that entry instead of appending a
    // second one.
    ensure_main_agent(document);

    json& list = document["agents"]["list"];
    // Only the first entry with this id is replaced.
    auto old = std::find_if(list.begin(), list.end(), [&](const json& entry) {
      return text_member(entry, "id") == agent.id;
    });
    if (old != list.end()) {
      *old = build_agent_entry(agent, &*old);
    } else {
      list.push_back(build_agent_entry(agent, nullptr));
      created = true;
    }
    document["bindings"] = merge_agent_bindings(agent, document["bindings"]);

    // The mark is taken right before the write and handed to refresh, so it comes before anything
    // that follows the new file.
    before_write = gateway::mark_gateway_logs();
    TRY(store::write_openclaw_config(document));
    // Folders are made after the config write and still under the lock; ensure_agent_dirs only
    // logs failures, so they do not fail the save.
    ensure_agent_dirs(agent);
    if (created) {
      copied = TRY(copy_auth_profiles(document, agent.id));
    }
  }
  log->info("[Agent 管理] ✓ Agent {} 已保存 (created={}, copied_auth_profiles={})", agent.id,
            created, copied);
  // A failing refresh fails the command even though the config is already written.
  TRY(refresh(kAgentRefreshLabel, before_write));
  return fmt::format("Agent {} 已保存", name);
}

Result<std::string> set_default_agent(std::string_view agent_id,
                                      const models::RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[Agent 管理] 设置默认 Agent: {}", agent_id);
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    TRY(writable_agents_section(document));
    ensure_main_agent(document);
    // The existence check runs on the list after ensure_main_agent, so "main" always passes.
    const auto records = load_agent_list(document);
    if (std::none_of(records.begin(), records.end(),
                     [&](const AgentConfig& a) { return a.id == agent_id; })) {
      return fail(fmt::format("Agent {} 不存在", agent_id));
    }
    if (json& list = document["agents"]["list"]; list.is_array()) {
      // Every matching object entry gets default, and every other one loses it; non-object entries
      // are left untouched.
      for (auto& entry : list) {
        if (!entry.is_object()) {
          continue;
        }
        if (text_member(entry, "id") == agent_id) {
          entry["default"] = true;
        } else {
          entry.erase("default");
        }
      }
    }
    before_write = gateway::mark_gateway_logs();
    TRY(config::save_openclaw_config(document));
  }
  log->info("[Agent 管理] ✓ 默认 Agent 已设为 {}", agent_id);
  TRY(refresh(kAgentRefreshLabel, before_write));
  return fmt::format("默认 Agent 已设为 {}", agent_id);
}

Result<std::string> delete_agent(std::string_view agent_id, const models::RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[Agent 管理] 删除 Agent: {}", agent_id);
  // main is refused before any lock or read.
  if (agent_id == kMainAgentId) {
    return fail("无法删除主智能体");
  }
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    TRY(writable_agents_section(document));
    ensure_main_agent(document);
    // Builds a predicate that checks whether an element's member `key` equals the id; non-objects
    // never match.
    auto owned_by = [&](const char* key) {
      return [&, key](const json& element) {
        return element.is_object() && text_member(element, key) == agent_id;
      };
    };
    if (json& list = document["agents"]["list"]; list.is_array()) {
      // Removes all entries with the id, duplicates included.
      list.erase(std::remove_if(list.begin(), list.end(), owned_by("id")), list.end());
    }
    if (auto bindings = document.find("bindings"); bindings != document.end() && bindings->is_array()) {
      // Only bindings whose agentId is this id go; elements without agentId stay.
      bindings->erase(std::remove_if(bindings->begin(), bindings->end(), owned_by("agentId")),
                      bindings->end());
    }
    before_write = gateway::mark_gateway_logs();
    TRY(config::save_openclaw_config(document));
  }
  log->info("[Agent 管理] ✓ Agent {} 已删除", agent_id);
  TRY(refresh(kAgentRefreshLabel, before_write));
  return fmt::format("Agent {} 已删除", agent_id);
}

}  // namespace agents
