/*
 * Turns OpenClaw's JSON lines into what the listings show. Message lines become a role, a text and
 * a time, and nested content becomes its text pieces. Long texts become cut previews, and keywords
 * become their lower-case search form. parse_transcript_message parses a line and hands it to
 * transcript_message_of, which relies on extract_message_text and json_timestamp_ms.
 * truncate_preview_text counts UTF-8 characters rather than bytes when it cuts.
 */
#include "logs/transcript_text.h"

#include "base/local_time.h"
#include "base/lower_case.h"
#include "store/text.h"

namespace logs {
namespace {

// Walks depth-first, and the depth limit bounds recursion on deeply nested input. In an object,
// text is preferred over content even when text yields nothing, and all members are walked only
// when neither exists. Numbers, booleans and null add nothing.
void collect_text(const nlohmann::json& value, int depth, std::vector<std::string>& out) {
  if (depth >= kMessageTextDepth) {
    return;
  }
  if (value.is_string()) {
    const std::string_view text = store::trim_white_space(value.get_ref<const std::string&>());
    if (!text.empty()) {
      out.emplace_back(text);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      collect_text(element, depth + 1, out);
    }
  } else if (value.is_object()) {
    if (auto it = value.find("text"); it != value.end()) {
      collect_text(*it, depth + 1, out);
    } else if (auto content = value.find("content"); content != value.end()) {
      collect_text(*content, depth + 1, out);
    } else {
      for (const auto& member : value) {
        collect_text(member, depth + 1, out);
      }
    }
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += parts[i];
  }
  return out;
}

// The byte length of the first `chars` characters, or npos when the text has no more.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  // A character is one lead byte plus any following 10xxxxxx continuation bytes. With "héllo" and
  // chars 2, it steps over h and then over é's two bytes, returning 3. Text of exactly chars
  // characters returns its size, not npos.
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars; ++n) {
    if (at >= text.size()) {
      return std::string_view::npos;
    }
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      ++at;
    }
  }
  return at;
}

}  // namespace

std::optional<std::uint64_t> json_timestamp_ms(const nlohmann::json& value) {
  // Unsigned is tested first because nlohmann also reports unsigned values as integers.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // Negative integers give none rather than wrapping; floating-point numbers fail both tests,
    // reach the string check and give none.
    return n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt;
  }
  if (!value.is_string()) {
    return std::nullopt;
  }
  const std::string_view text = store::trim_white_space(value.get_ref<const std::string&>());
  const auto ms = local_time::parse_rfc3339_ms(text);
  // Times before 1970 come out negative and are rejected.
  if (!ms || *ms < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(*ms);
}

std::vector<std::string> extract_message_text(const nlohmann::json& content) {
  std::vector<std::string> out;
  collect_text(content, 0, out);
  return out;
}

std::optional<TranscriptMessage> transcript_message_of(const nlohmann::json& line) {
  if (!line.is_object()) {
    return std::nullopt;
  }
  const auto type = line.find("type");
  const auto message = line.find("message");
  if (type == line.end() || !type->is_string() || *type != "message" || message == line.end() ||
      !message->is_object()) {
    return std::nullopt;
  }
  const auto role = message->find("role");
  if (role == message->end() || !role->is_string()) {
    return std::nullopt;
  }
  TranscriptMessage out;
  out.role = store::trim_white_space(role->get_ref<const std::string&>());
  if (out.role.empty()) {
    return std::nullopt;
  }
  if (auto content = message->find("content"); content != message->end()) {
    // Pieces are joined with newlines and the whole is trimmed; content with no text, or no
    // content at all, makes the line none.
    out.text = store::trim_white_space(join(extract_message_text(*content), "\n"));
  }
  if (out.text.empty()) {
    return std::nullopt;
  }
  // A bad or missing timestamp leaves the time unset but keeps the message.
  if (auto ts = line.find("timestamp"); ts != line.end()) {
    out.timestamp_ms = json_timestamp_ms(*ts);
  }
  return out;
}

std::optional<TranscriptMessage> parse_transcript_message(std::string_view line) {
  const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return transcript_message_of(value);
}

std::string truncate_preview_text(std::string_view text, std::size_t max_chars) {
  text = store::trim_white_space(text);
  const std::size_t cut = prefix_bytes(text, max_chars);
  // Both npos (fewer characters than max_chars) and a cut at the very end (exactly max_chars) mean
  // no cut, so max 3 on "abc" returns "abc" without "...". With max_chars 0, any non-empty text
  // becomes "...".
  if (cut == std::string_view::npos || cut == text.size()) {
    return std::string(text);
  }
  // White space before the cut is dropped so the ellipsis follows a word: "ab cd" cut at 3
  // characters gives "ab...".
  std::string out(store::trim_white_space(text.substr(0, cut)));
  out += "...";
  return out;
}

std::optional<std::string> truncate_preview(const std::optional<std::string>& text,
                                            std::size_t max_chars) {
  if (!text) {
    return std::nullopt;
  }
  return truncate_preview_text(*text, max_chars);
}

std::optional<std::string> normalize_keyword(const std::optional<std::string>& keyword) {
  if (!keyword) {
    return std::nullopt;
  }
  const std::string_view trimmed = store::trim_white_space(*keyword);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return lower_case::to_lower(trimmed);
}

bool contains_keyword(std::string_view text, std::string_view keyword) {
  // The ASCII-folding search avoids building a lowered copy; the whole text is lowered only when
  // lower_case::has_non_ascii_cased reports true.
  if (!lower_case::has_non_ascii_cased(text)) {
    return lower_case::find_ascii_folded(text, keyword) != std::string_view::npos;
  }
  return lower_case::to_lower(text).find(keyword) != std::string::npos;
}

}  // namespace logs
