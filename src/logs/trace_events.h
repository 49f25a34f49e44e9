#pragma once
// The trajectory events of a chat session around one turn, each with a short Chinese summary.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace logs {

struct ChatTraceEvent {
  std::string id;  // "trajectory:{session key}:{line index}"
  std::string session_key;
  std::string event_type;
  std::optional<std::uint64_t> timestamp_ms;
  std::string summary;
  std::string text;
};

/// The window kept around a turn: from 5 s before its start to 15 s after its end.
inline constexpr std::uint64_t kTraceLeadMs = 5'000;
inline constexpr std::uint64_t kTraceTrailMs = 15'000;

/// The one-line summary of an event of `event_type`.
std::string trace_event_summary(const std::string& event_type, const nlohmann::json& record);
/// The summary, then "prompt: …" and "assistant: …" when the record carries them.
std::string trace_event_text(const nlohmann::json& record);

/// The events of the trajectory of the session named exactly `session_key` (the first agent
/// in id order that has it), in file order. Events with a known time outside the window of
/// `started_ms`/`completed_ms` are left out, unless that leaves none: then all are returned.
/// Failures: the index texts of read_session_index, "打开轨迹文件失败 ({}): {}".
Result<std::vector<ChatTraceEvent>> get_chat_session_trace_events(
    const std::filesystem::path& state_dir, const std::string& session_key,
    std::optional<std::uint64_t> started_ms, std::optional<std::uint64_t> completed_ms);

nlohmann::ordered_json chat_trace_events_json(const std::vector<ChatTraceEvent>& events);

}  // namespace logs
