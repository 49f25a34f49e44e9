/*
 * Tests the env file store, a shell-style file of export K="v" lines in the state directory. The
 * tests cover how text splits into lines, how setting replaces or appends a line, how the
 * single-key getter and the whole-file map read values differently, how removal works, and which
 * keys and values are refused without echoing the value. They also check that a non-UTF-8 file is
 * never rewritten, that file modes are kept, that concurrent writers lose nothing, and what the
 * env commands answer.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "store/env_file.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class EnvFileTest : public StoreTest {
 protected:
  // read_env_file_map takes no path and finds this file through OPENCLAW_STATE_DIR, which is why
  // tests that use it set that variable first.
  fs::path env_path() const { return state_dir() / "env"; }

  /// A fresh state directory holding `content` as the env file, or no file.
  void start_with(const std::optional<std::string>& content) {
    std::error_code ec;
    // The whole state directory is cleared so each case starts from nothing. The error_code form
    // is used because the directory may not exist.
    fs::remove_all(state_dir(), ec);
    if (content) {
      write_file(env_path(), *content);
    }
  }
};

TEST_F(EnvFileTest, SplitLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> want;
  };
  // Both "\n" and "\r\n" end a line, and a final break adds no empty line. A lone "\r" at the end
  // stays part of the line.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"final break makes no empty line", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"last line without break", "a\nb", {"a", "b"}},
      {"lone CR at the end stays", "a\r", {"a\r"}},
      {"blank lines kept", "\n\na", {"", "", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::split_env_lines(c.text), c.want);
  }
}

TEST_F(EnvFileTest, SetWritesAndReplaces) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string key, value;
    std::string after;
  };
  // The file is rewritten with "\n" breaks and no final newline. Only the first line that begins
  // exactly with `export K=` is replaced. Indented lines, plain assignments, comments and longer
  // keys don't match, so the new line is appended. For example, with key A the line `export
  // AB="1"` does not match, because the prefix needs "A=".
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "K", "v", "export K=\"v\""},
      {"CRLF file", "A=1\r\nexport K=\"old\"\r\n", "K", "new", "A=1\nexport K=\"new\""},
      {"only the first of two replaced", "export K=\"1\"\nexport K=\"2\"", "K", "3",
       "export K=\"3\"\nexport K=\"2\""},
      {"indented line not matched", "  export K=\"1\"", "K", "2",
       "  export K=\"1\"\nexport K=\"2\""},
      {"plain assignment not matched", "K=v", "K", "w", "K=v\nexport K=\"w\""},
      {"comment survives", "# export K=\"x\"\n\nB=2\n", "K", "y",
       "# export K=\"x\"\n\nB=2\nexport K=\"y\""},
      {"prefix of a longer key", "export AB=\"1\"", "A", "2", "export AB=\"1\"\nexport A=\"2\""},
      {"empty value", std::nullopt, "K", "", "export K=\"\""},
      {"spaces, quotes of the other kind and Chinese", std::nullopt, "K_2", "a b 'c' 中文",
       "export K_2=\"a b 'c' 中文\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_with(c.before);
    auto set = store::set_env_file_value(env_path(), c.key, c.value);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(read_file(env_path()), c.after);
  }
}

TEST_F(EnvFileTest, GetAndMapReadValues) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> get;  // get_env_file_value of K
    std::optional<std::string> map;  // read_env_file_map()["K"]
  };
  // The getter and the map disagree on purpose in several cases. The getter takes the first match
  // and skips plain K=v lines. The map takes the last line of any form, trims it, and drops the
  // export word. In the blank-before-the-quote case the getter keeps ` "v` while the map yields v.
  const std::vector<Case> cases = {
      {"plain", "export K=\"v\"", "v", "v"},
      {"two lines: get takes the first, map the last", "export K=\"1\"\nexport K=\"2\"", "1", "2"},
      {"indented", "  export K=\"v\"  ", "v", "v"},
      {"without export", "K=v", std::nullopt, "v"},
      {"comment", "#export K=\"v\"", std::nullopt, std::nullopt},
      {"doubled quotes", "export K=\"\"v\"\"", "v", "v"},
      {"inner quote kept", "export K=\"a\"b\"", "a\"b", "a\"b"},
      {"single quotes", "export K='v'", "v", "v"},
      {"nothing after =", "export K=", "", ""},
      {"blank before the quote", "export K= \"v\"", " \"v", "v"},
      {"repeated prefix", "export K=export K=\"v\"", "v", "export K=\"v"},
      {"CRLF", "export K=\"v\"\r\nB=1\r\n", "v", "v"},
      {"other key", "export KK=\"v\"", std::nullopt, std::nullopt},
  };
  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(env_path(), c.file);
    EXPECT_EQ(store::get_env_file_value(env_path(), "K"), c.get);
    auto map = store::read_env_file_map();
    auto found = map.find("K");
    EXPECT_EQ(found == map.end() ? std::nullopt : std::optional<std::string>(found->second), c.map);
  }
}

TEST_F(EnvFileTest, MapReadsEveryName) {
  // In the map, comment and blank lines are skipped, spaces around name and value are trimmed, a
  // line starting with "=" gives the empty name, a line without "=" is skipped, and single quotes
  // are stripped.
  write_file(env_path(), "# c\n\nexport A=\"1\"\n B = 2 \n=empty\nnoequals\nexport C='3'\n");
  EXPECT_EQ(store::read_env_file_map(),
            (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}, {"", "empty"}, {"C", "3"}}));
  // A missing file gives an empty map and no value, not an error.
  fs::remove(env_path());
  EXPECT_TRUE(store::read_env_file_map().empty());
  EXPECT_EQ(store::get_env_file_value(env_path(), "A"), std::nullopt);
}

TEST_F(EnvFileTest, Remove) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  // A missing file is written out empty. Every exact `export K=` line goes, unlike set, which
  // replaces only the first. Indented and plain lines stay, and CRLF breaks become "\n".
  const std::vector<Case> cases = {
      {"missing file written empty", std::nullopt, ""},
      {"every line of the key", "export K=\"1\"\nA=1\nexport K=\"2\"\n", "A=1"},
      {"indented and plain lines stay", "  export K=\"1\"\r\nK=2", "  export K=\"1\"\nK=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_with(c.before);
    auto removed = store::remove_env_file_value(env_path(), "K");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(read_file(env_path()), c.after);
  }
}

TEST_F(EnvFileTest, UnsafeAssignmentsAreRefused) {
  struct Case {
    const char* name;
    std::string key, value;
    std::string want;
  };
  const std::string value_rule = "的值不能包含双引号、反斜杠、$、反引号或换行符";
  // Keys must be plain names: no blank, no leading digit, no dash, no "=". Values may not hold a
  // double quote, a backslash, $, a backquote or a line break, and must be UTF-8. The error must
  // state the rule but never contain the value. For an empty value "\x01" is searched instead,
  // since find("") always matches.
  const std::vector<Case> cases = {
      {"empty key", "", "v", "环境变量名无效: \"\""},
      {"key with a blank", "A B", "v", "环境变量名无效: \"A B\""},
      {"key starting with a digit", "1A", "v", "环境变量名无效"},
      {"key with a dash", "A-B", "v", "环境变量名无效"},
      {"key with a command", "A=$(id)", "v", "环境变量名无效"},
      {"double quote", "K", "a\"b", "环境变量 K " + value_rule},
      {"backslash", "K", "a\\b", value_rule},
      {"dollar", "K", "$HOME", value_rule},
      {"backquote", "K", "`id`", value_rule},
      {"line feed", "K", "a\nexport EVIL=1", value_rule},
      {"carriage return", "K", "a\rb", value_rule},
      // Written, it would make every reader refuse the whole file.
      {"not UTF-8", "K", "a\xff", "环境变量 K 的值不是有效的 UTF-8 文本"},
  };
  write_file(env_path(), "export K=\"keep\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = store::set_env_file_value(env_path(), c.key, c.value);
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().find(c.want), std::string::npos) << set.error();
    EXPECT_EQ(set.error().find(c.value.empty() ? "\x01" : c.value), std::string::npos)
        << "the value must not be shown";
    // Each refusal leaves the file exactly as it was.
    EXPECT_EQ(read_file(env_path()), "export K=\"keep\"");
  }
}

TEST_F(EnvFileTest, UnreadableFileIsNotRewritten) {
  // Invalid UTF-8 in the file makes both set and remove fail without rewriting anything, while the
  // getter treats the file as empty, so B reads as absent though it is present.
  const std::string bytes = "export A=\"\xff\xfe\"\nexport B=\"2\"";
  write_file(env_path(), bytes);
  auto set = store::set_env_file_value(env_path(), "C", "3");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "读取环境文件失败 (" + env_path().string() + "): 文件内容不是有效的 UTF-8 文本");
  auto removed = store::remove_env_file_value(env_path(), "B");
  ASSERT_FALSE(removed);
  EXPECT_EQ(read_file(env_path()), bytes);
  // Readers treat it as empty.
  EXPECT_EQ(store::get_env_file_value(env_path(), "B"), std::nullopt);

  fs::remove(env_path());
  // A directory at the env path fails with the OS error text.
  fs::create_directories(env_path());
  auto folder = store::set_env_file_value(env_path(), "C", "3");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("Is a directory (os error 21)"), std::string::npos);
}

TEST_F(EnvFileTest, FileIsPrivateAndKeepsItsMode) {
  // The file is created with mode 0600, and a rewrite by remove keeps the 0640 set in between.
  ASSERT_TRUE(store::set_env_file_value(env_path(), "K", "v"));
  EXPECT_EQ(file_mode(env_path()), 0600u);
  fs::permissions(env_path(), static_cast<fs::perms>(0640));
  ASSERT_TRUE(store::remove_env_file_value(env_path(), "K"));
  EXPECT_EQ(file_mode(env_path()), 0640u);
}

TEST_F(EnvFileTest, ConcurrentWritersLoseNothing) {
  // Eight threads set 25 distinct keys each. A writer that read the file before another's write
  // and then wrote it back would drop keys, so a final count of 200 shows that no update was lost.
  constexpr int kThreads = 8;
  constexpr int kKeysEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int k = 0; k < kKeysEach; ++k) {
        EXPECT_TRUE(store::set_env_file_value(env_path(), fmt::format("T{}_K{}", t, k),
                                              std::to_string(k)));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  EXPECT_EQ(store::read_env_file_map().size(), static_cast<std::size_t>(kThreads * kKeysEach));
}

TEST_F(EnvFileTest, Commands) {
  // A missing key answers JSON null, while "export E=" answers the empty string, so an empty value
  // stays distinct from a missing one. A refused value comes back with the save-failure prefix,
  // and a missing value argument fails argument parsing.
  Answer missing = call_command("get_env_value", {{"key", "K"}});
  ASSERT_TRUE(missing.ok);
  EXPECT_EQ(missing.json_text, "null");

  Answer saved = call_command("save_env_value", {{"key", "K"}, {"value", "值 v"}});
  ASSERT_TRUE(saved.ok) << saved.json_text;
  EXPECT_EQ(json::parse(saved.json_text), "环境变量已保存");
  EXPECT_EQ(read_file(env_path()), "export K=\"值 v\"");

  Answer got = call_command("get_env_value", {{"key", "K"}});
  EXPECT_EQ(json::parse(got.json_text), "值 v");

  write_file(env_path(), "export E=");
  Answer empty = call_command("get_env_value", {{"key", "E"}});
  EXPECT_EQ(json::parse(empty.json_text), "");

  Answer refused = call_command("save_env_value", {{"key", "K"}, {"value", "$(id)"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json_text),
            "保存环境变量失败: 环境变量 K 的值不能包含双引号、反斜杠、$、反引号或换行符");

  Answer no_value = call_command("save_env_value", {{"key", "K"}});
  ASSERT_FALSE(no_value.ok);
  EXPECT_TRUE(json::parse(no_value.json_text).get<std::string>().starts_with(
      "invalid args `value` for command `save_env_value`"));
}

}  // namespace
