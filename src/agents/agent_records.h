#pragma once
// OpenClaw's agents (agents.list with the top-level bindings) as the records the interface
// edits, the main-agent rule and each agent's folders. The readers are lenient: any JSON gives
// records, and the list always holds a main agent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace agents {

inline constexpr std::string_view kMainAgentId = "main";

/// One route of an agent: a channel and an account (none: the channel's default account).
struct AgentBinding {
  std::string channel;
  std::optional<std::string> account_id;
};

/// One agent as the interface shows and edits it.
struct AgentConfig {
  std::string id;
  std::string name;
  std::string emoji;
  std::optional<std::string> theme;
  std::string workspace;
  std::optional<std::string> agent_dir;
  std::optional<std::string> model;
  bool is_default = false;
  std::string sandbox_mode;
  std::optional<std::string> tools_profile;
  std::vector<std::string> tools_allow;
  std::vector<std::string> tools_deny;
  std::vector<AgentBinding> bindings;
  std::vector<std::string> mention_patterns;
  std::vector<std::string> subagent_allow;
};

/// The record as JSON, keys in declared order, absent options as null.
nlohmann::ordered_json to_ordered_json(const AgentConfig& agent);

/// Checks a record sent by the interface: every required key present with its type, options
/// missing, null or of their type; unknown keys ignored. Empty when valid, else the first error.
std::string check_agent_config(const nlohmann::json& value);

/// A value check_agent_config accepts, as a record.
AgentConfig decode_agent_config(const nlohmann::json& value);

/// The routes of `agent_id` among the top-level bindings (null or a non-array: none).
std::vector<AgentBinding> collect_agent_bindings(const nlohmann::json* bindings,
                                                 std::string_view agent_id);

/// One element of agents.list read with defaults for whatever is missing or mistyped.
AgentConfig read_agent_entry(const nlohmann::json& entry, const nlohmann::json* bindings);

/// The agents of the document in file order, a main agent put first when none is listed, and
/// the first "main" made default when no entry is. Never changes the document.
std::vector<AgentConfig> load_agent_list(const nlohmann::json& document);

/// The entry a missing main agent is created with (no `default` member).
nlohmann::json main_agent_entry(const nlohmann::json& document);

/// The document's agents section made writable: the root and `agents` must be objects
/// ("agents 配置格式无效" otherwise, nothing changed); a missing `agents` becomes
/// {defaults: {}, list: []} and a missing list [].
Result<nlohmann::json*> writable_agents_section(nlohmann::json& document);

/// Makes the document hold a main agent, and a default one. Call after writable_agents_section.
void ensure_main_agent(nlohmann::json& document);

/// The workspace folder of an agent id; the default workspace for an unknown id.
std::string agent_workspace_by_id(const nlohmann::json& document, std::string_view agent_id);

/// {state}/agents/<id>/sessions.
std::string agent_sessions_dir(std::string_view agent_id);

/// Creates the agent's workspace, agent folder and sessions folder; a folder that cannot be
/// made is logged as a warning and the next one is tried.
void ensure_agent_dirs(const AgentConfig& agent);

/// The get_agents_list command: the records, after creating each agent's folders.
Result<std::vector<AgentConfig>> get_agents_list();

}  // namespace agents
