#pragma once
// Small text helpers the store needs: Unicode white-space trimming, UTF-8 checks and ASCII case.

#include <string>
#include <string_view>
#include <vector>

namespace store {

/// The text without leading and trailing Unicode white space (White_Space property).
std::string_view trim_white_space(std::string_view text);

/// The pieces of the text between runs of Unicode white space; no empty piece.
std::vector<std::string_view> split_white_space(std::string_view text);

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// The length (0 to 3) of a character cut short at the end of `bytes`: a valid lead byte
/// and the valid continuation bytes after it, too few to finish it.
std::size_t utf8_incomplete_tail(std::string_view bytes);

/// The first `count` characters of valid UTF-8 text (all of it when shorter); never cuts one.
std::string_view first_chars(std::string_view text, std::size_t count);

/// The text with the ASCII letters in lower case; other bytes unchanged.
std::string lower_ascii(std::string_view text);

/// True when the texts are equal once their ASCII letters are in one case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace store
