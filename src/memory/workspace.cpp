/*
 * Collects the Markdown memory files of every agent workspace named in the configuration, and
 * guards reads and writes of them. list_memory_workspaces turns the agent list into workspaces,
 * and pick_memory_workspace chooses the one that relative paths start from. The overview walks
 * each workspace's two root files and its memory folder, through list_memory_files, into JSON
 * entries. Every read or write by path first passes resolve_memory_workspace_path. It checks the
 * path as text against each workspace, both as configured and as canonicalised, then checks what
 * the path resolves to. Each call reads the configuration again, so nothing is kept between calls.
 */
#include "memory/workspace.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "agents/agent_records.h"
#include "base/lower_case.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace memory {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The refusal text for a path outside every workspace; it is also used when a link would lead out.
constexpr std::string_view kOutsideWorkspace = "仅允许读取已配置 workspace 中的 Memory 文件";
constexpr std::string_view kInvalidPath = "文件路径无效";
// Deepest level list_memory_files reads. The memory folder is depth 0, so memory/a/b/c is still
// listed, while memory/a/b/c/d is skipped with no error.
constexpr int kMaxFolderDepth = 3;

bool exists_following_links(const fs::path& path) {
  return store::path_exists(path);
}

// lstat looks at the entry itself, so a dangling link is reported as a link even though the
// existence check treats it as missing; the guard relies on this to refuse it.
bool is_symlink_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// The path below `root` with "/" separators; the whole path when `root` is no prefix.
std::string relative_slash(const fs::path& path, const fs::path& root) {
  const std::string text = store::path_to_slash_string(path);
  std::string prefix = store::path_to_slash_string(root);
  // Trailing slashes are stripped and exactly one is added back, so roots "/ws" and "/ws/" both
  // give the prefix "/ws/". With that prefix, "/ws/memory/a.md" becomes "memory/a.md".
  while (prefix.ends_with('/')) {
    prefix.pop_back();
  }
  prefix += '/';
  // Because the prefix ends in "/", a root "/ws" does not strip "/ws2/x", which comes back whole.
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

ordered_json file_entry(const std::string& agent_id, const std::string& agent_name,
                        const fs::path& workspace, const fs::path& path, std::string name,
                        std::string category, std::string relative, bool exists) {
  ordered_json entry;
  entry["agentId"] = agent_id;
  entry["agentName"] = agent_name;
  entry["workspacePath"] = store::path_to_display(workspace);
  entry["path"] = store::path_to_display(path);
  entry["name"] = std::move(name);
  entry["category"] = std::move(category);
  entry["relativePath"] = std::move(relative);
  entry["exists"] = exists;
  return entry;
}

// Falls back when the file name is empty or not valid UTF-8, so the JSON entry only ever carries
// UTF-8 text.
std::string file_name_or(const fs::path& path, std::string_view fallback) {
  const std::string name = path.filename().string();
  return name.empty() || !store::is_valid_utf8(name) ? std::string(fallback) : name;
}

/// The workspace as configured and, when it resolves to something else, as resolved.
std::vector<fs::path> workspace_forms(const std::vector<MemoryWorkspace>& workspaces) {
  std::vector<fs::path> forms;
  for (const MemoryWorkspace& workspace : workspaces) {
    forms.push_back(workspace.path);
    std::error_code ec;
    // Adding the canonical form lets a candidate that was already resolved match when the
    // workspace is reached through a link. A canonicalisation error, for instance for a missing
    // workspace, leaves only the configured form.
    fs::path resolved = fs::canonical(workspace.path, ec);
    if (!ec && resolved != workspace.path) {
      forms.push_back(std::move(resolved));
    }
  }
  return forms;
}

bool within_any(const fs::path& candidate, const std::vector<fs::path>& workspaces) {
  for (const fs::path& workspace : workspaces) {
    if (path_within_workspace(candidate, workspace)) {
      return true;
    }
  }
  return false;
}

/// The whole file as UTF-8 text; failure "读取文件失败: {}".
Result<std::string> read_text_file(const fs::path& path) {
  // A read failure and non-UTF-8 bytes share the same message prefix and differ only in the cause.
  auto bytes = store::read_file_bytes(path);
  if (!bytes) {
    return fail(fmt::format("读取文件失败: {}", bytes.error()));
  }
  if (!store::is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取文件失败: {}", store::kNotUtf8Cause));
  }
  return std::move(*bytes);
}

ordered_json file_content(const fs::path& path, bool exists, std::string content) {
  ordered_json out;
  out["kind"] = "workspace";
  out["path"] = store::path_to_display(path);
  out["exists"] = exists;
  out["content"] = std::move(content);
  return out;
}

/// The dreaming settings of the memory plugin, read leniently: nothing here fails.
ordered_json dreaming_settings() {
  nlohmann::json document = nlohmann::json::object();
  if (auto bytes = store::read_file_bytes(store::openclaw_config_path())) {
    // parse is told not to throw, so malformed text gives a discarded value instead of an
    // exception. A missing file keeps the empty object.
    document = nlohmann::json::parse(*bytes, nullptr, false);
  }
  // These defaults stay unless the dreaming member is an object whose fields have the right JSON
  // types.
  bool enabled = false;
  std::string frequency;
  if (const auto* dreaming = store::find_json_member(
          document, {"plugins", "entries", "memory-core", "config", "dreaming"});
      dreaming && dreaming->is_object()) {
    if (auto it = dreaming->find("enabled"); it != dreaming->end() && it->is_boolean()) {
      enabled = it->get<bool>();
    }
    if (auto it = dreaming->find("frequency"); it != dreaming->end() && it->is_string()) {
      frequency = it->get<std::string>();
    }
  }
  ordered_json out;
  out["enabled"] = enabled;
  out["frequency"] = frequency;
  return out;
}

}  // namespace

