// Keyword search over a catalogue file: grouping into entries, case-blind matching, the ring
// of kept matches, and the scan's agreement with a plain line-by-line reading.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/lower_case.h"
#include "logs/log_search.h"
#include "store/store_fixture.h"
#include "store/text.h"

namespace {

namespace fs = std::filesystem;
using store_testing::call_command;
using store_testing::write_file;

// Each search lists the catalogue afresh from the state dir and the runtime folder, so files
// written after SetUp are always seen.
class LogSearchTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_runtime = m_root / "runtime-logs";
    fs::create_directory(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
  }
  fs::path gateway_log() const { return state_dir() / "logs" / "gateway.log"; }
  // Searches the catalogue entry with this id. On an error it records a test failure and returns a
  // default result, so the caller's own checks still run. The default limit of 200 is the size of
  // the ring of kept matches.
  logs::LogSearchResult search(const std::string& keyword, std::uint64_t limit = 200,
                                  const std::string& id = "gateway") {
    auto r = logs::search_log_file(logs::list_log_file_entries(state_dir().string(), m_runtime), id, keyword,
                                      limit);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(logs::LogSearchResult{});
  }
  fs::path m_runtime;
};

// The line as the logs page shows it: terminal escapes removed.
std::string without_escapes(const std::string& line) {
  // Removes ESC followed by one of these: a bracket sequence of parameters and intermediates
  // closed by a final byte; a right-bracket string ended by BEL or ESC backslash; a charset pick
  // of two characters; or one of the listed single letters. An ESC that fits none of these stays
  // in the text. The pattern is static, so it is compiled once.
  static const std::regex escape(R"(\x1B(?:\[[0-9;?]*[ -/]*[@-~]|\][^\x07\x1B\n]*(?:\x07|\x1B\\)|[()][0-9A-Za-z]|[=>78DEHMNOZc]))");
  return std::regex_replace(line, escape, "");
}

// The plain reading of the rules: every line without escapes and decoded, every entry joined
// and lower-cased.
logs::LogSearchScan reference_scan(const std::string& bytes, const std::string& needle, std::uint64_t limit) {
  logs::LogSearchScan out;
  std::vector<std::string> entry;
  // Joins the held lines with LF and trims the whole. This also drops any blank lines held at the
  // entry's end, and an entry that is blank after trimming is neither counted nor kept.
  const auto flush = [&] {
    if (entry.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < entry.size(); ++i) joined += (i ? "\n" : "") + entry[i];
    entry.clear();
    const std::string text(store::trim_white_space(joined));
    if (text.empty() || lower_case::to_lower(text).find(needle) == std::string::npos) return;
    ++out.total_matches;
    out.entries.push_back(text);
    // The ring keeps only the last `limit` matches, while total_matches counts all of them. With
    // limit 5 the sixth match pushes out the first. With limit 0 each push is erased at once.
    if (out.entries.size() > limit) out.entries.erase(out.entries.begin());
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t lf = bytes.find('\n', pos);
    // A last line with no LF runs to the end of the bytes.
    if (lf == std::string::npos) lf = bytes.size();
    const std::string decoded = store::utf8_lossy(without_escapes(bytes.substr(pos, lf - pos)));
    // When lf equals the size, pos goes one past it and the loop ends.
    pos = lf + 1;
    const std::string_view trimmed = store::trim_white_space(decoded);
    // Keeps the leading blanks and cuts at the end of the trimmed view. For example, "  second
    // line after a blank   " becomes "  second line after a blank". This relies on the trimmed
    // view pointing into `decoded`.
    const std::string line(decoded.data(), trimmed.empty() ? 0 : trimmed.data() + trimmed.size() - decoded.data());
    if (trimmed.empty()) {
      // Blank lines before the first entry are dropped. Inside an entry they are held as empty
      // strings.
      if (!entry.empty()) entry.push_back("");
      continue;
    }
    // Flushing on both sides makes the JSON line an entry of its own, even in the middle of a run
    // of continuation lines.
    if (trimmed.front() == '{' && trimmed.back() == '}') {
      flush();
      entry.push_back(line);
      flush();
      continue;
    }
    // A header only closes an entry when one is open. Otherwise it simply starts the first entry,
    // as any other line would.
    if (!entry.empty() && logs::is_log_entry_header(trimmed)) flush();
    entry.push_back(line);
  }
  // The last entry has no following header, so it is flushed here.
  flush();
  return out;
}

