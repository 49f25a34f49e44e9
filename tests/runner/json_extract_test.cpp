/*
 * Table test for extract_first_json_object, which pulls the first JSON object out of command
 * output mixed with log lines and terminal colour codes, or returns nullopt. The cases expect
 * braces and escaped quotes inside strings to be skipped, colour codes removed from the result,
 * and a pretty array to yield its first object element. A line-based rule covers multi-line
 * output: it keeps indentation, drops the CR of CRLF, and gives nothing when the closing line
 * comes before the opening one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/json_extract.h"

namespace {

TEST(ExtractFirstJsonObject, CutsTheJsonOutOfMixedOutput) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"object between log lines", "warning: slow disk\n{\"ok\":true}\ndone in 2s\n",
       R"({"ok":true})"},
      {"colour codes around keys and values",
       "\x1b[33mwarn\x1b[0m {\x1b[36m\"skills\"\x1b[0m: [\x1b[32m\"a\"\x1b[0m]}\n",
       R"({"skills": ["a"]})"},
      {"braces and escaped quotes inside strings",
       R"(note {"a":"x}y{","b":"say \"}\" now","c":{"d":1}} tail})",
       R"({"a":"x}y{","b":"say \"}\" now","c":{"d":1}})"},
      {"escaped backslash before a closing quote", R"({"p":"C:\\","q":1} })", R"({"p":"C:\\","q":1})"},
      {"pretty array of objects gives its first element",
       "[\n  {\n    \"id\": 1\n  },\n  {\n    \"id\": 2\n  }\n]\n", "{\n    \"id\": 1\n  }"},
      {"one-line array of numbers", "[1, 2, 3]\n", std::nullopt},
      {"lone bracket line then an object", "[\n{\"x\":1}\n]", R"({"x":1})"},
      {"lone bracket line alone does not start", "[\n1,\n]\n", std::nullopt},
      {"no brackets at all", "all good\nnothing here\n", std::nullopt},
      {"empty output", "", std::nullopt},
      {"only colour codes", "\x1b[0m\x1b[1m", std::nullopt},
      {"stray brace in a log line before a pretty object",
       "[plugins] loading {bundled\n{\n  \"skills\": [\n    {\"name\": \"a\"}\n  ]\n}\n",
       "{\n  \"skills\": [\n    {\"name\": \"a\"}\n  ]\n}"},
      {"line rule keeps indentation and drops CR of CRLF",
       "log {\r\n  {\r\n    \"a\": 1\r\n  }\r\ntrailer\r\n", "  {\n    \"a\": 1\n  }"},
      {"line rule with a string array start", "x {\n[\"a\",\n\"b\"\n],\n", "[\"a\",\n\"b\"\n],"},
      {"end line before the start line", "}\n{ unterminated\n", std::nullopt},
      {"colour codes in the line rule", "{ stray\n\x1b[1m{\x1b[0m\n  \"k\": 2\n\x1b[1m}\x1b[0m\n",
       "{ stray\n{\n  \"k\": 2\n}"},
  };
  // SCOPED_TRACE tags each failure with the case name, so a failing case shows which input it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::extract_first_json_object(c.output), c.want);
  }
}

}  // namespace
