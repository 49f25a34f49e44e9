/*
 * Finds each agent's sessions folder under the state folder, reads its sessions.json index, and
 * turns the index members into session entries. It also works out where a session's transcript and
 * trajectory files lie. list_agent_session_dirs supplies the folders and read_session_index parses
 * the index of one of them. session_entries builds the per-session records, using session_id_of
 * for each id. The two path functions combine a sessions folder with an id. Nothing is written,
 * and each call reads the disk afresh.
 */
#include "logs/session_index.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "store/file_write.h"
#include "store/json_file.h"
#include "store/text.h"

namespace logs {

namespace fs = std::filesystem;

std::vector<AgentSessionDir> list_agent_session_dirs(const fs::path& state_dir) {
  std::vector<AgentSessionDir> dirs;
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable agents folder from throwing; that case
  // yields an empty list.
  fs::directory_iterator it(state_dir / "agents", ec);
  if (ec) {
    return dirs;
  }
  // increment(ec) reports a failing step through ec instead of throwing, and the loop then stops
  // with the folders found so far, which are still sorted below.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    const std::string name = it->path().filename().string();
    if (!store::is_valid_utf8(name)) {
      continue;
    }
    const fs::path sessions = it->path() / "sessions";
    // Each check has its own error code; a failing check just reads as false, so that folder is
    // left out.
    std::error_code e1, e2, e3;
    if (fs::is_directory(it->path(), e1) && fs::is_directory(sessions, e2) &&
        fs::is_regular_file(sessions / "sessions.json", e3)) {
      dirs.push_back({name, sessions});
    }
  }
  // Directory iteration order is unspecified, so sorting by id gives a stable order;
  // get_chat_session_trace_events relies on it to pick the first agent holding a key.
  std::sort(dirs.begin(), dirs.end(),
            [](const auto& a, const auto& b) { return a.agent_id < b.agent_id; });
  return dirs;
}

Result<nlohmann::json> read_session_index(const fs::path& sessions_dir) {
  const fs::path path = sessions_dir / "sessions.json";
  auto text = store::read_file_bytes(path);
  if (!text) {
    return fail(fmt::format("读取会话索引失败 ({}): {}", path.string(), text.error()));
  }
  auto index = store::parse_json_strict(*text);
  if (!index) {
    return fail(fmt::format("解析会话索引失败 ({}): {}", path.string(), index.error()));
  }
  return std::move(*index);
}

std::optional<std::string> session_id_of(const std::string& key, const nlohmann::json& session) {
  const auto it = session.find("sessionId");
  // A string sessionId is used even when it trims to empty, and the key is then not tried: under
  // key "abc", {"sessionId":"  "} gives none.
  const std::string_view raw =
      it != session.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                             : std::string_view(key);
  const std::string_view id = store::trim_white_space(raw);
  if (id.empty()) {
    return std::nullopt;
  }
  // Copies out of the view, which points into the JSON value or the key.
  return std::string(id);
}

std::vector<SessionEntry> session_entries(const nlohmann::json& index) {
  std::vector<SessionEntry> entries;
  if (!index.is_object()) {
    return entries;
  }
  // items() of an nlohmann::json object walks its std::map storage, so entries come out in key
  // order.
  for (const auto& [key, session] : index.items()) {
    if (!session.is_object()) {
      continue;
    }
    auto id = session_id_of(key, session);
    if (!id) {
      continue;
    }
    SessionEntry entry{key, std::move(*id), std::nullopt, std::nullopt, std::nullopt};
    if (auto it = session.find("sessionFile"); it != session.end() && it->is_string()) {
      entry.session_file = it->get<std::string>();
    }
    // Only non-negative integers are kept, either an unsigned value or a signed one at or above
    // zero, so -5 or 1.5 leaves updated_at empty rather than wrapping.
    if (auto it = session.find("updatedAt"); it != session.end() && it->is_number_integer() &&
                                              (it->is_number_unsigned() || it->get<std::int64_t>() >= 0)) {
      entry.updated_at = it->get<std::uint64_t>();
    }
    if (auto it = session.find("chatType"); it != session.end() && it->is_string()) {
      entry.chat_type = it->get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

fs::path resolve_transcript_path(const fs::path& sessions_dir, const std::string& session_id,
                                 const std::optional<std::string>& session_file) {
  // A sessionFile that is blank after trimming falls through to the id-based name.
  if (session_file) {
    const std::string_view file = store::trim_white_space(*session_file);
    if (!file.empty()) {
      // Only a leading '/' counts as absolute: with folder /s, "a/b.jsonl" gives /s/a/b.jsonl,
      // while "/t/x.jsonl" is kept as is.
      return file.front() == '/' ? fs::path(file) : sessions_dir / file;
    }
  }
  // For example, id abc gives {sessions_dir}/abc.jsonl.
  return sessions_dir / (session_id + ".jsonl");
}

fs::path trajectory_path(const fs::path& sessions_dir, const std::string& session_id) {
  return sessions_dir / (session_id + ".trajectory.jsonl");
}

}  // namespace logs
