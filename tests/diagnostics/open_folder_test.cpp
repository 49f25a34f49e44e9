// open_directory and open_config_dir with a stand-in xdg-open on PATH that records
// its arguments; the real one is never run.

#include <gtest/gtest.h>
#include <unistd.h>

#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;

// Each test gets a private bin folder, and PATH is replaced rather than extended, so a lookup of
// xdg-open by name can reach only the script that stand_in writes there; m_args is the file that
// script fills in.
class OpenFolderTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    m_bin = m_root / "bin";
    m_args = m_root / "args";
    // SetUp does not write the script, so each test must call stand_in itself (the missing-handler
    // case later depends on removing it again).
    fs::create_directories(m_bin);
    ::setenv("PATH", m_bin.c_str(), 1);
  }

  // Writes an xdg-open shell script whose first command stores every argument it received, each
  // followed by a NUL byte, into m_args; tail then decides how the script ends, by exit status or
  // by signal. NUL terminators keep spaces, quotes and newlines inside an argument apart from the
  // boundary between two arguments.
  void stand_in(std::string_view tail) {
    make_executable_script(m_bin / "xdg-open",
                           "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + m_args.string() + "'\n" +
                               std::string(tail));
  }

  /// The arguments the stand-in received, or nothing when it did not run.
  std::optional<std::vector<std::string>> received() const {
    // A missing file means the script never ran. That differs from a run with no arguments, where
    // the file exists but is empty and the result is an empty vector.
    if (!fs::exists(m_args)) {
      return std::nullopt;
    }
    std::vector<std::string> args;
    const std::string text = read_file(m_args);
    std::size_t start = 0;
    // printf ends every argument with a NUL, so the last search after the final argument returns
    // npos and no trailing empty piece is added. Example: "a\0b c\0" gives {"a", "b c"}.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

  fs::path m_bin;
  fs::path m_args;
};

TEST_F(OpenFolderTest, PathArrivesAsOneUntrimmedArgument) {
  stand_in("exit 0\n");
  // Leading and trailing spaces, a space in a folder name, both kinds of quotes, a dollar sign and
  // a semicolon. Any trimming, word splitting or shell expansion on the way would change the
  // single argument the script records.
  const std::string path = "  " + (m_root / "a folder/it's \"quoted\" $HOME; x").string() + " ";
  const Answer answer = call_command("open_directory", {{"path", path}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // On success the answer echoes the path exactly as it was sent, spaces included.
  EXPECT_EQ(json::parse(answer.json_text), path);
  EXPECT_EQ(received(), std::vector<std::string>{path});
}

TEST_F(OpenFolderTest, BlankPathStartsNothing) {
  stand_in("exit 0\n");
  // A path of only spaces is rejected before any process starts, so no args file is written.
  const Answer answer = call_command("open_directory", {{"path", "   "}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json_text), "目录路径不能为空");
  EXPECT_EQ(received(), std::nullopt);
}

// This covers three failures. A nonzero exit code shows up as a number in the message. A kill by
// signal leaves no exit code, so the message carries a placeholder instead. When the script is
// gone, the program cannot be started at all, and that gives a different prefix followed by the
// error text.
TEST_F(OpenFolderTest, FailuresOfTheHandler) {
  struct Case {
    const char* name;
    const char* tail;
    std::string want;
  };
  const Case cases[] = {
      {"exit status", "exit 1\n", "打开目录失败，退出码: 1"},
      {"killed by a signal", "kill -9 $$\n", "打开目录失败，退出码: 无"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stand_in overwrites the same script on each round, so every case runs only its own tail.
    stand_in(c.tail);
    const Answer answer = call_command("open_directory", {{"path", m_root.string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text), c.want);
  }
  // PATH still holds only m_bin, so after this removal there is nothing named xdg-open to start.
  fs::remove(m_bin / "xdg-open");
  const Answer missing = call_command("open_directory", {{"path", m_root.string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(json::parse(missing.json_text).get<std::string>().starts_with("打开目录失败: "))
      << missing.json_text;
}

// The script resolves its own stdout and stderr through /proc and writes both link targets to a
// file. These must match descriptors 1 and 2 of this test process, which shows the command passes
// its own streams through unchanged.
TEST_F(OpenFolderTest, HandlerGetsTheManagersOwnStreams) {
  const fs::path streams = m_root / "streams";
  stand_in("o=$(/usr/bin/readlink /proc/$$/fd/1); e=$(/usr/bin/readlink /proc/$$/fd/2)\n"
           "printf '%s\\n%s\\n' \"$o\" \"$e\" > '" + streams.string() + "'\n");
  ASSERT_TRUE(call_command("open_directory", {{"path", m_root.string()}}).ok);
  // readlink does not add a terminator. The zeroed buffer, together with reading at most its size
  // minus one, keeps a NUL after the text.
  char own[4096] = {};
  ASSERT_GT(::readlink("/proc/self/fd/1", own, sizeof own - 1), 0);
  char own_err[4096] = {};
  ASSERT_GT(::readlink("/proc/self/fd/2", own_err, sizeof own_err - 1), 0);
  EXPECT_EQ(read_file(streams), std::string(own) + "\n" + own_err + "\n");
}

TEST_F(OpenFolderTest, ConfigDirOpensAndAnswersTheStateDirectory) {
  stand_in("exit 0\n");
  const fs::path state = m_root / "my state";
  fs::create_directories(state);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  // open_config_dir takes no arguments. It opens the state folder and answers with that folder's
  // path.
  const Answer answer = call_command("open_config_dir", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), state.string());
  EXPECT_EQ(received(), std::vector<std::string>{state.string()});
}

}  // namespace
