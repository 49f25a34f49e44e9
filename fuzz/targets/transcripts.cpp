// One agent's sessions as OpenClaw leaves them: the index, a transcript and a trajectory,
// read by the chat listings, the turn view and the trace events.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "logs/chat_transcripts.h"
#include "logs/session_index.h"
#include "logs/trace_events.h"
#include "logs/transcript_text.h"

namespace {

// Rules every listing page must keep: no more items than the limit, offset plus items within the
// total, and has_more set exactly when a next offset is given.
template <class Page>
void check_page(const Page& page, std::uint64_t limit) {
  fuzz::require(page.items.size() <= limit, "a page holds more than its limit");
  // An empty page is exempt, so offset 3 against a total of 1 passes when nothing comes back.
  fuzz::require(page.offset + page.items.size() <= page.total || page.items.empty(), "a page runs past the total");
  fuzz::require(page.has_more == page.next_offset.has_value(), "has_more and next_offset disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first two bytes set the paging: byte 7 gives offset 3 and byte 6 gives limit 3. The rest
  // splits into index, transcript, trajectory and keyword.
  const std::uint64_t offset = data[0] % 4;
  const std::uint64_t limit = 1 + data[1] % 4;
  const auto parts = fuzz::split_parts(fuzz::text_of(data + 2, size - 2), 4);
  const auto state = fuzz::state_dir();
  fuzz::empty_folder(state);
  const auto sessions = state / "agents" / "main" / "sessions";
  fuzz::write_file(sessions / "sessions.json", parts[0]);
  fuzz::write_file(sessions / "s.jsonl", parts[1]);
  fuzz::write_file(sessions / "s.trajectory.jsonl", parts[2]);
  // An empty fourth part means no keyword filter, rather than filtering by an empty string.
  const std::optional<std::string> keyword =
      parts[3].empty() ? std::nullopt : std::optional<std::string>(std::string(parts[3]));

  const logs::ChatPageRequest request{offset, limit};
  if (const auto records = logs::list_chat_transcript_records(state, request, keyword)) {
    check_page(*records, limit);
    (void)logs::chat_record_page_json(*records).dump();
  }
  if (const auto turns = logs::list_chat_transcript_turns(state, request, {keyword, std::nullopt, std::nullopt})) {
    check_page(*turns, limit);
    (void)logs::chat_turn_page_json(*turns).dump();
  }
  // Trace events are read for each session key the index names, whether or not it refers to
  // s.jsonl.
  if (const auto index = logs::read_session_index(sessions)) {
    for (const auto& entry : logs::session_entries(*index)) {
      if (const auto events = logs::get_chat_session_trace_events(state, entry.key, std::nullopt, std::nullopt)) {
        (void)logs::chat_trace_events_json(*events).dump();
      }
    }
  }
  std::string_view rest = parts[1];
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    (void)logs::parse_transcript_message(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return 0;
}
