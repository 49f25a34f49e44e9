#pragma once
// The nesting limit of JSON that comes from outside (state files, the page), checked on the
// text before any parser or copy can recurse that deep.

#include <cstddef>
#include <optional>
#include <string_view>

namespace json_depth {

/// Deepest nesting of arrays and objects accepted.
inline constexpr int kMax = 128;

/// The offset of the bracket that opens level `max_depth` + 1, if any. Brackets inside
/// strings do not count; any other fault is left to the parser.
std::optional<std::size_t> too_deep_at(std::string_view text, int max_depth = kMax);

}  // namespace json_depth
