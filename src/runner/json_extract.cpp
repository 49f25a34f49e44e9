/*
 * Cuts JSON text out of mixed command output after ANSI escapes are stripped. The first choice is
 * a brace-balanced object that starts at the first '{'. When that object never closes, the
 * fallback is a line range from the first line that looks like it opens JSON to the last line that
 * looks like it closes JSON. balanced_json_span is the shared scanner: it counts one bracket pair
 * and skips string contents and escapes. Nothing here parses or validates the JSON.
 */
#include "runner/json_extract.h"

#include <vector>

#include "runner/text.h"
#include "store/text.h"

namespace runner {
namespace {

// Only the first '{' is tried; if it never balances the result is nothing, even when a later '{'
// would balance.
std::optional<std::string> balanced_object(std::string_view text) {
  const std::size_t start = text.find('{');
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  if (auto span = balanced_json_span(text, start, '{', '}')) {
    return std::string(*span);
  }
  return std::nullopt;
}

// Splits on '\n' and drops a '\r' before the break, for CRLF output. A final line with no break
// keeps any '\r'. A trailing newline adds no empty line: "a\n" gives ["a"], and empty text gives
// no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_break = end != std::string_view::npos;
    if (!has_break) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    if (has_break && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A bare '[' is not enough: a string, bracket, brace or digit must follow it. So a log prefix like
// "[info]" is not taken as an array, while "[1," and "[{" are.
bool opens_json(std::string_view line) {
  const std::string_view t = store::trim_white_space(line);
  if (t.starts_with('{')) {
    return true;
  }
  if (t.size() < 2 || t[0] != '[') {
    return false;
  }
  const char second = t[1];
  return second == '"' || second == '[' || second == '{' || (second >= '0' && second <= '9');
}

// Any line ending in '}' counts, as do a lone ']' and the trailing-comma forms "}," and "],".
bool closes_json(std::string_view line) {
  const std::string_view t = store::trim_white_space(line);
  return t.ends_with('}') || t == "]" || t == "}," || t == "],";
}

// Recovers a pretty-printed document when a stray brace before it spoils the balanced search.
std::optional<std::string> json_lines(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!first && opens_json(lines[i])) {
      first = i;
    }
    if (closes_json(lines[i])) {
      last = i;
    }
  }
  // A closing line that comes before the first opening line gives nothing, as does a missing
  // opener or closer.
  if (!first || !last || *last < *first) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = *first; i <= *last; ++i) {
    if (i > *first) {
      out.push_back('\n');
    }
    out.append(lines[i]);
  }
  return out;
}

}  // namespace

// The scan must start at an `open` character. A '"' outside a string starts a string, and inside a
// string a backslash skips the next character. Only `open` and `close` change depth. For
// `{"a":"}"}` the quoted '}' is skipped and all nine characters are returned.
std::optional<std::string_view> balanced_json_span(std::string_view text, std::size_t start,
                                                   char open, char close) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return text.substr(start, i - start + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_first_json_object(std::string_view output) {
  const std::string text = strip_ansi_escapes(output);
  // Output that is empty after the escapes are removed gives nothing before either search runs.
  if (text.empty()) {
    return std::nullopt;
  }
  if (auto object = balanced_object(text)) {
    return object;
  }
  return json_lines(text);
}

}  // namespace runner
