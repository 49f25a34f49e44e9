// Reading the output of a successful `openclaw` run: the JSON cut (object first, array second)
// and the lines that explain a run without JSON.

#include <gtest/gtest.h>

#include "cron/cli_output.h"

namespace {

using nlohmann::ordered_json;

// `read_cli_json` strips colour codes and looks for the first balanced object, skipping braces
// inside strings, including after an escaped quote. Only when no object closes does it try a
// balanced array, and an array of objects yields its first object. A balanced object that fails
// strict parsing is an error and is not retried as an array. The printed key order is kept.
TEST(CliJsonCut, ObjectFirstArraySecondStrictParse) {
  struct Case {
    const char* name;
    std::string out;
    std::string want;  // the JSON returned, or "!" followed by the start of the failure text
  };
  const Case cases[] = {
      {"log lines around one object", "Config warnings:\nstarting\n{\"a\":1}\ndone\n", R"({"a":1})"},
      {"brace inside a string", "{\"a\":\"}\",\"b\":2} tail", R"({"a":"}","b":2})"},
      {"escaped quote inside a string", R"(x {"a":"\"}","b":[1]} y)", R"({"a":"\"}","b":[1]})"},
      {"array of objects gives its first object", R"([{"id":1},{"id":2}])", R"({"id":1})"},
      {"unclosed brace falls back to a balanced array", "{ broken [1,2] more", "[1,2]"},
      {"array after a never-closing object", "warn {\n[{\"x\":1}]", R"([{"x":1}])"},
      {"balanced but invalid object is not retried as array", "{abc} [1]", "!解析 openclaw 输出失败: "},
      {"colour codes removed first", "\x1b[32m{\"ok\":true}\x1b[0m", R"({"ok":true})"},
      {"key order kept as printed", R"({"z":1,"a":2})", R"({"z":1,"a":2})"},
      {"nested braces", R"(pre {"a":{"b":{"c":[{}]}}} post {"x":1})", R"({"a":{"b":{"c":[{}]}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = cron::read_cli_json(c.out);
    // A leading `!` marks a case expected to fail; only the start of the failure text is compared.
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(got) << got->dump();
      EXPECT_TRUE(got.error().starts_with(c.want.substr(1))) << got.error();
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->dump(), c.want);
    }
  }
}

// Output without JSON becomes the failure text. `gateway closed` gives a fixed hint followed by
// any diagnostic lines. Otherwise the first `Error:` line is used, or else the first four kept
// lines. A literal backslash-n splits lines, carriage returns are dropped, lines are trimmed, and
// blank, warning and echoed-command lines are skipped. When nothing is left, the text is empty.
TEST(CliJsonCut, FailureTextWithoutJson) {
  const std::string hint = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。\n";
  struct Case {
    const char* name;
    std::string out;
    std::string want;
  };
  const Case cases[] = {
      {"gateway closed with diagnostics",
       "gateway closed (1006)\nGateway target: ws://127.0.0.1:1\nnoise\nSource: local\n",
       hint + "Gateway target: ws://127.0.0.1:1\nSource: local"},
      {"gateway closed without diagnostics", "Warning: gateway closed\n", hint},
      {"Error line after skipped noise",
       "Config warnings:\n- plugins.entries.x: stale\nfirst\nError: boom\nError: second\n", "Error: boom"},
      {"first four kept lines", "a\nb\n\nc\nd\ne\nf\n", "a\nb\nc\nd"},
      {"empty output", "", ""},
      {"only skipped lines", "$ openclaw cron list\n(TraeAI-1) ok\n  \n", ""},
      {"literal backslash-n splits a line", "one\\nError: two\n", "Error: two"},
      {"carriage returns belong to the break", "a\r\nb\r\n", "a\nb"},
      {"lines trimmed", "   padded   \n\tError: x  \n", "Error: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = cron::read_cli_json(c.out);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

// Only lines starting with one of the five listed prefixes are passed on. The match is
// case-sensitive, so `source: lower` is skipped along with `x`.
TEST(CliJsonCut, DiagnosticLineFilter) {
  const std::vector<std::string> kept = {"Error: a", "x", "Gateway target: t", "Source: s",
                                         "Config: c", "Bind: b", "source: lower"};
  cron::KeptLine next = kept.begin();
  std::vector<std::string> got;
  while (auto line = cron::next_gateway_diagnostic_line(next, kept.end())) {
    got.push_back(*line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Error: a", "Gateway target: t", "Source: s", "Config: c",
                                           "Bind: b"}));
}

}  // namespace