// The cases pin the header rule. A date prefix counts only with a 'T' right after it. A leading
// bracketed word counts only when its closing bracket is followed by a colon or by a blank and
// more text. In "[a][b] text", the second pair satisfies this.
TEST(LogSearchHeader, HeaderRuleTable) {
  struct Case {
    std::string name, line;
    bool want;
  } cases[] = {
      {"rfc 3339 time", "2026-05-07T10:00:00.123+08:00 [gateway] ready", true},
      {"time alone", "2026-05-07T", true},
      {"date without T", "2026-05-07 10:00:00 ready", false},
      {"too short", "2026-05-07", false},
      {"letters in the year", "20a6-05-07T10:00:00Z", false},
      {"manager log line", "[2026-05-07 10:00:00] [服务] 开始启动", true},
      {"bracketed tag and colon", "[gateway]: listening", true},
      {"bracketed word, blank, text", "[ws] connected", true},
      {"bracketed word without the blank", "[ws]connected", false},
      {"bracket closed at the very end", "[ws]", false},
      {"bracket then trailing blank only", "[ws] ", false},
      {"second bracket pair counts", "[a][b] text", true},
      {"stack frame", "at Object.<anonymous> (/app/index.js:10:5)", false},
      {"json object", "{\"time\":\"2026-05-07T10:00:00Z\"}", false},
      {"ill-formed byte shifts the T", "2026-\xFF" "5-07T10", false},
      {"empty", "", false},
  };
  // SCOPED_TRACE labels every failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logs::is_log_entry_header(c.line), c.want);
  }
}

// The twenty "at" lines have no header form, so they continue the Error line's entry. The second
// stamped line closed the first entry, and the third starts the next one. An upper-case keyword
// finds a lower-case word in the fifteenth frame.
TEST_F(LogSearchTest, AStackTraceIsOneEntryFoundByAWordOfItsFifteenthLine) {
  std::string text = "2026-05-07T10:00:00Z [gateway] starting\n2026-05-07T10:00:01Z Error: boom\n";
  for (int i = 1; i <= 20; ++i) {
    text += "    at frame" + std::to_string(i) + (i == 15 ? " (needle.js:1:1)" : " (x.js:1:1)") + "\n";
  }
  text += "2026-05-07T10:00:02Z [gateway] recovered\n";
  write_file(gateway_log(), text);
  const auto r = search("NEEDLE.JS");
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_TRUE(r.entries[0].starts_with("2026-05-07T10:00:01Z Error: boom\n    at frame1 (x.js:1:1)"));
  EXPECT_TRUE(r.entries[0].ends_with("    at frame20 (x.js:1:1)"));
  // The entry's twenty-one lines, joined, hold twenty LFs.
  EXPECT_EQ(std::count(r.entries[0].begin(), r.entries[0].end(), '\n'), 20);
  EXPECT_EQ(r.total_matches, 1u);
  // One match is within the limit of 200, so nothing is cut.
  EXPECT_FALSE(r.truncated);
}

// The blank and blank-looking lines after the sign line fall inside that entry, and its final trim
// drops them. The same happens to the two LFs at the end of the file.
TEST_F(LogSearchTest, CaseAndScriptTable) {
  write_file(gateway_log(),
             "[2026-05-07 10:00:00] [服务] gateway error: port busy\n"
             "[2026-05-07 10:00:01] [服务] Error again\n"
             "[2026-05-07 10:00:02] [服务] all good\n"
             "[2026-05-07 10:00:03] [服务] ✗ 启动失败：端口被占用\n"
             "[2026-05-07 10:00:04] [服务] ＥＲＲＯＲ in full width\n"
             "[2026-05-07 10:00:05] [服务] \u212AELVIN sign\n"
             "\n"
             "   \n"
             "[2026-05-07 10:00:06] [服务] first line\n"
             "\n"
             "  second line after a blank   \n"
             "\n\n");
  struct Case {
    std::string name, keyword;
    std::vector<std::string> want;
  } cases[] = {
      {"upper-case keyword finds both cases",
       "ERROR",
       {"[2026-05-07 10:00:00] [服务] gateway error: port busy", "[2026-05-07 10:00:01] [服务] Error again"}},
      {"chinese keyword", "启动失败", {"[2026-05-07 10:00:03] [服务] ✗ 启动失败：端口被占用"}},
      {"full-width keyword in either case", "ｅｒｒｏｒ", {"[2026-05-07 10:00:04] [服务] ＥＲＲＯＲ in full width"}},
      {"kelvin sign lowers to ascii", "kelvin", {"[2026-05-07 10:00:05] [服务] \u212AELVIN sign"}},
      {"keyword trimmed, inner blank kept", "  port busy\u3000", {"[2026-05-07 10:00:00] [服务] gateway error: port busy"}},
      {"a blank line inside an entry stays, blank lines at its end go",
       "second line",
       {"[2026-05-07 10:00:06] [服务] first line\n\n  second line after a blank"}},
      {"no match", "nothing like this", {}},
  };
  // Every case searches the same file. The want lists are short, so the count equals the kept
  // entries.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = search(c.keyword);
    EXPECT_EQ(r.entries, c.want);
    EXPECT_EQ(r.total_matches, c.want.size());
    // The keyword comes back as received, even the one with outer blanks and an ideographic space,
    // although matching used the trimmed form.
    EXPECT_EQ(r.keyword, c.keyword) << "the keyword is echoed as received";
  }
}

