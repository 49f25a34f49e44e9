// What the chat listings take from OpenClaw's JSON lines: time stamps, message texts, preview
// cuts, keywords and transcript paths.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "logs/session_index.h"
#include "logs/transcript_text.h"
#include "store/store_fixture.h"

namespace {

using nlohmann::json;
using logs::json_timestamp_ms;
using logs::parse_transcript_message;
using logs::truncate_preview;
using store_testing::repeat;

// Non-negative integers pass through as milliseconds. Strings need a full date, a time and a Z or
// numeric offset, and anything else gives nullopt. The offset is subtracted to reach UTC, so
// 03:04:05 at +08:00 is 19:04:05 UTC and 12:00 at -05:30 is 17:30 UTC. Fractions keep at most
// three digits, without rounding: .617999999 gives 617 ms and .6 gives 600. Second 60 rolls into
// the next minute, and a result before the epoch gives nullopt.
TEST(TranscriptTextTest, Timestamps) {
  struct Case {
    const char* name;
    json value;
    std::optional<std::uint64_t> want;
  };
  // Lower-case t and z and a space between date and time are accepted. Only white space around the
  // text is trimmed; trailing words, a dot with no digits, hour 24 and days that do not exist are
  // refused.
  const std::vector<Case> cases = {
      {"milliseconds", 1797270598597ULL, 1797270598597ULL},
      {"zero", 0, 0},
      {"negative number", -1, std::nullopt},
      {"fraction number", 1.5, std::nullopt},
      {"Z with milliseconds", "2026-12-14T17:49:58.617Z", 1797270598617ULL},
      {"trimmed", "  2026-12-14T17:49:58.617Z\n", 1797270598617ULL},
      {"positive offset", "2026-01-02T03:04:05+08:00", 1767294245000ULL},
      {"negative offset on a leap day", "2024-02-29T12:00:00-05:30", 1709227800000ULL},
      {"one fraction digit", "2026-12-14T17:49:58.6Z", 1797270598600ULL},
      {"nine fraction digits cut to milliseconds", "2026-12-14T17:49:58.617999999Z", 1797270598617ULL},
      {"lower-case t and z", "2026-12-14t17:49:58.617z", 1797270598617ULL},
      {"space between date and time", "2026-12-14 17:49:58.617Z", 1797270598617ULL},
      {"leap second", "2016-12-31T23:59:60Z", 1483228800000ULL},
      {"the epoch by an offset", "1970-01-01T08:00:00+08:00", 0},
      {"before 1970", "1969-12-31T23:59:59Z", std::nullopt},
      {"no offset", "2026-12-14T17:49:58", std::nullopt},
      {"date only", "2026-12-14", std::nullopt},
      {"30 February", "2026-02-30T00:00:00Z", std::nullopt},
      {"29 February of a common year", "2026-02-29T00:00:00Z", std::nullopt},
      {"hour 24", "2026-12-14T24:00:00Z", std::nullopt},
      {"empty fraction", "2026-12-14T17:49:58.Z", std::nullopt},
      {"text after the offset", "2026-12-14T17:49:58Z trailing", std::nullopt},
      {"blank", "   ", std::nullopt},
      {"boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_timestamp_ms(c.value), c.want);
  }
}

// Wraps inner in the given number of single-element arrays, so levels 2 gives [[inner]] and levels
// 0 returns inner unchanged.
json nested(json inner, int levels) {
  for (int i = 0; i < levels; ++i) inner = json::array({inner});
  return inner;
}

// Each line goes through dump, so object members reach the parser in nlohmann::json's sorted key
// order. A result needs type message, an object message, a non-blank string role and non-blank
// text.
TEST(TranscriptTextTest, MessageLines) {
  struct Case {
    const char* name;
    json line;
    std::optional<std::string> want_role;
    std::string want_text;
    std::optional<std::uint64_t> want_ms;
  };
  const auto message = [](json role, json content) {
    return json{{"type", "message"}, {"message", {{"role", role}, {"content", content}}}};
  };
  json with_time = message("user", "hi");
  with_time["timestamp"] = "2026-12-14T17:49:58.617Z";
  json with_ms = message("user", "hi");
  with_ms["timestamp"] = 42;
  // The image block's members arrive as size, type and url; the number adds nothing, so the text
  // is image and file.png joined by a newline. When content is present, other members are skipped,
  // even a that sorts before it. Six wrapping arrays still reach the string, while seven reach
  // nothing and so reject the whole line.
  const std::vector<Case> cases = {
      {"string content trimmed", message("user", "  hi there \n"), "user", "hi there", std::nullopt},
      {"two text blocks", message("assistant", json::array({{{"type", "text"}, {"text", "one"}}, {{"type", "text"}, {"text", "two"}}})),
       "assistant", "one\ntwo", std::nullopt},
      {"a block without text or content gives its strings by name",
       message("user", json::array({{{"type", "image"}, {"url", "file.png"}, {"size", 3}}})), "user", "image\nfile.png",
       std::nullopt},
      {"content before other members", message("user", {{"content", "inner"}, {"a", "skipped"}}), "user", "inner",
       std::nullopt},
      {"text wins over content", message("user", {{"text", "t"}, {"content", "c"}}), "user", "t", std::nullopt},
      {"a string at depth 6 counts", message("user", nested("deep", 6)), "user", "deep", std::nullopt},
      {"a string at depth 7 is ignored", message("user", nested("deep", 7)), std::nullopt, "", std::nullopt},
      {"blank pieces are skipped", message("user", json::array({" ", "a", ""})), "user", "a", std::nullopt},
      {"role trimmed", message("  tool ", "x"), "tool", "x", std::nullopt},
      {"RFC 3339 time", with_time, "user", "hi", 1797270598617ULL},
      {"millisecond time", with_ms, "user", "hi", 42},
      {"empty role", message(" ", "x"), std::nullopt, "", std::nullopt},
      {"role not a string", message(1, "x"), std::nullopt, "", std::nullopt},
      {"only blank text", message("user", "  "), std::nullopt, "", std::nullopt},
      {"numbers and booleans give nothing", message("user", json::array({1, true, nullptr})), std::nullopt, "",
       std::nullopt},
      {"not a message line", {{"type", "session"}, {"message", {{"role", "user"}, {"content", "x"}}}}, std::nullopt, "",
       std::nullopt},
      {"message not an object", {{"type", "message"}, {"message", "x"}}, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_transcript_message(c.line.dump());
    // ASSERT stops the test on a presence mismatch, so the checks below never dereference an empty
    // result.
    ASSERT_EQ(got.has_value(), c.want_role.has_value());
    if (got) {
      EXPECT_EQ(got->role, *c.want_role);
      EXPECT_EQ(got->text, c.want_text);
      EXPECT_EQ(got->timestamp_ms, c.want_ms);
    }
  }
  // Text that is not JSON, the empty string included, gives nullopt rather than throwing.
  EXPECT_FALSE(parse_transcript_message("{not json"));
  EXPECT_FALSE(parse_transcript_message(""));
}

// Text is trimmed first, then counted in characters, not bytes: with n 4, a plus five 语 keeps a
// and three 语, then adds the marker. Text at or under n gets no marker. In the white-space case
// the first 181 characters end in a space and a full-width space, and both are dropped before the
// marker.
TEST(TranscriptTextTest, PreviewCuts) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::size_t n;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, 180, std::nullopt},
      {"500 characters", repeat("x", 500), 180, repeat("x", 180) + "..."},
      {"exactly 180 characters", repeat("x", 180), 180, repeat("x", 180)},
      {"181 characters", repeat("x", 181), 180, repeat("x", 180) + "..."},
      {"Chinese at the cut", repeat("中", 200), 180, repeat("中", 180) + "..."},
      {"Chinese of exactly the count", repeat("中", 180), 180, repeat("中", 180)},
      {"mixed widths", "a" + repeat("语", 5) + "b", 4, "a语语语..."},
      {"white space at the cut removed", repeat("x", 179) + " \u3000" + repeat("y", 10), 181, repeat("x", 179) + "..."},
      {"trimmed before counting", "  " + repeat("x", 180) + " \n", 180, repeat("x", 180)},
      {"blank becomes empty", "   ", 180, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncate_preview(c.text, c.n), c.want);
  }
}