Result<std::vector<MemoryWorkspace>> list_memory_workspaces() {
  // A failed strict read of the configuration is passed up unchanged through TRY.
  const nlohmann::json document = TRY(store::read_openclaw_config());
  std::vector<MemoryWorkspace> workspaces;
  for (const agents::AgentConfig& agent : agents::load_agent_list(document)) {
    workspaces.push_back({agent.id, agent.name, fs::path(agent.workspace)});
  }
  return workspaces;
}

// Relative paths in the guard, and the single-file read, start from the workspace chosen here.
Result<MemoryWorkspace> pick_memory_workspace() {
  const std::vector<MemoryWorkspace> workspaces = TRY(list_memory_workspaces());
  for (const MemoryWorkspace& workspace : workspaces) {
    if (workspace.agent_id == agents::kMainAgentId) {
      return workspace;
    }
  }
  return workspaces.front();
}

// kind is compared exactly, so read_memory_workspace_file lower-cases and trims it first.
Result<fs::path> memory_file_for_kind(const fs::path& workspace, std::string_view kind) {
  if (kind == "memory") {
    return workspace / "MEMORY.md";
  }
  if (kind == "dreams") {
    fs::path upper = workspace / "DREAMS.md";
    // DREAMS.md wins only when it exists. Otherwise dreams.md is returned even when missing, so
    // the overview lists it with exists false.
    return exists_following_links(upper) ? upper : workspace / "dreams.md";
  }
  return fail("仅支持 memory 或 dreams");
}

// Recursive. Entries are appended to out, and a failure in any subfolder ends the whole listing
// through TRY.
Status list_memory_files(const fs::path& root, const fs::path& folder, ordered_json& out,
                         int depth, const std::string& agent_id, const std::string& agent_name) {
  if (depth > kMaxFolderDepth) {
    return {};
  }
  std::error_code ec;
  // The error_code forms keep filesystem errors as returned failures instead of exceptions.
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return fail(fmt::format("读取目录失败: {}", store::os_error_text(ec)));
  }
  // An increment error is caught at the top of the next pass, or after the loop when the iterator
  // has already reached its end.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
    }
    const fs::path path = folder / it->path().filename();
    std::error_code type_ec;
    // is_directory follows links, so a linked folder is descended into; its own error is ignored
    // and the entry is treated as a file.
    if (fs::is_directory(path, type_ec)) {
      TRY(list_memory_files(root, path, out, depth + 1, agent_id, agent_name));
      continue;
    }
    // Only the exact extension ".md" is listed, so "NOTES.MD" is skipped.
    if (path.extension() != ".md") {
      continue;
    }
    const std::string relative = relative_slash(path, root);
    // The category is "dreaming" when "dreaming/" appears anywhere in the relative path, for
    // example "memory/dreaming/x.md", and "memory" otherwise.
    out.push_back(file_entry(agent_id, agent_name, root, path, file_name_or(path, "unknown"),
                             relative.find("dreaming/") != std::string::npos ? "dreaming" : "memory",
                             relative, true));
  }
  if (ec) {
    return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
  }
  return {};
}

