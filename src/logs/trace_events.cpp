/*
 * Collects the trajectory events of one chat session around a turn. get_chat_session_trace_events
 * finds the session's trajectory file through the agents' indexes and builds a time window from
 * the turn's start and end. read_events then parses the file line by line into events. Each event
 * gets a summary from trace_event_summary and a detail text from trace_event_text.
 * chat_trace_events_json turns the events into the JSON array handed out, and the helpers treat
 * any missing or wrongly typed member as absent.
 */
#include "logs/trace_events.h"

#include <limits>

#include <fmt/format.h>

#include "base/json_text.h"
#include "logs/line_reader.h"
#include "logs/session_index.h"
#include "logs/transcript_text.h"

namespace logs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Summaries are cut to 120 characters and detail texts to 200, both through truncate_preview_text.
constexpr std::size_t kSummaryChars = 120;
constexpr std::size_t kDetailChars = 200;

// Falls back to a function-local static empty object, so callers can always call find on the
// result without a null check.
const json& data_of(const json& record) {
  static const json empty = json::object();
  if (!record.is_object()) {
    return empty;
  }
  const auto it = record.find("data");
  return it != record.end() && it->is_object() ? *it : empty;
}

// The returned pointer points into object, so it is valid only while object lives.
const std::string* string_member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::string string_or(const json& object, const char* key, std::string_view fallback) {
  const std::string* value = string_member(object, key);
  return value ? *value : std::string(fallback);
}

// The first of `assistantTexts` when it is a string, cut to `max_chars`; empty otherwise.
std::string first_assistant_text(const json& data, std::size_t max_chars) {
  const auto it = data.find("assistantTexts");
  if (it == data.end() || !it->is_array() || it->empty() || !it->front().is_string()) {
    return {};
  }
  return truncate_preview_text(it->front().get_ref<const std::string&>(), max_chars);
}

// Only \n ends a line, and a \r just before it is dropped, so "hi\r\nthere" gives "hi"; text
// without \n is returned whole.
std::string_view first_line(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) {
    return text;
  }
  text = text.substr(0, lf);
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  return text;
}

// Records that are not objects, or that lack a string type, are labelled "trajectory".
std::string event_type_of(const json& record) {
  return record.is_object() ? string_or(record, "type", "trajectory") : std::string("trajectory");
}

struct Window {
  std::optional<std::uint64_t> lower;
  std::optional<std::uint64_t> upper;

  // An event without a time is always kept; bounds are inclusive, and an absent bound sets no
  // limit.
  bool holds(const std::optional<std::uint64_t>& ts) const {
    return !ts || ((!lower || *ts >= *lower) && (!upper || *ts <= *upper));
  }
};

// Appends rather than replaces; the caller's fallback second call is made only when the first call
// left events empty.
Status read_events(const fs::path& path, const std::string& session_key, const Window& window,
                   std::vector<ChatTraceEvent>& events) {
  auto reader = LineReader::open(path);
  if (!reader) {
    return fail(fmt::format("打开轨迹文件失败 ({}): {}", path.string(), reader.error()));
  }
  std::uint64_t index = 0;
  while (auto line = reader->next()) {
    // The index counts every line the reader returns, unparsable ones too, so an id stays tied to
    // its line's position in the file.
    const std::uint64_t line_index = index++;
    // Parsing without exceptions turns a malformed line into a discarded value, which is skipped
    // instead of failing the whole read.
    const json record = json::parse(*line, nullptr, /*allow_exceptions=*/false);
    if (record.is_discarded()) {
      continue;
    }
    std::optional<std::uint64_t> ts;
    if (record.is_object()) {
      if (auto it = record.find("ts"); it != record.end()) {
        // A ts that json_timestamp_ms rejects leaves the event untimed, so it passes any window.
        ts = json_timestamp_ms(*it);
      }
    }
    if (!window.holds(ts)) {
      continue;
    }
    const std::string type = event_type_of(record);
    events.push_back({fmt::format("trajectory:{}:{}", session_key, line_index), session_key, type, ts,
                      trace_event_summary(type, record), trace_event_text(record)});
  }
  return {};
}

}  // namespace

