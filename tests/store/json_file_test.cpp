/*
 * Tests of the store's JSON layer: parse_json_strict's refusals and limits, the exact text
 * to_pretty_json produces, files written by write_openclaw_config and write_manager_settings
 * against golden files in the source tree, and the error texts of read_json_file and
 * write_json_file_pretty. Table cases run under SCOPED_TRACE so a failure names its case;
 * comparisons use dump(), whose compact output lists object keys in sorted order.
 */
#include <gtest/gtest.h>

#include "store/config_document.h"
#include "store/json_file.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class JsonFileTest : public StoreTest {};

// Gives depth opening brackets then as many closing ones, e.g. nested(3) = "[[[]]]", one array
// inside another.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST_F(JsonFileTest, StrictReading) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // On success `want` must equal dump() exactly; on failure it only has to appear somewhere in
    // the error.
    std::string want;  // the value written compactly, or a part of the failure
  };
  const std::vector<Case> cases = {
      {"object", R"({"b": 1, "a": [true, null]})", true, R"({"a":[true,null],"b":1})"},
      {"surrounding white space", " \r\n\t{} \n", true, "{}"},
      {"last duplicate wins", R"({"k": 1, "k": 2})", true, R"({"k":2})"},
      {"empty text", "", false, "line 1, column 1"},
      {"only white space", "  \n ", false, "parse error"},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, "line 1, column 1: a byte-order mark"},
      {"line comment", "{} // note", false, "parse error"},
      {"block comment", "/* x */ {}", false, "parse error"},
      {"trailing comma", R"({"a": 1,})", false, "parse error"},
      {"text after the value", "{} {}", false, "parse error"},
      {"error names line and column", "{\n  \"a\": tru\n}", false, "parse error at line 3"},
      {"128 levels", nested(128), true, nested(128)},
      {"129 levels", nested(129), false, "line 1, column 129: nesting is deeper than 128"},
      {"brackets inside strings do not nest", "[\"" + std::string(300, '[') + "\\\"\"]", true,
       "[\"" + std::string(300, '[') + "\\\"\"]"},
      {"single quotes", "{'a': 1}", false, "parse error"},
      {"NUL after the value", std::string("{}\0{\"x\": 1}", 11), false,
       "line 1, column 3: a NUL byte is not allowed"},
      {"NUL inside a string", std::string("[\"a\0b\"]", 7), false, "a NUL byte is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = store::parse_json_strict(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? parsed->dump() : parsed.error());
    if (c.ok) {
      EXPECT_EQ(parsed->dump(), c.want);
    } else {
      EXPECT_NE(parsed.error().find(c.want), std::string::npos) << parsed.error();
    }
  }
}

TEST_F(JsonFileTest, NumbersAndStringsSurviveARoundTrip) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"fraction kept", "[1.0, 0.5, -2.25]", "[\n  1.0,\n  0.5,\n  -2.25\n]"},
      {"integers stay integers", "[18789, -7, 18446744073709551615]",
       "[\n  18789,\n  -7,\n  18446744073709551615\n]"},
      {"exponent becomes a double", "[1e2]", "[\n  100.0\n]"},
      {"beyond 64 bits becomes a double", "[18446744073709551616]",
       "[\n  1.8446744073709552e+19\n]"},
      {"slash and non-ASCII as they are", R"(["a/b", "中文", "\u00e9"])",
       "[\n  \"a/b\",\n  \"中文\",\n  \"é\"\n]"},
      {"quote, backslash and controls escaped", R"(["\"\\\n\t\u0001"])",
       "[\n  \"\\\"\\\\\\n\\t\\u0001\"\n]"},
      {"empty containers", R"({"a": {}, "b": []})", "{\n  \"a\": {},\n  \"b\": []\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = store::parse_json_strict(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*store::to_pretty_json(*parsed), c.want);
  }
}

// Both files are compared byte for byte with files kept in the repository.
TEST_F(JsonFileTest, WritesMatchTheGoldenFiles) {
  // The golden folder is found through a compile-time source directory macro, so the test reads
  // the files kept beside it.
  const fs::path golden = fs::path(VEXLAN_SOURCE_DIR) / "tests" / "store" / "golden";
  auto input = store::parse_json_strict(read_file(golden / "unsorted-input.json"));
  ASSERT_TRUE(input) << input.error();

  ASSERT_TRUE(store::write_openclaw_config(*input));
  // Both outputs must match the golden files byte for byte, including key order and the final
  // newline or its absence.
  EXPECT_EQ(read_file(config_path()), read_file(golden / "openclaw.json"));

  ASSERT_TRUE(store::write_manager_settings(*input));
  EXPECT_EQ(read_file(settings_path()), read_file(golden / "manager-settings.json"));
}

TEST_F(JsonFileTest, ReadJsonFile) {
  const fs::path path = m_root / "data.json";
  // A missing file is success with an empty optional, not an error.
  auto missing = store::read_json_file(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  write_file(path, R"({"z": 1, "a": 2})");
  auto read = store::read_json_file(path);
  ASSERT_TRUE(read && read->has_value());
  // The keys come back in sorted order, z after a, whatever order they had in the file.
  EXPECT_EQ((*read)->dump(), R"({"a":2,"z":1})");

  write_file(path, "{");
  auto broken = store::read_json_file(path);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解析 JSON 失败 (" + path.string() + "): parse error"))
      << broken.error();

  // The byte \xff can never occur in UTF-8, so reading fails before any parsing, with a fixed
  // message after the path.
  write_file(path, "[\"\xff\"]");
  auto not_text = store::read_json_file(path);
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error(), "读取文件失败 (" + path.string() + "): 文件内容不是有效的 UTF-8 文本");

  fs::remove(path);
  fs::create_directory(path);
  auto folder = store::read_json_file(path);
  ASSERT_FALSE(folder);
  // A folder in place of the file fails at reading, and the OS error text is appended to the path.
  EXPECT_EQ(folder.error(), "读取文件失败 (" + path.string() + "): Is a directory (os error 21)");
}

TEST_F(JsonFileTest, WriteJsonFilePretty) {
  const fs::path path = m_root / "a" / "b" / "profiles.json";
  ASSERT_TRUE(store::write_json_file_pretty(path, json{{"v", 1}}));
  // Missing parent folders are created, the text ends with a newline and the file gets mode 0600.
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1\n}\n");
  EXPECT_EQ(file_mode(path), 0600u);

  write_file(m_root / "blocker", "");
  // A regular file named as a parent folder makes folder creation fail, and the error names that
  // file.
  auto no_folder = store::write_json_file_pretty(m_root / "blocker" / "x.json", json::object());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(),
            "创建目录失败 (" + (m_root / "blocker").string() + "): Not a directory (os error 20)");

  // A string with invalid UTF-8 cannot be serialised, so the write fails and the file keeps its
  // previous contents.
  auto bad_text = store::write_json_file_pretty(path, json("\xff"));
  ASSERT_FALSE(bad_text);
  EXPECT_TRUE(bad_text.error().starts_with("序列化 JSON 失败 (" + path.string() + "): "))
      << bad_text.error();
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1\n}\n");
}

}  // namespace
