// The locale-independent lower-case mapping and its ASCII shortcuts.

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "base/lower_case.h"

namespace {

TEST(LowerCase, FullMappingTable) {
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"ascii", "GateWay ERROR 42", "gateway error 42"},
      {"chinese unchanged", "启动失败：Port 被占用", "启动失败：port 被占用"},
      {"latin-1", "ÀÉÎÕÜ Ça", "àéîõü ça"},
      {"dotted capital i takes the combining dot", "İstanbul", "i̇stanbul"},
      {"word-final sigma", "ΟΔΟΣ ΣΑ", "οδος σα"},
      {"full-width letters", "ＥＲＲＯＲ", "ｅｒｒｏｒ"},
      {"kelvin sign becomes ascii", "\u212AELVIN", "kelvin"},
      {"cyrillic", "ОШИБКА", "ошибка"},
      {"ill-formed bytes pass through", "AB\xFF" "CD", "ab\xFF" "cd"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lower_case::to_lower(c.input), c.want);
  }
}

TEST(LowerCase, TheMachineLocaleDoesNotChangeTheMapping) {
  // A Turkish locale would map "I" to a dotless "ı"; the mapping here never does.
  const char* old = ::setlocale(LC_ALL, nullptr);
  // The next setlocale call may overwrite the text that setlocale returns, so the name is copied
  // before switching. A failed query restores the C locale instead.
  const std::string saved = old ? old : "C";
  ::setlocale(LC_ALL, "tr_TR.UTF-8");
  EXPECT_EQ(lower_case::to_lower("FATAL İÇERİK"), "fatal i̇çeri̇k");
  ::setlocale(LC_ALL, saved.c_str());
}

// find_non_ascii_cased gives a byte offset. In "错误Ａ" the two Chinese characters take three bytes
// each, so the full-width capital starts at 6. In "αΣ" the two-byte α puts Σ at 2.
TEST(LowerCase, NonAsciiCasedDetection) {
  struct Case {
    std::string name, input;
    std::size_t want;  // offset of the first changing character, or npos for none
  } cases[] = {
      {"ascii only", "ERROR at Foo.bar()", std::string::npos},
      {"chinese and full-width punctuation", "服务启动失败，端口：18789（已占用）", std::string::npos},
      {"full-width capital", "错误Ａ", 6},
      {"kelvin after ascii", "abc\u212A", 3},
      {"lower-case greek stays", "αβγ", std::string::npos},
      {"capital greek", "αΣ", 2},
      {"ill-formed bytes are not cased", "\xC3(\xE4\xB8", std::string::npos},
      {"truncated sequence at the end", "ab\xC3", std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = lower_case::find_non_ascii_cased(c.input);
    // A result equal to the input's size counts the same as npos, so either way of reporting none
    // is accepted.
    EXPECT_EQ(at == c.input.size() ? std::string::npos : at, c.want);
    EXPECT_EQ(lower_case::has_non_ascii_cased(c.input), c.want != std::string::npos);
    // Where nothing non-ASCII changes, ASCII lowering is the whole mapping.
    if (c.want == std::string::npos && c.name.find("ill-formed") == std::string::npos) {
      std::string ascii = c.input;
      lower_case::ascii_lower_in_place(ascii.data(), ascii.size());
      EXPECT_EQ(ascii, lower_case::to_lower(c.input));
    }
  }
}

TEST(LowerCase, AsciiCopyLowersEveryLengthAndLeavesHighBytes) {
  std::string from;
  // from[i] holds the byte value i, so each tested length covers the first len byte values, up to
  // all 256.
  for (int i = 0; i < 256; ++i) from += static_cast<char>(i);
  // The lengths sit just under, at and just over 16, plus 0 and the full 256.
  for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 255u, 256u}) {
    SCOPED_TRACE(len);
    std::string to(len, '\0');
    lower_case::ascii_lower_copy(from.data(), to.data(), len);
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned char b = static_cast<unsigned char>(from[i]);
      // Only 'A' to 'Z' (65 to 90) gain 32, so 'Q' (81) becomes 113, 'q'. Bytes 128 to 255 come
      // out unchanged. ASSERT stops at the first wrong byte and reports its index.
      ASSERT_EQ(static_cast<unsigned char>(to[i]), (b >= 'A' && b <= 'Z') ? b + 32 : b) << i;
    }
  }
  EXPECT_TRUE(lower_case::is_ascii("plain text of some length"));
  // The final é is two bytes above 127, which is enough to make the text non-ASCII.
  EXPECT_FALSE(lower_case::is_ascii("plain text of some lengté"));
}

}  // namespace

namespace {

// find_ascii_folded returns the byte offset of the needle and folds only ASCII letters. long_text
// is 40 + 13 + 3 = 56 bytes, so "ryyy" sits at 52. "@" and "`" differ by 32 like a case pair but
// are not letters, so "`a" never matches "@A". Each Chinese character is three bytes, so 失败 after
// four of them is at 12.
TEST(LowerCase, FoldedFindTable) {
  const std::string long_text = std::string(40, 'x') + "Gateway ERROR" + std::string(3, 'y');
  struct Case {
    std::string name, text, needle;
    std::size_t want;
  } cases[] = {
      {"upper case in the text", "an ERROR here", "error", 3},
      {"past the first sixteen bytes", long_text, "gateway error", 40},
      {"at the very end", long_text, "ryyy", long_text.size() - 4},
      {"one byte", "abcD", "d", 3},
      {"bytes that only look folded", "@[`{", "`{", 2},
      {"a folded non-letter is refused", "@A", "`a", std::string::npos},
      {"non-ascii needle", "服务启动失败，重试", "失败", 12},
      {"non-ascii bytes are not folded", "ÀB", "àb", std::string::npos},
      {"needle longer than the text", "ab", "abc", std::string::npos},
      {"no match across many blocks", std::string(100, 'e'), "et", std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lower_case::find_ascii_folded(c.text, c.needle), c.want);
  }
}

}  // namespace
