#pragma once
// The Markdown files OpenClaw injects from an agent's workspace: only the eight whitelisted
// names, only inside the workspace the agent's entry names. Writes honour the file lock.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace agents {

/// The whitelist, in listing order.
inline constexpr std::array<std::string_view, 8> kBootstrapFileNames = {
    "AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md",
    "TOOLS.md",  "HEARTBEAT.md", "BOOTSTRAP.md", "MEMORY.md"};

/// Fails with "不允许访问此 bootstrap 文件" unless the name is whitelisted, exactly.
Status check_bootstrap_file_name(std::string_view file_name);

struct AgentBootstrapFile {
  std::string name;
  bool exists = false;
  std::string path;
  std::optional<std::string> content;  // set by the read only
};

/// {name, exists, path} and, when read, content.
nlohmann::ordered_json to_ordered_json(const AgentBootstrapFile& file);

/// The eight files of the agent's workspace.
Result<std::vector<AgentBootstrapFile>> list_agent_bootstrap_files(std::string_view agent_id);

/// One file with its content; a missing file reads as empty.
Result<AgentBootstrapFile> read_agent_bootstrap_file(std::string_view agent_id,
                                                     std::string_view file_name);

/// Replaces one file whole, creating the workspace: "{} 已保存" (the name).
Result<std::string> write_agent_bootstrap_file(std::string_view agent_id,
                                               std::string_view file_name,
                                               std::string_view content);

}  // namespace agents
