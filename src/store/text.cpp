/*
 * Provides UTF-8 helpers built on one decoder. utf8_sequence_length checks the sequence at the
 * front of a view against the well-formed byte ranges and reports the length of any ill-formed
 * prefix. Validation, lossy repair, white-space tests for trimming and splitting, and detecting a
 * sequence cut off at the end all go through it. first_chars counts characters by their lead
 * bytes, and the case helpers change ASCII letters only.
 */
#include "store/text.h"

#include <cstdint>

#include "base/lower_case.h"

namespace store {
namespace {

/// Length of the well-formed UTF-8 sequence at the front of `s`, or 0 when the first bytes
/// are ill-formed; `bad_len` gets the length of the maximal ill-formed prefix to replace.
std::size_t utf8_sequence_length(std::string_view s, std::size_t& bad_len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The default of one means a bad lead byte is replaced on its own.
  bad_len = 1;
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    // The narrowed second-byte ranges exclude overlong three-byte forms (after E0), surrogates
    // (after ED), overlong four-byte forms (after F0) and values above U+10FFFF (after F4).
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) {
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) {
      return 0;
    }
    // Only the second byte has a narrowed range.
    lo = 0x80, hi = 0xBF;
    // The bad length grows with each accepted continuation byte. For E2 82 followed by 'A', it
    // reaches 2, so those two bytes become one U+FFFD and 'A' is kept.
    bad_len = i + 1;
  }
  return need + 1;
}

bool white_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Covers the ASCII space and tab through carriage return.
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) {
    len = 1;
    return true;
  }
  std::size_t bad = 0;
  const std::size_t n = utf8_sequence_length(s.substr(i), bad);
  // ASCII bytes that are not spaces, and ill-formed bytes such as a lone continuation byte, are
  // not white space.
  if (n < 2) {
    return false;
  }
  std::uint32_t cp = 0;
  if (n == 2) {
    cp = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
  } else if (n == 3) {
    cp = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
         (static_cast<unsigned char>(s[i + 2]) & 0x3F);
  } else {
    // No four-byte character counts as white space here.
    return false;
  }
  len = n;
  // The Unicode spaces: next line, no-break space, ogham space mark, the U+2000 to U+200A spaces,
  // line and paragraph separators, narrow no-break, medium mathematical and ideographic space.
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t len = 0;
  while (!text.empty() && white_space_at(text, 0, len)) {
    text.remove_prefix(len);
  }
  // Scan backwards to the start of the last character, then test it.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Backs up over at most three continuation bytes, so the candidate start lies no more than
    // three bytes before the end.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    // The character must end exactly at the end of the text, so a trailing C2 A0 is removed, while
    // a stray continuation byte stops the trimming.
    if (white_space_at(text, start, len) && start + len == text.size()) {
      text.remove_suffix(len);
    } else {
      break;
    }
  }
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    if (white_space_at(text, i, len)) {
      if (i > start) {
        pieces.push_back(text.substr(start, i - start));
      }
      i += len;
      start = i;
    } else {
      // Bytes of other characters are stepped one at a time. This works because continuation bytes
      // never test as white space. For example, "a  b" splits into "a" and "b".
      ++i;
    }
  }
  if (i > start) {
    pieces.push_back(text.substr(start, i - start));
  }
  return pieces;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence_length(bytes.substr(i), bad);
    if (n == 0) {
      // Any ill-formed or truncated sequence rejects the whole text; empty text is valid.
      return false;
    }
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence_length(bytes.substr(i), bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Each ill-formed prefix becomes one U+FFFD. F0 9F at the end gives one replacement, while
      // FF FE gives two.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf8_incomplete_tail(std::string_view bytes) {
  // Looks back at most three bytes and returns how many trailing bytes could only be a valid
  // sequence cut short. A trailing E2 82 gives 2, while a complete E2 82 AC gives 0.
  for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - k]);
    if (lead < 0x80) {
      return 0;
    }
    if (lead < 0xC0) {
      continue;  // a continuation byte: the lead lies further back
    }
    std::size_t bad = 0;
    const bool cut_short = lead >= 0xC2 && lead <= 0xF4 &&
                           utf8_sequence_length(bytes.substr(bytes.size() - k), bad) == 0 && bad == k;
    return cut_short ? k : 0;
  }
  return 0;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // Continuation bytes are attached to the character before them, so first_chars("héllo", 2) gives
  // "hé", which is three bytes.
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;  // continuation bytes belong to the character just counted
    }
  }
  return text.substr(0, end);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  lower_case::ascii_lower_in_place(out.data(), out.size());
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Lowering ASCII keeps the byte length, so unequal sizes can never match and are rejected
  // without copying.
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

}  // namespace store
