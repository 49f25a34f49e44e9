#pragma once
// The memory files of the agents' workspaces (MEMORY.md, the dreams file and the `memory`
// folder): the overview, reading and writing them, and the guard that admits only paths
// inside a configured workspace.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace memory {

/// One agent's workspace.
struct MemoryWorkspace {
  std::string agent_id;
  std::string agent_name;
  std::filesystem::path path;
};

/// One workspace per agent of openclaw.json, in list order (never empty: the main agent is
/// always there). Fails with the strict configuration read's text.
Result<std::vector<MemoryWorkspace>> list_memory_workspaces();

/// The main agent's workspace, else the first.
Result<MemoryWorkspace> pick_memory_workspace();

/// MEMORY.md for "memory"; DREAMS.md when it exists, else dreams.md, for "dreams".
/// Failure "仅支持 memory 或 dreams".
Result<std::filesystem::path> memory_file_for_kind(const std::filesystem::path& workspace,
                                                   std::string_view kind);

/// Appends the Markdown files below `folder` (up to three folders deep) as file entries.
/// Failures "读取目录失败: {}", "读取目录项失败: {}".
Status list_memory_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                         nlohmann::ordered_json& out, int depth, const std::string& agent_id,
                         const std::string& agent_name);

/// True when the candidate's text is the workspace's or lies below it ("/"-separated, by text).
bool path_within_workspace(const std::filesystem::path& candidate,
                           const std::filesystem::path& workspace);

/// A path the guard admitted: canonical when it exists, else as given.
struct AdmittedPath {
  std::filesystem::path path;
  bool exists = false;
};

/// The path guard: a path (relative ones from the picked workspace) is admitted only when it,
/// and what it resolves to, lies inside a configured workspace (as configured or resolved).
/// A missing path must not climb with "..", nor pass through or end in a symbolic link below
/// its nearest existing folder.
Result<AdmittedPath> resolve_memory_workspace_path(std::string_view path);

/// The get_memory_workspace_overview command.
Result<nlohmann::ordered_json> build_memory_workspace_overview();

/// The read_memory_workspace_file command: the picked workspace's root file of a kind.
Result<nlohmann::ordered_json> read_memory_workspace_file(std::string_view kind);

/// The read_memory_workspace_path command.
Result<nlohmann::ordered_json> read_memory_workspace_path(std::string_view path);

/// The write_memory_workspace_path command: guarded, refused for a locked file, written
/// atomically (an existing file keeps its mode).
Result<nlohmann::ordered_json> write_memory_workspace_path(std::string_view path,
                                                           std::string_view content);

}  // namespace memory
