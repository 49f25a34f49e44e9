/*
 * Splits an archive entry name on '/' and keeps the components on a stack, dropping "." and
 * letting ".." pop, so that a name leaving the target folder is refused.
 */
#include "store/archive_entry.h"

namespace store {

std::optional<std::vector<std::string>> enclosed_entry_parts(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.starts_with('/')) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using <= also reads the part after the last slash, e.g. "a/../b" gives ["b"] while "../a"
  // gives nothing.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) {
        return std::nullopt;
      }
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace store
