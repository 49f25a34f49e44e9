#pragma once
// The three writers of agents.list and bindings: save one agent with its routes, move the
// default flag, delete an agent with its routes. Each holds CONFIG_WRITE_LOCK from the read to
// the write and asks for the gateway refresh "代理配置" after releasing it.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agents/agent_records.h"
#include "base/result.h"
#include "models/provider_save.h"

namespace agents {

/// The label of the gateway refresh after an agent change.
inline constexpr std::string_view kAgentRefreshLabel = "代理配置";

/// "{channel}::{account}", both trimmed and ASCII-lowered, a blank account as "__default__";
/// none for a blank channel.
std::optional<std::string> agent_binding_key(std::string_view channel,
                                             std::optional<std::string_view> account_id);

/// Whether one element of bindings survives saving `agent_id` with the routes `claimed`:
/// anything that is not a keyed route stays; the agent's own routes go, and so do other
/// agents' routes it claims.
bool keep_unaffected_binding(std::string_view agent_id, const std::set<std::string>& claimed,
                             const nlohmann::json& element);

/// The stored entry for the record. Starts from `old` (the entry being replaced, or null): each
/// member the record carries is set or removed, and every other member stays, also inside
/// identity, sandbox, tools, groupChat and subagents; an object left empty is dropped.
nlohmann::json build_agent_entry(const AgentConfig& agent, const nlohmann::json* old);

/// The bindings after saving the record: unaffected elements in order, then one route element
/// per distinct key of the record's bindings.
nlohmann::json merge_agent_bindings(const AgentConfig& agent, const nlohmann::json& bindings);

/// The save_agent command: "Agent {} 已保存" (the name).
Result<std::string> save_agent(const AgentConfig& agent,
                               const models::RefreshGateway& refresh = models::default_refresh());

/// The set_default_agent command: "默认 Agent 已设为 {}".
Result<std::string> set_default_agent(std::string_view agent_id,
                                      const models::RefreshGateway& refresh = models::default_refresh());

/// The delete_agent command: "Agent {} 已删除". The agent's folders stay on disk.
Result<std::string> delete_agent(std::string_view agent_id,
                                 const models::RefreshGateway& refresh = models::default_refresh());

}  // namespace agents
