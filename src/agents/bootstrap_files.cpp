/*
 * Finds an agent's workspace from the current config, then lists, reads or replaces the
 * whitelisted files inside it. Each read or write checks the name before resolving the workspace,
 * so only an exact whitelisted name is ever joined to the path. Listings carry no content; a read
 * always does.
 */
#include "agents/bootstrap_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agents/agent_records.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace agents {
namespace fs = std::filesystem;

namespace {

// Reads the config fresh, without the write lock; an unknown id yields the default workspace.
Result<fs::path> agent_workspace(std::string_view agent_id) {
  const auto document = TRY(store::read_openclaw_config());
  return fs::path(agent_workspace_by_id(document, agent_id));
}

// content stays unset, so listed files serialise without a content key.
AgentBootstrapFile describe(const fs::path& workspace, std::string_view name) {
  const fs::path path = workspace / name;
  return {std::string(name), store::path_exists(path), store::path_to_display(path), std::nullopt};
}

}  // namespace

Status check_bootstrap_file_name(std::string_view file_name) {
  // The comparison is exact and case-sensitive: "agents.md" or "sub/AGENTS.md" is refused.
  if (std::find(kBootstrapFileNames.begin(), kBootstrapFileNames.end(), file_name) ==
      kBootstrapFileNames.end()) {
    return fail("不允许访问此 bootstrap 文件");
  }
  return {};
}

nlohmann::ordered_json to_ordered_json(const AgentBootstrapFile& file) {
  nlohmann::ordered_json out;
  out["name"] = file.name;
  out["exists"] = file.exists;
  out["path"] = file.path;
  if (file.content) {
    out["content"] = *file.content;
  }
  return out;
}

Result<std::vector<AgentBootstrapFile>> list_agent_bootstrap_files(std::string_view agent_id) {
  const fs::path workspace = TRY(agent_workspace(agent_id));
  std::vector<AgentBootstrapFile> files;
  for (auto name : kBootstrapFileNames) {
    files.push_back(describe(workspace, name));
  }
  return files;
}

Result<AgentBootstrapFile> read_agent_bootstrap_file(std::string_view agent_id,
                                                     std::string_view file_name) {
  TRY(check_bootstrap_file_name(file_name));
  const fs::path workspace = TRY(agent_workspace(agent_id));
  AgentBootstrapFile file = describe(workspace, file_name);
  // Set before the existence check, so a missing file returns content "" instead of no content.
  file.content.emplace();
  if (!file.exists) {
    return file;
  }
  auto bytes = store::read_file_bytes(workspace / file_name);
  if (!bytes) {
    return fail(fmt::format("读取 bootstrap 文件失败 ({}): {}", file.path, bytes.error()));
  }
  // Bytes that are not valid UTF-8 fail the read rather than being sent as text.
  if (!store::is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取 bootstrap 文件失败 ({}): {}", file.path, store::kNotUtf8Cause));
  }
  file.content = std::move(*bytes);
  return file;
}

Result<std::string> write_agent_bootstrap_file(std::string_view agent_id,
                                               std::string_view file_name,
                                               std::string_view content) {
  TRY(check_bootstrap_file_name(file_name));
  const fs::path workspace = TRY(agent_workspace(agent_id));
  std::error_code ec;
  // An existing folder is not an error; only a failure to create one is.
  fs::create_directories(workspace, ec);
  if (ec) {
    return fail(fmt::format("创建工作空间目录失败 ({}): {}", store::path_to_display(workspace),
                            store::os_error_text(ec)));
  }
  const fs::path path = workspace / file_name;
  // A locked file refuses the write before anything is written.
  TRY(store::ensure_path_not_file_locked(path));
  // Atomic, so a failed write leaves the old text whole; an existing file keeps its mode.
  if (auto written = store::write_file_atomic(path, content); !written) {
    return fail(fmt::format("写入 bootstrap 文件失败 ({}): {}", store::path_to_display(path),
                            written.error()));
  }
  return fmt::format("{} 已保存", file_name);
}

}  // namespace agents
