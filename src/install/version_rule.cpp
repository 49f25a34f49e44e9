/*
 * Parses version texts into lists of numbers and compares two of them place by place. version_run
 * picks the first digits-and-dots run that holds a dot. parse_version splits that run at the dots
 * and reads each piece with piece_number. compare_versions pads the shorter list with zeros.
 */
#include "install/version_rule.h"

#include <algorithm>
#include <limits>

#include "store/text.h"

namespace install {
namespace {

bool version_char(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

/// The first run of digits and dots that holds a dot; empty when there is none.
std::string_view version_run(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Example "build 7 v1.4.2": the run "7" holds no dot, so scanning goes on and returns "1.4.2".
    while (pos < text.size() && !version_char(text[pos])) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < text.size() && version_char(text[pos])) {
      ++pos;
    }
    const std::string_view run = text.substr(start, pos - start);
    if (run.find('.') != std::string_view::npos) {
      return run;
    }
  }
  return {};
}

std::optional<std::uint32_t> piece_number(std::string_view piece) {
  std::uint64_t value = 0;
  for (char c : piece) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit: the value never exceeds the 32-bit maximum times ten plus nine,
    // which fits in 64 bits. Pieces hold only digits, since the dots split them.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text) {
  text = store::trim_white_space(text);
  while (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  const std::string_view run = version_run(text);
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  // Using <= lets a trailing dot yield a last empty piece, which is skipped below; "1..2." gives
  // [1, 2].
  while (start <= run.size() && !run.empty()) {
    std::size_t dot = run.find('.', start);
    if (dot == std::string_view::npos) {
      dot = run.size();
    }
    const std::string_view piece = run.substr(start, dot - start);
    if (!piece.empty()) {
      if (auto n = piece_number(piece)) {
        numbers.push_back(*n);
      }
    }
    start = dot + 1;
  }
  if (numbers.empty()) {
    return std::nullopt;
  }
  return numbers;
}

VersionOrder compare_versions(std::string_view first, std::string_view second) {
  const auto a = parse_version(first);
  const auto b = parse_version(second);
  if (!a || !b) {
    return VersionOrder::not_comparable;
  }
  const std::size_t places = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < places; ++i) {
    const std::uint32_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint32_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) {
      // Places compare as numbers, not text: [1, 9] against [1, 10] is second_newer.
      return y > x ? VersionOrder::second_newer : VersionOrder::second_older;
    }
  }
  return VersionOrder::same;
}

}  // namespace install
