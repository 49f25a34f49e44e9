#pragma once
// The chat listings of the log centre: one record per session with previews of its last
// messages, and one record per conversation turn, both newest first and paged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace logs {

/// What every listing says about the session a record comes from.
struct ChatSessionFields {
  std::string agent_id;
  std::string session_key;
  std::string session_id;
  std::string transcript_path;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> last_modified_ms;
  std::optional<std::string> chat_type;
};

struct ChatTranscriptRecord {
  ChatSessionFields session;
  std::optional<std::string> user_preview;
  std::optional<std::string> assistant_preview;
  std::string searchable_text;
};

struct ChatTranscriptTurn {
  ChatSessionFields session;
  std::string turn_id;
  std::uint32_t turn_index = 0;
  std::optional<std::uint64_t> turn_started_ms;
  std::optional<std::uint64_t> turn_completed_ms;
  std::optional<std::uint64_t> turn_timestamp_ms;
  std::optional<std::string> user_text;
  std::optional<std::string> assistant_text;
  std::string searchable_text;
};

inline constexpr std::uint64_t kDefaultChatPageLimit = 80;
inline constexpr std::uint64_t kUserPreviewChars = 180;
inline constexpr std::uint64_t kAssistantPreviewChars = 220;
/// Previews come from this many last non-blank lines of a transcript.
inline constexpr std::uint64_t kPreviewLines = 80;

struct ChatPageRequest {
  std::optional<std::uint64_t> offset;  // 0 when none
  std::optional<std::uint64_t> limit;   // 80 when none, 1 when 0
};

template <class T>
struct ChatPage {
  std::vector<T> items;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> next_offset;
  bool has_more = false;
  std::uint64_t total = 0;
};

struct ChatTurnFilter {
  std::optional<std::string> keyword;
  std::optional<std::string> agent_id;     // trimmed; blank reads every agent
  std::optional<std::string> session_key;  // trimmed; blank reads every session
};

/// One record per session of every agent, newest first (`updated_at`, else the transcript's
/// time), the page cut out. Under a keyword only sessions with a matching line are listed.
/// Failures: the index texts of read_session_index.
Result<ChatPage<ChatTranscriptRecord>> list_chat_transcript_records(
    const std::filesystem::path& state_dir, const ChatPageRequest& request,
    const std::optional<std::string>& keyword);

/// Every turn (a user message and the assistant replies after it) of the selected sessions,
/// newest first, the page cut out. Transcripts are streamed: besides the page, only the open
/// turn is held. Failures: the index texts of read_session_index.
Result<ChatPage<ChatTranscriptTurn>> list_chat_transcript_turns(const std::filesystem::path& state_dir,
                                                                const ChatPageRequest& request,
                                                                const ChatTurnFilter& filter);

nlohmann::ordered_json chat_record_page_json(const ChatPage<ChatTranscriptRecord>& page);
nlohmann::ordered_json chat_turn_page_json(const ChatPage<ChatTranscriptTurn>& page);

}  // namespace logs
