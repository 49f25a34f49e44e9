#include "base/lower_case.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lower_case {
namespace {

constexpr std::uint32_t kCodePoints = 0x110000;

// One bit per code point that the lower-case mapping changes.
const std::vector<std::uint64_t>& changing_code_points() {
  static const std::vector<std::uint64_t> bits = [] {
    std::vector<std::uint64_t> out(kCodePoints / 64, 0);
    const auto set = [&out](UChar32 c) { out[c / 64] |= std::uint64_t{1} << (c % 64); };
    UErrorCode err = U_ZERO_ERROR;
    if (const USet* cwl = u_getBinaryPropertySet(UCHAR_CHANGES_WHEN_LOWERCASED, &err); U_SUCCESS(err)) {
      for (int32_t i = 0, n = uset_getItemCount(cwl); i < n; ++i) {
        UChar32 start = 0, end = 0;
        UErrorCode item_err = U_ZERO_ERROR;
        if (uset_getItem(cwl, i, &start, &end, nullptr, 0, &item_err) == 0) {
          for (UChar32 c = start; c <= end; ++c) set(c);
        }
      }
    }
    // The simple mapping as well, in case the property leaves any such character out.
    for (UChar32 c = 0x80; c < static_cast<UChar32>(kCodePoints); ++c) {
      if (u_tolower(c) != c) set(c);
    }
    return out;
  }();
  return bits;
}

// For each byte, whether it may start a sequence of a character the mapping changes.
const std::array<bool, 256>& cased_leads() {
  static const std::array<bool, 256> leads = [] {
    const auto& bits = changing_code_points();
    const auto any = [&bits](std::uint32_t from, std::uint32_t to) {
      for (std::uint32_t c = from; c < to && c < kCodePoints; ++c) {
        if (bits[c / 64] >> (c % 64) & 1) return true;
      }
      return false;
    };
    std::array<bool, 256> out{};
    for (std::uint32_t b = 0xC2; b <= 0xDF; ++b) out[b] = any((b & 0x1F) << 6, ((b & 0x1F) + 1) << 6);
    for (std::uint32_t b = 0xE0; b <= 0xEF; ++b) out[b] = any((b & 0x0F) << 12, ((b & 0x0F) + 1) << 12);
    for (std::uint32_t b = 0xF0; b <= 0xF4; ++b) out[b] = any((b & 0x07) << 18, ((b & 0x07) + 1) << 18);
    return out;
  }();
  return leads;
}

// The well-formed sequence at text[i] (a byte above 0x7F): its length and code point, or
// length 0 when ill-formed.
std::size_t decode(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b0 = byte(0);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    lo = b0 == 0xE0 ? 0xA0 : 0x80;
    hi = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    lo = b0 == 0xF0 ? 0x90 : 0x80;
    hi = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (i + need >= text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const unsigned char b = byte(k);
    if (b < lo || b > hi) {
      return 0;
    }
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return need + 1;
}

}  // namespace

bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) {
      return false;
    }
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      return false;
    }
  }
  return true;
}

void ascii_lower_copy(const char* from, char* to, std::size_t size) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Signed compares: bytes above 0x7F are negative and never fall in 'A'..'Z'.
  const __m128i before_a = _mm_set1_epi8('A' - 1);
  const __m128i after_z = _mm_set1_epi8('Z' + 1);
  const __m128i bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmplt_epi8(v, after_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(v, _mm_and_si128(upper, bit)));
  }
#endif
  for (; i < size; ++i) {
    const auto b = static_cast<unsigned char>(from[i]);
    to[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
  }
}

void ascii_lower_in_place(char* data, std::size_t size) {
  ascii_lower_copy(data, data, size);
}

std::size_t find_non_ascii_cased(std::string_view text) {
  const auto& bits = changing_code_points();
  const auto& leads = cased_leads();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Whether the character starting at i changes; ill-formed bytes never do.
  const auto cased_at = [&](std::size_t i) {
    std::uint32_t cp = 0;
    return leads[p[i]] && decode(text, i, cp) != 0 && (bits[cp / 64] >> (cp % 64) & 1);
  };
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: only lead bytes (0xC0 and up) can start a character to test, and
  // in Chinese text most of those start CJK ideographs, which the lead table rules out.
  const __m128i continuation_top = _mm_set1_epi8(static_cast<char>(0xBF));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(v) == 0) {
      continue;
    }
    // Signed: 0xC0..0xFF are -64..-1, above 0xBF (-65); ASCII is positive.
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, continuation_top), _mm_cmplt_epi8(v, _mm_setzero_si128()));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(lead)); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (cased_at(at)) {
        return at;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] >= 0xC0 && cased_at(i)) {
      return i;
    }
  }
  return n;
}

std::size_t find_ascii_folded(std::string_view text, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n == 0) {
    return 0;
  }
  if (text.size() < n) {
    return std::string_view::npos;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(text.data());
  const auto* k = reinterpret_cast<const unsigned char*>(needle.data());
  const auto fold = [](unsigned char b) { return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b | 0x20) : b; };
  const auto rest_matches = [&](std::size_t at) {
    for (std::size_t j = 1; j + 1 < n; ++j) {
      if (fold(h[at + j]) != k[j]) return false;
    }
    return true;
  };
  const std::size_t last_start = text.size() - n;
  std::size_t i = 0;
#ifdef __SSE2__
  // Compare the needle's first and last bytes at sixteen places at once; a letter is compared
  // with the 0x20 bit set, which folds its upper case (and lets a few other bytes through,
  // which the full check then refuses).
  const auto letter = [](unsigned char b) { return b >= 'a' && b <= 'z'; };
  const __m128i first = _mm_set1_epi8(static_cast<char>(k[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(k[n - 1]));
  const __m128i first_fold = _mm_set1_epi8(letter(k[0]) ? 0x20 : 0);
  const __m128i last_fold = _mm_set1_epi8(letter(k[n - 1]) ? 0x20 : 0);
  for (; i + 16 <= last_start + 1; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), first_fold);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1)), last_fold);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (fold(h[at]) == k[0] && fold(h[at + n - 1]) == k[n - 1] && rest_matches(at)) {
        return at;
      }
    }
  }
#endif
  for (; i <= last_start; ++i) {
    if (fold(h[i]) == k[0] && fold(h[i + n - 1]) == k[n - 1] && rest_matches(i)) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool has_non_ascii_cased(std::string_view text) {
  return find_non_ascii_cased(text) != text.size();
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  if (is_ascii(text) || text.size() > static_cast<std::size_t>(INT32_MAX)) {
    ascii_lower_in_place(out.data(), out.size());
    return out;
  }
  std::string lowered;
  lowered.reserve(text.size());
  icu::StringByteSink<std::string> sink(&lowered, static_cast<int32_t>(text.size()));
  UErrorCode err = U_ZERO_ERROR;
  // "" is the root locale: no Turkish or Lithuanian rules, whatever the machine's locale.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, err);
  if (U_FAILURE(err)) {
    ascii_lower_in_place(out.data(), out.size());
    return out;
  }
  return lowered;
}

}  // namespace lower_case
