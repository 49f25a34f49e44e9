/*
 * Table tests for the runner's text helpers. strip_ansi_escapes removes terminal escapes, and
 * failure_output reduces a child's output to its last worded lines. format_args_for_log renders
 * argv as a quoted list with secrets masked. Each case pairs an input with the exact string
 * expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/text.h"

namespace {

// Escapes go even when lone or unterminated: an unfinished sequence swallows the rest of the text,
// so "x" followed by ESC and "[12" leaves "x". A '[' with no escape before it stays, and multibyte
// text is untouched.
TEST(StripAnsiEscapes, RemovesSequencesAndLoneEscapes) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"colour around text", "\x1b[1;32mOK\x1b[0m", "OK"},
      {"lone escape before a letter", "a\x1b" "b", "ab"},
      {"unterminated sequence runs to the end", "x\x1b[12", "x"},
      {"escape then a full sequence", "\x1b\x1b[0m", ""},
      {"escape at the end", "done\x1b", "done"},
      {"Chinese text kept", "\x1b[31m错误：失败\x1b[0m", "错误：失败"},
      {"bracket without escape stays", "[1;32m", "[1;32m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::strip_ansi_escapes(c.input), c.want);
  }
}

// failure_output keeps at most max_lines of the last lines that hold words, treating \r as a line
// end. With cut_short, a trailing unfinished JSON document after a "{" or "[{" line is dropped,
// but a "[tag]" log prefix stays.
TEST(FailureOutput, WholeLastLinesWithoutEscapesOrFragments) {
  using runner::OutputEnd;
  struct Case {
    const char* name;
    std::string input;
    std::size_t max_lines;
    OutputEnd end;
    std::string want;
  };
  const std::string long_line(5000, 'x');
  // A single line longer than kFailureOutputTail keeps only its last bytes. An older line that
  // would push the total past the cap is dropped, so of two 3000-byte lines only the last is kept.
  const std::vector<Case> cases = {
      {"last lines kept whole", "one\ntwo\nthree\nfour", 2, OutputEnd::complete, "three\nfour"},
      {"escapes and a title sequence go", "\x1b[?2004h\x1b]0;user@host: ~\x07\x1b[31m错误：失败\x1b[0m\r\n", 5,
       OutputEnd::complete, "错误：失败"},
      {"carriage returns end lines", "50%\r100%\r\ndone", 5, OutputEnd::complete, "50%\n100%\ndone"},
      {"blank and punctuation lines dropped", "Error: x\n\n   ^\n}\n  at y", 5, OutputEnd::complete, "Error: x\nat y"},
      {"a finished document keeps its worded lines", "{\n  \"ok\": false\n}", 5, OutputEnd::complete, "\"ok\": false"},
      {"cut short: the unfinished document goes", "Loading\n{\n  \"jobs\": [\n    {\"id\": 1", 5, OutputEnd::cut_short,
       "Loading"},
      {"cut short: an array of objects goes too", "warn: slow\n[{\"a\":", 5, OutputEnd::cut_short, "warn: slow"},
      {"cut short: a bracketed log tag stays", "[plugins] loading feishu", 5, OutputEnd::cut_short,
       "[plugins] loading feishu"},
      {"control characters dropped, tabs become blanks", "a\tb\x07" "c\x01", 5, OutputEnd::complete, "a bc"},
      {"a line past the cap keeps its end", "start " + long_line, 5, OutputEnd::complete,
       std::string(runner::kFailureOutputTail, 'x')},
      {"older lines past the cap go", long_line.substr(0, 3000) + "\n" + long_line.substr(0, 3000), 5,
       OutputEnd::complete, long_line.substr(0, 3000)},
      {"nothing", "\n \n", 5, OutputEnd::complete, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::failure_output(c.input, c.max_lines, c.end), c.want);
  }
}

TEST(FormatArgsForLog, QuotesEscapesAndMasksSecrets) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  // The pairing code is found whether it stands alone, before options or flags, or after "--". A
  // secret option with no value after it, or a plain word such as "token", is left as it is.
  const std::vector<Case> cases = {
      {"plain", {"gateway", "restart"}, R"(["gateway", "restart"])"},
      {"empty", {}, "[]"},
      {"escapes", {"a\"b", "c\\d", "e\nf", "\x1b"}, R"(["a\"b", "c\\d", "e\nf", "\u{1b}"])"},
      {"pairing code",
       {"pairing", "approve", "--channel", "feishu", "--account", "main", "K7Q2"},
       R"(["pairing", "approve", "--channel", "feishu", "--account", "main", "<code>"])"},
      {"config set value",
       {"config", "set", "gateway.auth.token", "abc123"},
       R"(["config", "set", "gateway.auth.token", "<redacted>"])"},
      {"config set path alone", {"config", "set", "gateway.port"}, R"(["config", "set", "gateway.port"])"},
      {"option naming a token", {"gateway", "--token", "abc123", "--port", "18789"},
       R"(["gateway", "--token", "<redacted>", "--port", "18789"])"},
      {"option naming a key, any case", {"models", "--API-Key", "sk-1"},
       R"(["models", "--API-Key", "<redacted>"])"},
      {"inline secret value", {"x", "--client-secret=hush", "--password=pw", "--port=1"},
       R"(["x", "--client-secret=<redacted>", "--password=<redacted>", "--port=1"])"},
      {"secret option last", {"x", "--token"}, R"(["x", "--token"])"},
      {"word without dash is no option", {"skills", "token"}, R"(["skills", "token"])"},
      {"config set with a flag before the path",
       {"config", "set", "--strict-json", "gateway.auth.token", "\"s1\""},
       R"(["config", "set", "--strict-json", "gateway.auth.token", "<redacted>"])"},
      {"config set after global options",
       {"--profile", "work", "config", "set", "a.b", "s2"},
       R"(["--profile", "work", "config", "set", "a.b", "<redacted>"])"},
      {"config set after a global flag", {"--dev", "config", "set", "a.b", "s3", "--json"},
       R"(["--dev", "config", "set", "a.b", "<redacted>", "--json"])"},
      {"config set with more than one operand after the path",
       {"config", "set", "a.b", "s4", "s5"}, R"(["config", "set", "a.b", "<redacted>", "<redacted>"])"},
      {"pairing code before its options",
       {"pairing", "approve", "--channel", "telegram", "CODE1", "--account", "main"},
       R"(["pairing", "approve", "--channel", "telegram", "<code>", "--account", "main"])"},
      {"pairing code before a flag", {"pairing", "approve", "telegram", "CODE2", "--notify"},
       R"(["pairing", "approve", "telegram", "<code>", "--notify"])"},
      {"pairing code alone", {"pairing", "approve", "CODE3"}, R"(["pairing", "approve", "<code>"])"},
      {"pairing code after the end of options", {"pairing", "approve", "telegram", "--", "--help"},
       R"(["pairing", "approve", "telegram", "--", "<code>"])"},
      {"provider env assignment",
       {"config", "set", "secrets.providers.v", "--provider-source", "exec", "--provider-env",
        "OPENAI_API_KEY=sk-6"},
       R"(["config", "set", "secrets.providers.v", "--provider-source", "exec", "--provider-env", "OPENAI_API_KEY=<redacted>"])"},
      {"assignment naming no secret", {"x", "--provider-env", "REGION=eu", "LANG=zh"},
       R"(["x", "--provider-env", "REGION=eu", "LANG=zh"])"},
      {"operand assignment naming a password", {"x", "DB_PASSWORD=pw7"},
       R"(["x", "DB_PASSWORD=<redacted>"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::format_args_for_log(c.args), c.want);
  }
}

}  // namespace