std::string trace_event_summary(const std::string& event_type, const json& record) {
  const json& data = data_of(record);
  if (event_type == "session.started") {
    return fmt::format("会话启动，来源渠道 {}", string_or(data, "messageProvider", "unknown"));
  }
  if (event_type == "prompt.submitted") {
    const std::string* prompt = string_member(data, "prompt");
    // Only the prompt's first line goes into the summary; trace_event_text adds the longer prompt.
    const std::string_view line = prompt ? first_line(*prompt) : std::string_view();
    return fmt::format("用户消息已提交: {}", truncate_preview_text(line, kSummaryChars));
  }
  if (event_type == "model.completed") {
    const auto timed_out = data.find("timedOut");
    // Only a boolean true counts as a timeout; a string "true" reads as completed.
    const char* status =
        timed_out != data.end() && timed_out->is_boolean() && timed_out->get<bool>() ? "超时" : "完成";
    const std::string reply = first_assistant_text(data, kSummaryChars);
    return reply.empty() ? fmt::format("模型生成{}", status) : fmt::format("模型生成{}: {}", status, reply);
  }
  if (event_type == "trace.artifacts") {
    return fmt::format("运行产物归档，最终状态 {}", string_or(data, "finalStatus", "unknown"));
  }
  if (event_type == "session.ended") {
    return fmt::format("会话结束，状态 {}", string_or(data, "status", "unknown"));
  }
  // Unknown types are summarised by their type name alone.
  return event_type;
}

std::string trace_event_text(const json& record) {
  const json& data = data_of(record);
  std::string text = trace_event_summary(event_type_of(record), record);
  if (const std::string* prompt = string_member(data, "prompt")) {
    // A prompt that is blank after trimming adds no line.
    if (const std::string cut = truncate_preview_text(*prompt, kDetailChars); !cut.empty()) {
      text += "\nprompt: " + cut;
    }
  }
  if (const std::string reply = first_assistant_text(data, kDetailChars); !reply.empty()) {
    text += "\nassistant: " + reply;
  }
  return text;
}

Result<std::vector<ChatTraceEvent>> get_chat_session_trace_events(
    const fs::path& state_dir, const std::string& session_key, std::optional<std::uint64_t> started_ms,
    std::optional<std::uint64_t> completed_ms) {
  std::vector<ChatTraceEvent> events;
  std::optional<fs::path> path;
  // Agents are tried in id order, and a failed index read aborts the whole call through TRY. A
  // session found without a usable id moves the search on to the next agent.
  for (const auto& dir : list_agent_session_dirs(state_dir)) {
    const json index = TRY(read_session_index(dir.sessions_dir));
    const auto session = index.is_object() ? index.find(session_key) : index.end();
    if (session == index.end() || !session->is_object()) {
      continue;
    }
    if (auto id = session_id_of(session_key, *session)) {
      path = trajectory_path(dir.sessions_dir, *id);
      break;
    }
  }
  std::error_code ec;
  // A key no agent holds, or a missing trajectory file, gives an empty list rather than an error.
  if (!path || !fs::is_regular_file(*path, ec)) {
    return events;
  }
  Window window;
  if (started_ms) {
    // The subtraction clamps at zero: a start of 3000 ms gives a lower bound of 0, not a wrapped
    // value.
    window.lower = *started_ms > kTraceLeadMs ? *started_ms - kTraceLeadMs : 0;
  }
  if (completed_ms) {
    // The addition saturates at the uint64 maximum instead of wrapping.
    window.upper = *completed_ms > std::numeric_limits<std::uint64_t>::max() - kTraceTrailMs
                       ? std::numeric_limits<std::uint64_t>::max()
                       : *completed_ms + kTraceTrailMs;
  }
  TRY(read_events(*path, session_key, window, events));
  // When the window filtered out every event, the file is read again without one; events is still
  // empty here, so nothing is doubled.
  if ((started_ms || completed_ms) && events.empty()) {
    TRY(read_events(*path, session_key, Window{}, events));
  }
  return events;
}

nlohmann::ordered_json chat_trace_events_json(const std::vector<ChatTraceEvent>& events) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& e : events) {
    nlohmann::ordered_json item;
    item["id"] = e.id;
    item["session_key"] = e.session_key;
    item["source"] = "trajectory";
    item["event_type"] = e.event_type;
    // An unknown time is written as JSON null rather than omitted, so every item has the same
    // members in the same order.
    item["timestamp_ms"] = e.timestamp_ms ? nlohmann::ordered_json(*e.timestamp_ms) : nlohmann::ordered_json(nullptr);
    item["summary"] = e.summary;
    item["text"] = e.text;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace logs
