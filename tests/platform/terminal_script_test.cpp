// Terminal scripts: the private, atomic write and the window that runs them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/terminal_script.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// Tests writing scripts into the per-user scratch folder under the cache directory and opening
// them in a terminal window. The fixture saves PATH and XDG_CACHE_HOME, then unsets XDG_CACHE_HOME
// so the scratch root falls under the test home's .cache. TearDown restores both before the store
// fixture's own teardown. install_stand_in_terminal puts a recording script first on PATH, and
// wait_for_end polls the detached child until it is reported ended.
class TerminalScriptTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (const char* path = std::getenv("PATH")) {
      m_original_path = path;
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME")) {
      m_original_xdg = xdg;
    }
    ::unsetenv("XDG_CACHE_HOME");
  }
  void TearDown() override {
    ::setenv("PATH", m_original_path.c_str(), 1);
    if (m_original_xdg) {
      ::setenv("XDG_CACHE_HOME", m_original_xdg->c_str(), 1);
    }
    StoreTest::TearDown();
  }

  fs::path scratch() const { return m_home / ".cache" / "vexlan" / "scratch"; }

  // Puts a stand-in terminal first on PATH: it records its arguments and environment, then
  // runs the script after "-e" with bash and no input.
  fs::path install_stand_in_terminal() {
    const fs::path bin = m_root / "bin";
    const fs::path record = m_root / "terminal-record";
    write_file(bin / "x-terminal-emulator",
               "#!/bin/bash\n"
               "{ printf '%s\\n' \"$@\"; echo \"CONFIG=$OPENCLAW_CONFIG_PATH\";"
               " echo \"STATE=$OPENCLAW_STATE_DIR\"; echo \"PWD=$PWD\"; } > '" +
                   record.string() + "'\n"
                   "[ \"$1\" = -e ] && exec bash \"$2\" </dev/null\n");
    fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + m_original_path).c_str(), 1);
    return record;
  }

  static void wait_for_end(pid_t pid) {
    // At most 3000 polls, 20 ms apart, about a minute. Only a definite false keeps the loop going,
    // so an empty answer also ends it, and the assertion then requires a definite true.
    for (int i = 0; i < 3000 && runner::detached_child_ended(pid) == false; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(runner::detached_child_ended(pid), std::optional<bool>(true));
  }

  std::string m_original_path;
  std::optional<std::string> m_original_xdg;
};

TEST_F(TerminalScriptTest, WritesIntoThePrivateRootWithModeSevenHundredAndReplaces) {
  auto first = platform::write_terminal_script("openclaw_qqbot_setup.command", "#!/bin/bash\necho 1\n");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, scratch() / "openclaw_qqbot_setup.command");
  // The script and the scratch folder are both owner-only, mode 0700.
  EXPECT_EQ(file_mode(*first), 0700u);
  EXPECT_EQ(file_mode(scratch()), 0700u);

  // Writing the same name again replaces the content and keeps the mode.
  auto second = platform::write_terminal_script("openclaw_qqbot_setup.command", "#!/bin/bash\necho 2\n");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(*second), "#!/bin/bash\necho 2\n");
  EXPECT_EQ(file_mode(*second), 0700u);
}

TEST_F(TerminalScriptTest, APlantedLinkIsReplacedNotFollowed) {
  const fs::path victim = m_root / "victim.sh";
  write_file(victim, "untouched\n");
  fs::create_directories(scratch());
  // The script's name already exists as a link to a file outside. The write must put a regular
  // file in its place and leave the linked file unchanged.
  fs::create_symlink(victim, scratch() / "openclaw_weixin_login.command");

  auto written = platform::write_terminal_script("openclaw_weixin_login.command", "#!/bin/bash\n");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(victim), "untouched\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(*written)));
  EXPECT_EQ(read_file(*written), "#!/bin/bash\n");
}

TEST_F(TerminalScriptTest, RefusesNamesThatLeaveTheFolderAndALinkedRoot) {
  // Empty names, dot names and any name with a slash are refused with the Chinese prefix, and
  // nothing appears beside the scratch folder.
  for (const std::string name : {"", ".", "..", "../escape.command", "a/b.command"}) {
    SCOPED_TRACE(name);
    auto written = platform::write_terminal_script(name, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("创建脚本失败: ", 0), 0u) << written.error();
  }
  EXPECT_FALSE(fs::exists(scratch().parent_path() / "escape.command"));

  // A scratch root that another user could have swapped for a link is refused outright.
  const fs::path elsewhere = m_root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(scratch().parent_path());
  fs::create_directory_symlink(elsewhere, scratch());
  auto written = platform::write_terminal_script("openclaw_whatsapp_login.command", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().rfind("创建脚本失败: ", 0), 0u) << written.error();
  // Nothing was written through the linked root.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(TerminalArgv, RunsTheScriptInXTerminalEmulator) {
  // The path goes in as one argument, so its space needs no quoting.
  EXPECT_EQ(platform::terminal_argv("/home/a b/s.command"),
            (std::vector<std::string>{"x-terminal-emulator", "-e", "/home/a b/s.command"}));
}

TEST_F(TerminalScriptTest, TheTerminalRunsTheScriptWithTheOpenClawEnvironment) {
  const fs::path record = install_stand_in_terminal();
  // A state folder with a space checks that the path reaches the script intact.
  const fs::path state = m_root / "state dir";
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  const fs::path marker = m_root / "ran";
  auto script = platform::write_terminal_script(
      "openclaw_install_nodejs.command",
      "#!/bin/bash\necho \"$OPENCLAW_CONFIG_PATH\" > '" + marker.string() + "'\n");
  ASSERT_TRUE(script) << script.error();

  auto pid = platform::open_terminal_script(*script);
  ASSERT_TRUE(pid) << pid.error();
  wait_for_end(*pid);
  // The record shows the launcher got -e and the script path. The config variable points at the
  // JSON file in the state folder, the state variable is passed unchanged, and the window starts
  // in the home folder.
  EXPECT_EQ(read_file(record), "-e\n" + script->string() + "\nCONFIG=" +
                                   (state / "openclaw.json").string() + "\nSTATE=" +
                                   state.string() + "\nPWD=" + m_home.string() + "\n");
  // The script itself saw the same config path, so the variables reach it through the terminal.
  EXPECT_EQ(read_file(marker), (state / "openclaw.json").string() + "\n");
}

TEST_F(TerminalScriptTest, NoTerminalFailsWithTheLaunchText) {
  const fs::path empty = m_root / "empty-bin";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  runner::PreparedCommand probe;
  probe.program = "x-terminal-emulator";
  // The program is looked up on the extended PATH the runner builds. If it resolves there, a real
  // terminal would be launched, so the test skips.
  probe.env.emplace_back("PATH", runner::build_extended_path());
  if (runner::resolve_program(probe)) {
    GTEST_SKIP() << "this machine has a terminal on the usual paths";
  }
  // No script is written here, since the expected failure is the launch itself.
  auto pid = platform::open_terminal_script(m_root / "s.command");
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().rfind("启动终端失败: ", 0), 0u) << pid.error();
}

}  // namespace