// A line is a non-match when i is a multiple of 6, so 300 - 50 = 250 lines match.
TEST_F(LogSearchTest, TheRingKeepsTheLastMatchesAndCountsAll) {
  std::string text;
  for (int i = 1; i <= 300; ++i) {
    text += "[2026-05-07 10:00:00] line " + std::to_string(i) + (i % 6 == 0 ? " other" : " match") + "\n";
  }
  write_file(gateway_log(), text);  // 250 matching entries
  const auto r = search("match");
  EXPECT_EQ(r.total_matches, 250u);
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.entries.size(), 200u);
  EXPECT_EQ(r.entries.front(), "[2026-05-07 10:00:00] line 61 match");
  EXPECT_EQ(r.entries.back(), "[2026-05-07 10:00:00] line 299 match");

  // Limit 0 still counts every match but keeps none, and so reports truncation.
  const auto none_kept = search("match", 0);
  EXPECT_EQ(none_kept.total_matches, 250u);
  EXPECT_TRUE(none_kept.entries.empty());
  EXPECT_TRUE(none_kept.truncated);

  // A keyword that trims to nothing matches nothing, so neither a count nor truncation appears.
  const auto blank = search(" \t ");
  EXPECT_EQ(blank.total_matches, 0u);
  EXPECT_TRUE(blank.entries.empty());
  EXPECT_FALSE(blank.truncated);
}

// The runtime folder file is reached under its own id. Every line is a JSON object, so each is an
// entry without any header.
TEST_F(LogSearchTest, EachJsonLineOfTheRuntimeLogIsAnEntryOfItsOwn) {
  write_file(m_runtime / "openclaw-2026-05-07.log",
             "{\"0\":\"gateway ready\",\"time\":\"2026-05-07T10:00:00Z\"}\n"
             "{\"0\":\"telegram error\",\"time\":\"2026-05-07T10:00:01Z\"}\n"
             "{\"0\":\"slack ok\",\"time\":\"2026-05-07T10:00:02Z\"}\n");
  const auto r = search("ERROR", 200, "gateway_runtime");
  EXPECT_EQ(r.entries, std::vector<std::string>{"{\"0\":\"telegram error\",\"time\":\"2026-05-07T10:00:01Z\"}"});
  // "time" appears in every line, so each JSON line is counted on its own: three, not one.
  EXPECT_EQ(search("time", 200, "gateway_runtime").total_matches, 3u);
}

// 0xC3 opens a two-byte sequence, but '(' cannot continue it. Lossy decoding replaces the 0xC3
// byte alone and keeps the '('.
TEST_F(LogSearchTest, ABadByteNoLongerHidesTheLinesAfterIt) {
  std::string text;
  for (int i = 1; i <= 1200; ++i) {
    text += "[2026-05-07 10:00:00] line " + std::to_string(i);
    if (i == 1000) text += " bad \xC3\x28 byte";
    text += (i % 100 == 0 ? " hit" : "") + std::string("\n");
  }
  write_file(gateway_log(), text);
  const auto r = search("hit");
  EXPECT_EQ(r.total_matches, 12u);
  ASSERT_EQ(r.entries.size(), 12u);
  EXPECT_EQ(r.entries[9], "[2026-05-07 10:00:00] line 1000 bad \uFFFD( byte hit");
  EXPECT_EQ(r.entries[11], "[2026-05-07 10:00:00] line 1200 hit");
  // The replacement character is part of the matched text, so it can be searched for.
  EXPECT_EQ(search("\uFFFD(").total_matches, 1u) << "the replacement character is searchable";
}

