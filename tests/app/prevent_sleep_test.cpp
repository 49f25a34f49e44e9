/*
 * Tests app::set_prevent_sleep and prevent_sleep_child_pid with a shell script named
 * systemd-inhibit put first on PATH, whose body each test chooses. The usual body drops four
 * arguments and execs the rest, so the child keeps running, while other bodies exit early. The
 * tests check that the recorded pid follows the live child and reads -1 when off, and that
 * repeated switches start nothing new. They also check that start failures come back as errors and
 * that every ended child is reaped.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/prevent_sleep.h"
#include "platform/sleep_inhibit.h"
#include "support/temp_dir.h"

namespace {

using app::prevent_sleep_child_pid;
using app::set_prevent_sleep;
using testing_support::TempDir;

/// Kills `pid` and waits until it has exited, leaving it for its parent to reap.
void kill_and_wait(pid_t pid) {
  kill(pid, SIGKILL);
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, so the code under test still has its
  // own zombie to collect.
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

/// Puts a stand-in systemd-inhibit first on PATH; `body` is its shell script.
void install_stand_in(const TempDir& dir, const std::string& body) {
  const auto path = dir.path() / "systemd-inhibit";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  // The folder goes first so this script wins over any installed systemd-inhibit; /usr/bin and
  // /bin stay on PATH for sh and the commands the scripts run.
  setenv("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
}

TEST(PreventSleep, OnOffAndRepeats) {
  TempDir dir;
  install_stand_in(dir, "shift 4; exec \"$@\"");

  ASSERT_TRUE(set_prevent_sleep(true));
  const int pid = prevent_sleep_child_pid();
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only checks that the pid exists.
  EXPECT_EQ(kill(pid, 0), 0);

  ASSERT_TRUE(set_prevent_sleep(true));  // already on: nothing new
  EXPECT_EQ(prevent_sleep_child_pid(), pid);

  ASSERT_TRUE(set_prevent_sleep(false));
  EXPECT_EQ(prevent_sleep_child_pid(), -1);
  EXPECT_NE(kill(pid, 0), 0) << "the child is killed and reaped";

  EXPECT_TRUE(set_prevent_sleep(false));  // off while off
}

TEST(PreventSleep, ChildKilledFromOutsideIsReplaced) {
  TempDir dir;
  install_stand_in(dir, "shift 4; exec \"$@\"");
  ASSERT_TRUE(set_prevent_sleep(true));
  const int first = prevent_sleep_child_pid();
  kill_and_wait(first);

  // Switching on again must notice the dead child and start a new one rather than keep the old
  // pid.
  ASSERT_TRUE(set_prevent_sleep(true));
  const int second = prevent_sleep_child_pid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);

  kill_and_wait(second);
  EXPECT_TRUE(set_prevent_sleep(false)) << "a stale child is switched off without a signal";
  EXPECT_EQ(prevent_sleep_child_pid(), -1);
}

TEST(PreventSleep, StartFailures) {
  TempDir dir;
  setenv("PATH", dir.path().c_str(), 1);  // no systemd-inhibit at all
  auto missing = set_prevent_sleep(true);
  ASSERT_FALSE(missing);
  // rfind at position 0 matches only at the start, so this is a prefix check and the reason after
  // it may vary.
  EXPECT_EQ(missing.error().rfind("启动 systemd-inhibit 失败: ", 0), 0u) << missing.error();
  EXPECT_EQ(prevent_sleep_child_pid(), -1);

  // No login manager answers (a container): the inhibitor ends at once.
  install_stand_in(dir, "exit 3");
  auto early = set_prevent_sleep(true);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "systemd-inhibit 已提前退出: exit status: 3");
  EXPECT_EQ(prevent_sleep_child_pid(), -1);
}

TEST(PreventSleep, OnOnlyWhileTheInhibitorHoldsAndNoZombieEitherWay) {
  struct Case {
    const char* name;
    std::string body;  // the stand-in; it writes its pid first
    std::string want_error;  // empty: switched on
  };
  // The first case exits after 300 ms, so it fails only if set_prevent_sleep watches the child at
  // least that long before reporting success.
  const std::vector<Case> cases = {
      {"exits after 300 ms", "sleep 0.3; exit 4", "systemd-inhibit 已提前退出: exit status: 4"},
      {"holds", "shift 4; exec \"$@\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto pid_file = dir.path() / "pid";
    // The pid is written before the body runs, so it is known even when the switch fails and
    // prevent_sleep_child_pid stays -1.
    install_stand_in(dir, "echo $$ > '" + pid_file.string() + "'\n" + c.body);
    const auto switched = set_prevent_sleep(true);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    if (c.want_error.empty()) {
      ASSERT_TRUE(switched) << switched.error();
      EXPECT_EQ(prevent_sleep_child_pid(), pid);
      ASSERT_TRUE(set_prevent_sleep(false));
    } else {
      ASSERT_FALSE(switched);
      EXPECT_EQ(switched.error(), c.want_error);
    }
    EXPECT_EQ(prevent_sleep_child_pid(), -1) << "nothing stays marked on";
    // kill with signal 0 still succeeds on a zombie, so a failure here shows the child was reaped
    // and not merely dead.
    EXPECT_NE(kill(pid, 0), 0) << "the child is reaped";
  }
}

TEST(PreventSleep, AnInhibitorEndingLaterIsReapedAndMarksItOff) {
  TempDir dir;
  install_stand_in(dir, "shift 4; exec \"$@\"");
  ASSERT_TRUE(set_prevent_sleep(true));
  const int pid = prevent_sleep_child_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  // Polls up to 200 times 10 ms, 2 s in all, with no further switch call, so the module must reap
  // the child and clear its pid by itself.
  for (int i = 0; i < 200 && (prevent_sleep_child_pid() != -1 || kill(pid, 0) == 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(prevent_sleep_child_pid(), -1);
  EXPECT_NE(kill(pid, 0), 0) << "no zombie";
}

TEST(PreventSleep, CommandLines) {
  EXPECT_EQ(platform::caffeinate_argv(), (std::vector<std::string>{"caffeinate", "-dim"}));
  const auto linux_argv = platform::sleep_inhibitor_argv(4242);
  ASSERT_GE(linux_argv.size(), 3u);
  EXPECT_EQ(linux_argv.front(), "systemd-inhibit");
  EXPECT_EQ(linux_argv[1], "--what=idle:sleep");
  // The held program ends by itself once the app is gone.
  EXPECT_EQ(std::vector<std::string>(linux_argv.end() - 4, linux_argv.end()),
            (std::vector<std::string>{"tail", "--pid=4242", "-f", "/dev/null"}));
}

}  // namespace
