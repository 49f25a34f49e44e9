/*
 * Counts open brackets outside strings, skipping the character after each backslash so an escaped
 * quote stays inside the string. Example: "[[1]]" with max_depth 1 returns 1.
 */
#include "base/json_depth.h"

namespace json_depth {

std::optional<std::size_t> too_deep_at(std::string_view text, int max_depth) {
  int depth = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
          ++i;
        }
      }
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return i;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace json_depth
