#include "store/agent_paths.h"

#include <algorithm>
#include <filesystem>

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
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // OpenClaw's conventional workspace, however written, is the state directory's own.
  if (slashed == "workspace" || slashed.ends_with("/.openclaw/workspace")) {
    return default_agent_workspace();
  }
  if (auto expanded = expand_user_path(trimmed)) {
    return path_to_display(*expanded);
  }
  return default_agent_workspace();
}

std::string resolve_agent_dir(const nlohmann::json& document, std::string_view agent_id) {
  const nlohmann::json* list = nullptr;
  if (document.is_object()) {
    auto agents = document.find("agents");
    if (agents != document.end() && agents->is_object()) {
      auto found = agents->find("list");
      if (found != agents->end() && found->is_array()) {
        list = &*found;
      }
    }
  }
  if (list != nullptr) {
    for (const auto& entry : *list) {
      // An entry without a text id (or not an object at all) reads as "main".
      std::string_view id = "main";
      if (entry.is_object()) {
        if (auto it = entry.find("id"); it != entry.end() && it->is_string()) {
          id = it->get_ref<const std::string&>();
        }
      }
      if (id != agent_id) {
        continue;
      }
      if (entry.is_object()) {
        if (auto dir = entry.find("agentDir"); dir != entry.end() && dir->is_string()) {
          if (auto expanded = expand_user_path(dir->get_ref<const std::string&>())) {
            return path_to_display(*expanded);
          }
        }
      }
      break;
    }
  }
  return default_agent_dir(agent_id);
}

}  // namespace store