// Compares text only. Parts such as ".." are not collapsed, which is why the resolver also checks
// the canonical or resolved form.
bool path_within_workspace(const fs::path& candidate, const fs::path& workspace) {
  const std::string text = store::path_to_slash_string(candidate);
  std::string root = store::path_to_slash_string(workspace);
  while (root.ends_with('/')) {
    root.pop_back();
  }
  // With root "/ws", both "/ws" and "/ws/a" match, but "/ws2" does not.
  return text == root || text.starts_with(root + "/");
}

Result<AdmittedPath> resolve_memory_workspace_path(std::string_view path) {
  const std::string_view trimmed = store::trim_white_space(path);
  if (trimmed.empty()) {
    return fail("文件路径不能为空");
  }
  const MemoryWorkspace picked = TRY(pick_memory_workspace());
  const std::vector<fs::path> workspaces = workspace_forms(TRY(list_memory_workspaces()));
  // Text starting with "/" is taken as absolute. Anything else joins the picked workspace, so
  // "memory/a.md" becomes "<picked>/memory/a.md".
  const fs::path candidate =
      trimmed.starts_with('/') ? fs::path(trimmed) : picked.path / fs::path(trimmed);
  // This first check runs on the text alone, before the filesystem is touched.
  if (!within_any(candidate, workspaces)) {
    return fail(std::string(kOutsideWorkspace));
  }

  if (exists_following_links(candidate)) {
    std::error_code ec;
    // For an existing path, canonical resolves links and "..", so a link or a climb that lands
    // outside fails the next check.
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) {
      return fail(fmt::format("读取文件失败: {}", store::os_error_text(ec)));
    }
    if (!within_any(canonical, workspaces)) {
      return fail(std::string(kOutsideWorkspace));
    }
    // The canonical path is returned, so the later read or write goes to the resolved file itself.
    return AdmittedPath{std::move(canonical), true};
  }

  // A missing path cannot be canonicalised, so any ".." part is refused outright.
  for (const fs::path& part : candidate) {
    if (part == "..") {
      return fail(std::string(kInvalidPath));
    }
  }
  // The nearest existing folder; every part below it must be missing outright, since a
  // dangling link there would carry the write to wherever it points.
  fs::path ancestor = candidate;
  std::vector<fs::path> below;
  // Walks up to the nearest existing folder. For "/ws/memory/new/a.md" with only /ws/memory
  // present, below becomes [a.md, new] and ancestor becomes /ws/memory.
  while (!exists_following_links(ancestor)) {
    // A part that is missing yet is a link is dangling, and a write through it would follow the
    // link.
    if (is_symlink_no_follow(ancestor)) {
      return fail(std::string(kOutsideWorkspace));
    }
    // Reaching a path with no relative part, such as "/", means nothing on the way up exists.
    if (!ancestor.has_relative_path()) {
      return fail(std::string(kInvalidPath));
    }
    below.push_back(ancestor.filename());
    ancestor = ancestor.parent_path();
  }
  std::error_code ec;
  fs::path resolved = fs::canonical(ancestor, ec);
  if (ec) {
    return fail(fmt::format("解析路径失败: {}", store::os_error_text(ec)));
  }
  // Below was filled leaf-first, so it is appended in reverse to rebuild the path under the
  // resolved ancestor.
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    resolved /= *it;
  }
  if (!within_any(resolved, workspaces)) {
    return fail(std::string(kOutsideWorkspace));
  }
  // The candidate is returned as given, with exists false; the parent folders are created only
  // when it is written.
  return AdmittedPath{candidate, false};
}

