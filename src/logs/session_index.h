#pragma once
// OpenClaw's chat sessions on disk: each agent's `sessions` folder with its index
// `sessions.json`, and where a session's transcript and trajectory lie. Read only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace logs {

struct AgentSessionDir {
  std::string agent_id;
  std::filesystem::path sessions_dir;
};

/// A session of an index as the listings read it.
struct SessionEntry {
  std::string key;  // the member name, unchanged
  std::string id;   // trimmed, never empty
  std::optional<std::string> session_file;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::string> chat_type;
};

/// Each folder of `{state_dir}/agents` (links followed) with a UTF-8 name whose `sessions`
/// folder holds a regular `sessions.json`, by agent id in byte order. None when `agents`
/// cannot be listed.
std::vector<AgentSessionDir> list_agent_session_dirs(const std::filesystem::path& state_dir);

/// The parsed `sessions.json` of a sessions folder.
/// Failures: "读取会话索引失败 ({}): {}", "解析会话索引失败 ({}): {}".
Result<nlohmann::json> read_session_index(const std::filesystem::path& sessions_dir);

/// The trimmed `sessionId` string of a session object, else the trimmed key; none when empty.
std::optional<std::string> session_id_of(const std::string& key, const nlohmann::json& session);

/// The sessions of an index in key order; members that are not objects or have no id are
/// skipped, and so is everything of an index that is not an object.
std::vector<SessionEntry> session_entries(const nlohmann::json& index);

/// A non-blank `sessionFile`, trimmed: unchanged when absolute, else in the sessions folder.
/// Without one, "{session_id}.jsonl" in the sessions folder.
std::filesystem::path resolve_transcript_path(const std::filesystem::path& sessions_dir,
                                              const std::string& session_id,
                                              const std::optional<std::string>& session_file);

/// "{session_id}.trajectory.jsonl" in the sessions folder, wherever the transcript lies.
std::filesystem::path trajectory_path(const std::filesystem::path& sessions_dir,
                                      const std::string& session_id);

}  // namespace logs