TEST_F(LogSearchTest, FailuresAndMissingFiles) {
  // The catalogue is listed once, before the gateway path is turned into a folder further on, so
  // later searches use the same entries.
  const auto files = logs::list_log_file_entries(state_dir().string(), m_runtime);
  // An id that is not in the catalogue is an error, with the expected message.
  auto unknown = logs::search_log_file(files, "x", "a", 200);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "未找到日志文件: x");

  // A known id whose file does not exist is no error. It returns the entry marked as absent, with
  // no matches.
  auto missing = logs::search_log_file(files, "stderr", "a", 200);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->file.exists);
  EXPECT_EQ(missing->total_matches, 0u);

  // A log path that is no regular file fails the search instead of passing a partial count
  // off as the whole.
  fs::create_directories(gateway_log());
  // A folder at the file's path fails when it is opened, and the error carries the open-failure
  // prefix.
  auto unreadable = logs::search_log_file(files, "gateway", "a", 200);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().starts_with("打开日志文件失败: ")) << unreadable.error();

  // The superuser reads files whatever their mode bits, so the unreadable-file case runs only for
  // other users.
  if (::geteuid() != 0) {
    write_file(state_dir() / "stdout.log", "x\n");
    fs::permissions(state_dir() / "stdout.log", fs::perms::none);
    auto closed = logs::search_log_file(files, "stdout", "x", 200);
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().starts_with("打开日志文件失败: ")) << closed.error();
  }
}

