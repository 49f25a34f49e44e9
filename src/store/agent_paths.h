#pragma once
// Where each agent keeps its files: the workspace and the agent folder, as display text.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {

/// {state}/workspace.
std::string default_agent_workspace();

/// {state}/agents/<id>/agent.
std::string default_agent_dir(std::string_view agent_id);

/// The absolute workspace folder for a configured workspace text. Blank text, "workspace"
/// and any path ending in "/.openclaw/workspace" (either slash) mean the default workspace;
/// otherwise the text is expanded like a typed path. Never fails.
std::string resolve_agent_workspace(std::string_view workspace);

/// The agent folder of an agent id: the `agentDir` of its first entry in agents.list when
/// set and expandable, else the default agent folder.
std::string resolve_agent_dir(const nlohmann::json& document, std::string_view agent_id);

/// The ids of agents.list (an entry without a text id is "main") with "main" added, in byte
/// order without repeats; never empty. A list that is not an array holds no agents.
std::vector<std::string> list_agent_ids(const nlohmann::json& document);

}  // namespace store