Result<ordered_json> build_memory_workspace_overview() {
  const std::string state_dir = store::openclaw_state_dir();
  // The dreaming settings are read leniently, but the workspace list that follows fails the whole
  // overview if the configuration cannot be read.
  ordered_json dreaming = dreaming_settings();
  const std::vector<MemoryWorkspace> workspaces = TRY(list_memory_workspaces());

  ordered_json all_files = ordered_json::array();
  ordered_json workspace_list = ordered_json::array();
  for (const MemoryWorkspace& workspace : workspaces) {
    // Both kinds are fixed texts, so neither TRY here takes its failure branch.
    const fs::path memory_file = TRY(memory_file_for_kind(workspace.path, "memory"));
    const fs::path dreams_file = TRY(memory_file_for_kind(workspace.path, "dreams"));
    const fs::path memory_dir = workspace.path / "memory";

    ordered_json files = ordered_json::array();
    files.push_back(file_entry(workspace.agent_id, workspace.agent_name, workspace.path,
                               memory_file, file_name_or(memory_file, "MEMORY.md"), "root",
                               "MEMORY.md", exists_following_links(memory_file)));
    // The relative path is computed, because which dreams file name is used depends on which file
    // exists.
    files.push_back(file_entry(workspace.agent_id, workspace.agent_name, workspace.path,
                               dreams_file, file_name_or(dreams_file, "dreams.md"), "root",
                               relative_slash(dreams_file, workspace.path),
                               exists_following_links(dreams_file)));
    // The memory folder is listed only when it exists, starting at depth 0.
    if (exists_following_links(memory_dir)) {
      TRY(list_memory_files(workspace.path, memory_dir, files, 0, workspace.agent_id,
                            workspace.agent_name));
    }
    // Each entry is copied, so it appears both in its workspace's list and in the flat summary
    // list.
    for (const ordered_json& file : files) {
      all_files.push_back(file);
    }
    ordered_json entry;
    entry["agentId"] = workspace.agent_id;
    entry["agentName"] = workspace.agent_name;
    entry["workspacePath"] = store::path_to_display(workspace.path);
    entry["memoryDir"] = store::path_to_display(memory_dir);
    entry["files"] = std::move(files);
    workspace_list.push_back(std::move(entry));
  }

  ordered_json summary;
  summary["configDir"] = state_dir;
  summary["workspaceCount"] = workspaces.size();
  summary["files"] = std::move(all_files);
  ordered_json out;
  out["dreaming"] = std::move(dreaming);
  out["workspace"] = std::move(summary);
  out["workspaces"] = std::move(workspace_list);
  return out;
}

Result<ordered_json> read_memory_workspace_file(std::string_view kind) {
  // Trimming and lower-casing first lets " Memory " select MEMORY.md.
  const std::string normalized = lower_case::to_lower(store::trim_white_space(kind));
  const MemoryWorkspace picked = TRY(pick_memory_workspace());
  const fs::path file = TRY(memory_file_for_kind(picked.path, normalized));
  const bool exists = exists_following_links(file);
  // A missing file gives empty content and exists false rather than a failure.
  std::string content = exists ? TRY(read_text_file(file)) : std::string();
  ordered_json out;
  out["kind"] = normalized;
  out["agentId"] = picked.agent_id;
  out["agentName"] = picked.agent_name;
  out["workspacePath"] = store::path_to_display(picked.path);
  out["path"] = store::path_to_display(file);
  out["exists"] = exists;
  out["content"] = std::move(content);
  return out;
}

Result<ordered_json> read_memory_workspace_path(std::string_view path) {
  const AdmittedPath admitted = TRY(resolve_memory_workspace_path(path));
  std::string content = admitted.exists ? TRY(read_text_file(admitted.path)) : std::string();
  return file_content(admitted.path, admitted.exists, std::move(content));
}

// The order is: guard the path, refuse a locked file, check the parent, create folders, then write
// atomically.
Result<ordered_json> write_memory_workspace_path(std::string_view path, std::string_view content) {
  const AdmittedPath admitted = TRY(resolve_memory_workspace_path(path));
  TRY(store::ensure_path_not_file_locked(admitted.path));
  // Refuses a path that has no parent, or is its own parent as "/" is, since no file can be
  // written there.
  if (!admitted.path.has_parent_path() || admitted.path.parent_path() == admitted.path) {
    return fail(std::string(kInvalidPath));
  }
  if (auto made = store::create_parent_dirs(admitted.path); !made) {
    return fail(fmt::format("创建目录失败: {}", made.error()));
  }
  if (auto written = store::write_file_atomic(admitted.path, content); !written) {
    return fail(fmt::format("写入文件失败: {}", written.error()));
  }
  // The reply echoes the content that was given rather than reading the file back.
  return file_content(admitted.path, true, std::string(content));
}

}  // namespace memory
