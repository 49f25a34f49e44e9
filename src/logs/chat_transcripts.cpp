/*
 * Lists the chat transcripts of every agent's session folder as pages, either one record per
 * session with previews or one entry per conversation turn. Each listing walks the session
 * indexes, resolves each transcript and filters by keyword; for turns it also filters by agent and
 * session key. Each surviving item is offered to a PageSelection, which keeps only what the
 * requested page can reach, then sorts newest first and slices. The two *_json functions turn a
 * page into ordered JSON with the same paging fields.
 */
#include "logs/chat_transcripts.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json_text.h"
#include "logs/line_reader.h"
#include "logs/log_files.h"
#include "logs/session_index.h"
#include "logs/transcript_text.h"
#include "store/paths.h"
#include "store/text.h"

namespace logs {
namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// Of the items offered one by one, keeps only those that can reach the requested page: the
// first offset + limit under `compare` (equal items in the order offered). So a listing holds
// a page's worth of items however many there are.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps at the maximum instead of wrapping, so a huge offset plus a limit still means keep
  // everything.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

template <class T>
class PageSelection {
 public:
  /// A negative answer puts `a` first.
  using Compare = int (*)(const T& a, const T& b);

  // A missing limit becomes kDefaultChatPageLimit, and a zero limit is raised to 1.
  PageSelection(const ChatPageRequest& request, Compare compare)
      : m_offset(request.offset.value_or(0)),
        m_limit(std::max<std::uint64_t>(request.limit.value_or(kDefaultChatPageLimit), 1)),
        m_keep(saturating_add(m_offset, m_limit)),
        m_compare(compare) {}

  // The heap's front is the last of the kept items under before(); a new item replaces it only
  // when it sorts ahead. Example: with keep 3 and kept times 9, 7, 5, an item at 6 drops 5, while
  // one at 4 is counted but not kept.
  void offer(T item) {
    // seq is taken on every offer, kept or not, so total counts all items and ties break by
    // arrival.
    Entry entry{m_total++, std::move(item)};
    if (m_heap.size() < m_keep) {
      m_heap.push_back(std::move(entry));
      std::push_heap(m_heap.begin(), m_heap.end(), before());
    } else if (before()(entry, m_heap.front())) {
      std::pop_heap(m_heap.begin(), m_heap.end(), before());
      m_heap.back() = std::move(entry);
      std::push_heap(m_heap.begin(), m_heap.end(), before());
    }
  }

  // Rvalue-qualified because items are moved out. Example: offset 20, limit 10 and 100 items give
  // keep 30, sorted items 20 to 29, has_more true and next_offset 30. An offset of 120 is clamped
  // to 100, giving an empty page without next_offset.
  ChatPage<T> finish() && {
    std::sort_heap(m_heap.begin(), m_heap.end(), before());
    ChatPage<T> page;
    page.total = m_total;
    page.offset = std::min(m_offset, m_total);
    const std::uint64_t end = std::min(saturating_add(page.offset, m_limit), m_total);
    // end never exceeds the heap size, since both are bounded by offset plus limit and by total.
    for (std::uint64_t i = page.offset; i < end; ++i) {
      page.items.push_back(std::move(m_heap[i].item));
    }
    page.has_more = end < m_total;
    if (page.has_more) {
      page.next_offset = end;
    }
    return page;
  }

 private:
  struct Entry {
    std::uint64_t seq;
    T item;
  };
  auto before() const {
    return [this](const Entry& a, const Entry& b) {
      const int order = m_compare(a.item, b.item);
      // Ties under m_compare fall back to arrival order, which makes the order strict and the
      // result stable.
      return order != 0 ? order < 0 : a.seq < b.seq;
    };
  }

