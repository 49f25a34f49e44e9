#pragma once
// Locale-independent Unicode lower-casing for case-insensitive text matching.

#include <cstddef>
#include <string>
#include <string_view>

namespace lower_case {

/// The full Unicode lower-case mapping of UTF-8 text (root locale, so the same on every
/// machine: "İ" gives "i̇", a word-final "Σ" gives "ς"). ASCII text takes a fast path.
/// Ill-formed bytes are passed through unchanged.
std::string to_lower(std::string_view text);

/// True when no byte is above 0x7F.
bool is_ascii(std::string_view text);

/// ASCII letters of [data, data + size) lowered in place; every other byte is left alone.
void ascii_lower_in_place(char* data, std::size_t size);

/// Copies `size` bytes from `from` to `to`, lowering ASCII letters on the way.
void ascii_lower_copy(const char* from, char* to, std::size_t size);

/// The offset of the first place where `text`, with its ASCII letters lowered, holds `needle`
/// (which has no upper-case ASCII letters); npos when there is none.
std::size_t find_ascii_folded(std::string_view text, std::string_view needle);

/// True when some non-ASCII character of the text changes under the lower-case mapping, so
/// that ASCII lowering alone would not give to_lower(text). Ill-formed bytes never count.
bool has_non_ascii_cased(std::string_view text);

/// The offset of the first non-ASCII character of `text` that changes under the lower-case
/// mapping, or text.size() when there is none.
std::size_t find_non_ascii_cased(std::string_view text);

}  // namespace lower_case
