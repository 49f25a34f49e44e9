#pragma once
// What the chat listings and the trace events take from OpenClaw's JSON lines: message texts,
// time stamps, preview cuts and the keyword form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace logs {

/// One message line of a transcript.
struct TranscriptMessage {
  std::string role;  // trimmed, never empty
  std::string text;  // never empty
  std::optional<std::uint64_t> timestamp_ms;
};

/// Content nested this deep (the content value itself being depth 0) is ignored.
inline constexpr int kMessageTextDepth = 7;

/// A non-negative integer as itself, or a text holding an RFC 3339 date-time at or after 1970
/// as milliseconds since 1970; none for anything else.
std::optional<std::uint64_t> json_timestamp_ms(const nlohmann::json& value);

/// The trimmed, non-empty texts of a message's content in order: strings, array elements,
/// an object's `text`, else its `content`, else each member by name.
std::vector<std::string> extract_message_text(const nlohmann::json& content);

/// The message of a line `{"type":"message","message":{"role":…,"content":…},"timestamp":…}`;
/// none for any other line, an empty role or an empty text.
std::optional<TranscriptMessage> parse_transcript_message(std::string_view line);
/// parse_transcript_message of a line already parsed.
std::optional<TranscriptMessage> transcript_message_of(const nlohmann::json& line);

/// The text trimmed; past `max_chars` characters, its first `max_chars` characters with
/// trailing white space removed and "..." appended. Absent stays absent.
std::optional<std::string> truncate_preview(const std::optional<std::string>& text, std::size_t max_chars);
std::string truncate_preview_text(std::string_view text, std::size_t max_chars);

/// The keyword trimmed and lower-cased; none when empty.
std::optional<std::string> normalize_keyword(const std::optional<std::string>& keyword);

/// True when the lower-cased text holds `keyword` (already normalised).
bool contains_keyword(std::string_view text, std::string_view keyword);

}  // namespace logs