  std::uint64_t m_offset;
  std::uint64_t m_limit;
  std::uint64_t m_keep;
  Compare m_compare;
  std::uint64_t m_total = 0;
  std::vector<Entry> m_heap;
};

// Negative when a is larger, so larger timestamps sort first.
int newer_first(std::uint64_t a, std::uint64_t b) {
  return a > b ? -1 : (a < b ? 1 : 0);
}

int compare_records(const ChatTranscriptRecord& a, const ChatTranscriptRecord& b) {
  const auto time_of = [](const ChatTranscriptRecord& r) {
    // A session without updated_at is placed by its file time, and one with neither sorts last as
    // 0.
    return r.session.updated_at.value_or(r.session.last_modified_ms.value_or(0));
  };
  return newer_first(time_of(a), time_of(b));
}

int compare_turns(const ChatTranscriptTurn& a, const ChatTranscriptTurn& b) {
  if (const int order = newer_first(a.turn_timestamp_ms.value_or(0), b.turn_timestamp_ms.value_or(0))) {
    return order;
  }
  // Equal timestamps fall back to comparing turn ids as text.
  return a.turn_id.compare(b.turn_id);
}

ChatSessionFields session_fields(const AgentSessionDir& dir, const SessionEntry& entry,
                                 const fs::path& transcript) {
  return {dir.agent_id,          entry.key,         entry.id, transcript.string(), entry.updated_at,
          file_modified_ms(transcript), entry.chat_type};
}

// True when a line of the transcript matches: a message by its text, any other line by itself.
bool transcript_mentions(const fs::path& transcript, const std::string& keyword) {
  // A transcript that cannot be opened mentions nothing, so a keyword search drops it.
  auto reader = LineReader::open(transcript);
  if (!reader) {
    return false;
  }
  while (auto line = reader->next()) {
    // Message lines match only by their text; any other line is matched as it stands.
    if (auto message = parse_transcript_message(*line)) {
      if (contains_keyword(message->text, keyword)) {
        return true;
      }
    } else if (contains_keyword(*line, keyword)) {
      return true;
    }
  }
  return false;
}

void fill_previews(const fs::path& transcript, ChatTranscriptRecord& record) {
  if (!store::path_exists(transcript)) {
    return;
  }
  // Only the lines of this page feed the previews and searchable_text.
  auto page = read_log_page(transcript, kPreviewLines, std::nullopt);
  if (!page) {
    return;
  }
  std::optional<std::string> user;
  std::optional<std::string> assistant;
  for (const std::string& line : page->lines) {
    auto message = parse_transcript_message(line);
    if (!message) {
      continue;
    }
    if (!record.searchable_text.empty()) {
      record.searchable_text += '\n';
    }
    record.searchable_text += message->text;
    // A later message overwrites an earlier one of the same role, so each preview shows the last
    // such message in the page.
    if (message->role == "user") {
      user = std::move(message->text);
    } else if (message->role == "assistant") {
      assistant = std::move(message->text);
    }
  }
  record.user_preview = truncate_preview(user, kUserPreviewChars);
  record.assistant_preview = truncate_preview(assistant, kAssistantPreviewChars);
}

// The turn being read: a user message and the assistant replies after it.
struct OpenTurn {
  bool open = false;
  std::optional<std::uint64_t> started;
  std::optional<std::uint64_t> completed;
  std::vector<std::string> assistant_parts;
  std::optional<std::string> user_text;
};

// Reads one transcript line by line into turns and calls emit(index, turn) for each.
template <class Emit>
void read_turns(const fs::path& transcript, Emit&& emit) {
  auto reader = LineReader::open(transcript);
  if (!reader) {
    return;
  }
  OpenTurn turn;
  std::uint32_t index = 0;
  const auto close = [&] {
    // A turn with neither user text nor replies is dropped without taking an index, so indexes
    // stay consecutive among emitted turns.
    if (turn.open && (turn.user_text || !turn.assistant_parts.empty())) {
      emit(index++, std::move(turn));
    }
    turn = OpenTurn{};
  };
  while (auto line = reader->next()) {
    auto message = parse_transcript_message(*line);
    if (!message) {
      continue;
    }
    if (message->role == "user") {
      // A user message always starts a new turn and closes the one before it.
      close();
      turn.open = true;
      turn.started = turn.completed = message->timestamp_ms;
      turn.user_text = std::move(message->text);
    } else if (message->role == "assistant") {
      // Assistant text before any user message opens a turn that has no user text.
      if (!turn.open) {
        turn.open = true;
        turn.started = message->timestamp_ms;
      } else if (!turn.started) {
        turn.started = message->timestamp_ms;
      }
      if (message->timestamp_ms) {
        turn.completed = message->timestamp_ms;
      }
      turn.assistant_parts.push_back(std::move(message->text));
    }
  }
  // The turn still open at the end of the file is emitted here.
  close();
}

ChatTranscriptTurn make_turn(const ChatSessionFields& session, std::uint32_t index,
                             OpenTurn&& open) {
  ChatTranscriptTurn turn;
  turn.session = session;
  turn.turn_id = fmt::format("{}:{}", session.session_key, index);
  turn.turn_index = index;
  turn.turn_started_ms = open.started;
  // Example: started 100 with completed unset gives completed 100 and timestamp 100; with no
  // message times at all, the timestamp falls back to updated_at, then to the file time.
  turn.turn_completed_ms = open.completed ? open.completed : open.started;
  turn.turn_timestamp_ms = turn.turn_completed_ms ? turn.turn_completed_ms
                           : session.updated_at   ? session.updated_at
                                                  : session.last_modified_ms;
  turn.user_text = std::move(open.user_text);
  if (!open.assistant_parts.empty()) {
    std::string text;
    for (std::size_t i = 0; i < open.assistant_parts.size(); ++i) {
      if (i > 0) {
        // Several replies in one turn are joined by blank lines.
        text += "\n\n";
      }
      text += open.assistant_parts[i];
    }
    turn.assistant_text = std::move(text);
  }
  const std::string joined = fmt::format("{}\n{}\n{}", session.session_key, turn.user_text.value_or(""),
                                         turn.assistant_text.value_or(""));
  // Trimmed, so a turn made only of blank text ends empty and is skipped by the caller.
  turn.searchable_text = store::trim_white_space(joined);
  return turn;
}

std::optional<std::string> trimmed_filter(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const std::string_view trimmed = store::trim_white_space(*text);
  // A blank filter counts as absent, so "  " matches everything.
  return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

ordered optional_json(const std::optional<std::uint64_t>& value) {
  return value ? ordered(*value) : ordered(nullptr);
}

void put_session_fields(ordered& out, const ChatSessionFields& s) {
  out["agent_id"] = s.agent_id;
  out["session_key"] = s.session_key;
  out["session_id"] = s.session_id;
  out["transcript_path"] = s.transcript_path;
  out["updated_at"] = optional_json(s.updated_at);
  out["last_modified_ms"] = optional_json(s.last_modified_ms);
  out["chat_type"] = text_or_null(s.chat_type);
}

template <class T, class Item>
ordered page_json(const ChatPage<T>& page, const char* items_key, Item&& item_json) {
  ordered out;
  ordered items = ordered::array();
  for (const auto& item : page.items) {
    items.push_back(item_json(item));
  }
  out[items_key] = std::move(items);
  out["offset"] = page.offset;
  out["next_offset"] = optional_json(page.next_offset);
  out["has_more"] = page.has_more;
  out["total"] = page.total;
  return out;
}

}  // namespace

Result<ChatPage<ChatTranscriptRecord>> list_chat_transcript_records(
    const fs::path& state_dir, const ChatPageRequest& request,
    const std::optional<std::string>& keyword_text) {
  const auto keyword = normalize_keyword(keyword_text);
  PageSelection<ChatTranscriptRecord> pick(request, compare_records);
  for (const auto& dir : list_agent_session_dirs(state_dir)) {
    // An unreadable session index goes through TRY, so it can end the listing rather than being
    // skipped.
    const nlohmann::json index = TRY(read_session_index(dir.sessions_dir));
    for (const auto& entry : session_entries(index)) {
      const fs::path transcript = resolve_transcript_path(dir.sessions_dir, entry.id, entry.session_file);
      // The keyword is checked before previews are read, so sessions that do not match cost no
      // preview read.
      if (keyword && !transcript_mentions(transcript, *keyword)) {
        continue;
      }
      // Previews start empty and are filled in by fill_previews from the transcript, when it
      // exists.
      ChatTranscriptRecord record{session_fields(dir, entry, transcript), std::nullopt, std::nullopt, {}};
      fill_previews(transcript, record);
      pick.offer(std::move(record));
    }
  }
  return std::move(pick).finish();
}

Result<ChatPage<ChatTranscriptTurn>> list_chat_transcript_turns(const fs::path& state_dir,
                                                                const ChatPageRequest& request,
                                                                const ChatTurnFilter& filter) {
  const auto keyword = normalize_keyword(filter.keyword);
  const auto agent_id = trimmed_filter(filter.agent_id);
  const auto session_key = trimmed_filter(filter.session_key);
  PageSelection<ChatTranscriptTurn> pick(request, compare_turns);
  for (const auto& dir : list_agent_session_dirs(state_dir)) {
    // Matching is exact: only the filter is trimmed, not the stored agent id or session key.
    if (agent_id && dir.agent_id != *agent_id) {
      continue;
    }
    const nlohmann::json index = TRY(read_session_index(dir.sessions_dir));
    for (const auto& entry : session_entries(index)) {
      if (session_key && entry.key != *session_key) {
        continue;
      }
      const fs::path transcript = resolve_transcript_path(dir.sessions_dir, entry.id, entry.session_file);
      const ChatSessionFields session = session_fields(dir, entry, transcript);
      read_turns(transcript, [&](std::uint32_t index, OpenTurn&& open) {
        ChatTranscriptTurn turn = make_turn(session, index, std::move(open));
        // Turns with empty searchable text are skipped even without a keyword; the keyword is
        // matched against the session key, user text and assistant text together.
        if (turn.searchable_text.empty() || (keyword && !contains_keyword(turn.searchable_text, *keyword))) {
          return;
        }
        pick.offer(std::move(turn));
      });
    }
  }
  return std::move(pick).finish();
}

ordered chat_record_page_json(const ChatPage<ChatTranscriptRecord>& page) {
  return page_json(page, "records", [](const ChatTranscriptRecord& r) {
    ordered out;
    put_session_fields(out, r.session);
    out["user_preview"] = text_or_null(r.user_preview);
    out["assistant_preview"] = text_or_null(r.assistant_preview);
    out["searchable_text"] = r.searchable_text;
    return out;
  });
}

ordered chat_turn_page_json(const ChatPage<ChatTranscriptTurn>& page) {
  return page_json(page, "turns", [](const ChatTranscriptTurn& t) {
    ordered out;
    put_session_fields(out, t.session);
    out["turn_id"] = t.turn_id;
    out["turn_index"] = t.turn_index;
    out["turn_started_ms"] = optional_json(t.turn_started_ms);
    out["turn_completed_ms"] = optional_json(t.turn_completed_ms);
    out["turn_timestamp_ms"] = optional_json(t.turn_timestamp_ms);
    out["user_text"] = text_or_null(t.user_text);
    out["assistant_text"] = text_or_null(t.assistant_text);
    out["searchable_text"] = t.searchable_text;
    return out;
  });
}

}  // namespace logs
