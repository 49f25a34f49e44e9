#pragma once
// Small text helpers the store needs: Unicode white-space trimming and UTF-8 checks.

#include <string>
#include <string_view>

namespace store {

/// The text without leading and trailing Unicode white space (White_Space property).
std::string_view trim_white_space(std::string_view text);

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace store