// OpenClaw colours the start of every line of gateway.log: each line is still an entry of its
// own, found by the words the page shows, and comes back without the colours.
TEST_F(LogSearchTest, ColouredGatewayLogCountsEachMatchingLine) {
  // Each line is stamped, and its stamp is a header once the escapes are removed, so every
  // coloured line is an entry of its own.
  std::string text;
  std::vector<std::string> want;
  for (int i = 1; i <= 138; ++i) {
    // i % 60 keeps the seconds field at two digits, padded with a zero below ten.
    const int second = i % 60;
    const std::string time =
        "2026-12-15T14:24:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".657+00:00";
    // i % 10 == 3 holds for 3, 13, ..., 133: 14 of the 138 lines. The other 124 carry "heartbeat
    // ok".
    const std::string words = i % 10 == 3 ? "config hot reload applied (agents)" : "heartbeat ok";
    text += "\x1B[90m" + time + "\x1B[39m \x1B[36m[gateway]\x1B[39m " + words + "\n";
    if (i % 10 == 3) want.push_back(time + " [gateway] " + words);
  }
  write_file(gateway_log(), text);
  struct Case {
    std::string name, keyword;
    std::uint64_t want;
  } cases[] = {
      {"a word on 14 of 138 lines", "hot reload", 14},
      {"the words across a colour change", "[gateway] config", 14},
      {"every other line", "heartbeat ok", 124},
      {"colour codes are not text", "36m", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = search(c.keyword);
    EXPECT_EQ(r.total_matches, c.want);
    EXPECT_EQ(r.entries.size(), c.want);
  }
  // Kept entries come back in file order, without the colour codes.
  EXPECT_EQ(search("hot reload").entries, want);
}

// An escape cut in two by the end of a read is still removed whole.
TEST_F(LogSearchTest, EscapesAcrossTheReadBoundary) {
  // Assumed to equal the scan's read size. The cut positions only test a boundary if the two
  // agree.
  constexpr std::size_t kRead = 1 << 20;  // the scan's read size
  const std::string coloured = "\x1B[90m2026-12-15T14:24:14Z\x1B[39m \x1B[36m[gateway]\x1B[39m needle";
  for (std::size_t cut = 0; cut <= 12; ++cut) {
    SCOPED_TRACE(cut);
    // The padding line ends so that the read boundary falls `cut` bytes into the coloured line.
    std::string text = "2026-12-15T14:24:13Z " + std::string(kRead - cut - 22, 'x') + "\n";
    // The stamp and its blank take 21 bytes and the LF one more, so the padding line is kRead -
    // cut bytes. The boundary then falls `cut` bytes into the first coloured line, across its
    // opening escape and stamp.
    ASSERT_EQ(text.size(), kRead - cut);
    // A second coloured line follows, so a boundary cut that broke the first line would also show
    // up as a wrong second entry.
    text += coloured + "\n" + coloured + " again\n";
    write_file(gateway_log(), text);
    const auto r = search("needle");
    EXPECT_EQ(r.entries, (std::vector<std::string>{"2026-12-15T14:24:14Z [gateway] needle",
                                                   "2026-12-15T14:24:14Z [gateway] needle again"}));
  }
}

TEST_F(LogSearchTest, AgreesWithThePlainReadingAcrossReadBoundaries) {
  // Several megabytes, so entries and hits straddle the scan's 1 MiB reads, with every kind
  // of line: headers, continuations, blanks, JSON, Chinese, cased non-ASCII, bad bytes, CRs.
  const std::vector<std::string> pieces = {
      "[2026-05-07 10:00:00] [服务] Gateway ERROR on port",
      "2026-05-07T10:00:00.5Z info ready",
      "    at Module._compile (node:internal:1:1)",
      "",
      "  \t ",
      "{\"0\":\"runtime Error\",\"time\":\"x\"}",
      "✗ 启动失败：端口被占用 error",
      "ＥＲＲＯＲ full width",
      "\u212AELVIN Error",
      "ΟΔΟΣ error σ",
      "bad \xE4\xB8 bytes error",
      "line with CR error\r",
      "[ws]no blank",
      "[ws] with blank",
      "errorerrorerror",
      "\x1B[90m2026-05-07T10:00:00.657+00:00\x1B[39m \x1B[36m[gateway]\x1B[39m coloured error",
      "\x1B[31mer\x1B[1;31mror\x1B[0m split by a colour",
      "\x1B]0;title\x07\x1B(Bline after a title, \x1B=keypad error",
      "lone \x1B escape and \x1B[ unfinished error",
  };
  // A fixed seed gives the same mix on every run.
  std::mt19937 rng(7);
  std::string text;
  // Just over 3 MiB, so the text crosses at least three read boundaries at arbitrary offsets.
  while (text.size() < 3 * 1024 * 1024 + 777) {
    text += pieces[rng() % pieces.size()];
    text += '\n';
  }
  // A last line without an LF must be scanned just as the model scans it.
  text += "final line without feed ERR";
  write_file(gateway_log(), text);
  // "r\nb" and "on port\n    at" can only match inside an entry, across its joining LF. "\x1B"
  // matches only ESC bytes that no escape form removed.
  for (const std::string keyword : {"error", "ERROR", "启动失败", "ｅｒｒｏｒ", "kelvin", "οδος", "err", "r\nb",
                                    "\uFFFD", "on port\n    at", "[gateway] coloured", "39m", "\x1B"}) {
    SCOPED_TRACE(keyword);
    // Both scans take a needle that is already lower-cased, as search_log_file would pass it.
    const std::string needle = lower_case::to_lower(keyword);
    // Limit 0 compares counts alone. Limit 5 exercises eviction from the ring.
    for (std::uint64_t limit : {0u, 5u}) {
      auto got = logs::scan_log_file(gateway_log(), needle, limit);
      ASSERT_TRUE(got.has_value()) << got.error();
      const auto want = reference_scan(text, needle, limit);
      EXPECT_EQ(got->total_matches, want.total_matches);
      EXPECT_EQ(got->entries, want.entries);
    }
  }
}

// The command looks up runtime logs through this variable, so it is pointed at the fixture's
// folder and cleared at the end.
TEST_F(LogSearchTest, CommandAnswersInTheDeclaredOrder) {
  ::setenv("VEXLAN_RUNTIME_LOG_DIR", m_runtime.c_str(), 1);
  write_file(gateway_log(), "[2026-05-07 10:00:00] a Hit\n[2026-05-07 10:00:01] b\n");
  auto answer = call_command("search_log_file", {{"fileId", "gateway"}, {"keyword", "hit"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // An ordered_json parse keeps the keys in the order they were written, so the field order of the
  // answer can be checked.
  const auto r = nlohmann::ordered_json::parse(answer.json_text);
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "keyword", "entries", "total_matches", "truncated"}));
  EXPECT_EQ(r["file"]["id"], "gateway");
  EXPECT_EQ(r["entries"], nlohmann::ordered_json({"[2026-05-07 10:00:00] a Hit"}));

  auto unknown = call_command("search_log_file", {{"fileId", "x"}, {"keyword", "a"}});
  EXPECT_FALSE(unknown.ok);
  // A failed command answers with its message as a JSON string.
  EXPECT_EQ(unknown.json_text, R"("未找到日志文件: x")");
  // A call with no keyword fails outright, rather than searching for nothing.
  EXPECT_FALSE(call_command("search_log_file", {{"fileId", "gateway"}}).ok) << "the keyword is required";
  ::unsetenv("VEXLAN_RUNTIME_LOG_DIR");
}

}  // namespace
