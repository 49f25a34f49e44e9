/*
 * Works out agent folders and ids from openclaw.json. When the configuration names no folder, or
 * its text cannot be expanded, it falls back to folders under the OpenClaw state directory. Paths
 * come back as display text from path_to_display.
 */
#include "store/agent_paths.h"

#include <algorithm>
#include <filesystem>

#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

std::string default_agent_workspace() {
  return path_to_display(fs::path(openclaw_state_dir()) / "workspace");
}

std::string default_agent_dir(std::string_view agent_id) {
  // Joined as text: an id that begins with "/" must not replace the state directory.
  std::string dir = openclaw_state_dir();
  // Adds a slash only when one is missing, e.g. "/s" and "/s/" both give "/s/agents/main/agent".
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  return path_to_display(fs::path(dir + "agents/" + std::string(agent_id) + "/agent"));
}

std::string resolve_agent_workspace(std::string_view workspace) {
  const std::string_view trimmed = trim_white_space(workspace);
  if (trimmed.empty()) {
    return default_agent_workspace();
  }
  std::string slashed(trimmed);
  // Backslashes are changed only for the convention check below; the expansion uses the trimmed
  // text as given.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // OpenClaw's conventional workspace, however written, is the state directory's own.
  if (slashed == "workspace" || slashed.ends_with("/.openclaw/workspace")) {
    return default_agent_workspace();
  }
  if (auto expanded = expand_user_path(trimmed)) {
    return path_to_display(*expanded);
  }
  // Text that cannot be expanded falls back to the default workspace, so this never fails.
  return default_agent_workspace();
}

namespace {

const nlohmann::json* agent_list(const nlohmann::json& document) {
  if (const auto* list = find_json_member(document, {"agents", "list"}); list && list->is_array()) {
    return list;
  }
  return nullptr;
}

/// An entry's id as the agent records read it: its text `id`, else "main".
std::string_view entry_id(const nlohmann::json& entry) {
  if (entry.is_object()) {
    if (auto it = entry.find("id"); it != entry.end() && it->is_string()) {
      return it->get_ref<const std::string&>();
    }
  }
  return "main";
}

}  // namespace

std::vector<std::string> list_agent_ids(const nlohmann::json& document) {
  // "main" is always listed, even without agents.list.
  std::vector<std::string> ids{"main"};
  if (const auto* list = agent_list(document)) {
    for (const auto& entry : *list) {
      ids.emplace_back(entry_id(entry));
    }
  }
  // Sorting comes before unique, which only drops neighbouring repeats.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string resolve_agent_dir(const nlohmann::json& document, std::string_view agent_id) {
  if (const auto* list = agent_list(document)) {
    for (const auto& entry : *list) {
      // An entry without a text id matches "main", through entry_id.
      if (entry_id(entry) != agent_id) {
        continue;
      }
      if (entry.is_object()) {
        if (auto dir = entry.find("agentDir"); dir != entry.end() && dir->is_string()) {
          if (auto expanded = expand_user_path(dir->get_ref<const std::string&>())) {
            return path_to_display(*expanded);
          }
        }
      }
      // Only the first matching entry counts; a later entry with the same id is never read for its
      // agentDir.
      break;
    }
  }
  return default_agent_dir(agent_id);
}

}  // namespace store