// Lower-casing reaches non-ASCII letters such as Ä. The search text is folded too, and phrases
// with inner spaces and Chinese substrings match.
TEST(TranscriptTextTest, Keywords) {
  EXPECT_EQ(logs::normalize_keyword("  HeLLo World "), "hello world");
  EXPECT_EQ(logs::normalize_keyword("ÄRGER"), "ärger");
  EXPECT_EQ(logs::normalize_keyword("  \t "), std::nullopt);
  EXPECT_EQ(logs::normalize_keyword(std::nullopt), std::nullopt);
  EXPECT_TRUE(logs::contains_keyword("Ein ÄRGER-Fall", "ärger"));
  EXPECT_TRUE(logs::contains_keyword("ERROR in Gateway", "error in"));
  EXPECT_TRUE(logs::contains_keyword("网关连接失败", "连接"));
  EXPECT_FALSE(logs::contains_keyword("nothing here", "error"));
}

// An absent or blank sessionFile falls back to the sessions folder plus id and .jsonl. A trimmed
// absolute path is used as it stands, and a relative one is joined to the sessions folder.
TEST(TranscriptTextTest, TranscriptPaths) {
  struct Case {
    const char* name;
    std::optional<std::string> session_file;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no sessionFile", std::nullopt, "/s/agents/a/sessions/id-1.jsonl"},
      {"absolute", "/elsewhere/t.jsonl", "/elsewhere/t.jsonl"},
      {"absolute trimmed", "  /elsewhere/t.jsonl \n", "/elsewhere/t.jsonl"},
      {"relative", "sub/t.jsonl", "/s/agents/a/sessions/sub/t.jsonl"},
      {"blank", "   ", "/s/agents/a/sessions/id-1.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logs::resolve_transcript_path("/s/agents/a/sessions", "id-1", c.session_file).string(), c.want);
  }
  EXPECT_EQ(logs::trajectory_path("/s/agents/a/sessions", "id-1").string(),
            "/s/agents/a/sessions/id-1.trajectory.jsonl");
}

}  // namespace
