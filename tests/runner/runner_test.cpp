/*
 * Tests the runner's four ways of starting a child (run_openclaw, run_openclaw_with_timeout,
 * run_program_capture and run_shell_command) against a fake openclaw. The fake's output, exit
 * code, sleep, pid files and recorded argv and environment are steered through FAKE_OPENCLAW_*
 * variables set before each call. RunnerTest's SetUp clears those variables for every test, but
 * within one test they persist from call to call, so later steps inherit earlier settings unless
 * they reset them. Pids of processes the fake leaves running go to stop_at_end, so TearDown kills
 * them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <set>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "runner/shell.h"
#include "runner/text.h"
#include "store/paths.h"
#include "store/text.h"

namespace {

using namespace runner_testing;
using runner::run_openclaw;
using runner::run_openclaw_with_timeout;
using runner::run_program_capture;
using runner::run_shell_command;

// Builds the text the tests expect from the fake's FAKE_OPENCLAW_BIG_OUT and BIG_ERR. Byte i is
// 'a' + (i mod 65536) mod 26, so the pattern restarts every 65536 bytes: i = 65535 gives 65535 mod
// 26 = 15, which is 'p', and i = 65536 gives 'a' again.
std::string alphabet_run(std::size_t size) {
  std::string s(size, 'a');
  for (std::size_t i = 0; i < size; ++i) {
    s[i] = static_cast<char>('a' + (i % 65536) % 26);
  }
  return s;
}

// Gives these tests their own suite name over RunnerTest's temporary home and plain PATH.
class RunnersTest : public RunnerTest {};

/// Everything the runner logs, at every level, while it lives.
class ShellLogCapture {
 public:
  // Appends an ostream sink to the kShell logger and lowers the level to trace, so every message
  // also lands in m_text. m_text is declared before m_sink, so the stream already exists when the
  // sink is built from it.
  ShellLogCapture()
      : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)),
        m_logger(logs::get(logs::kShell)),
        m_old_level(m_logger->level()) {
    m_logger->sinks().push_back(m_sink);
    m_logger->set_level(spdlog::level::trace);
  }
  // pop_back removes this capture's sink only if no other sink was appended after it. The level
  // saved at construction is then put back.
  ~ShellLogCapture() {
    m_logger->sinks().pop_back();
    m_logger->set_level(m_old_level);
  }
  std::string text() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
  std::shared_ptr<spdlog::logger> m_logger;
  spdlog::level::level_enum m_old_level;
};

// Only the two openclaw runners return the output verbatim with its trailing newline.
// run_program_capture and run_shell_command trim it, so "ok\n" comes back as "ok".
TEST_F(RunnersTest, OpenclawKeepsOutputWhileOthersTrim) {
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_STDOUT", "ok\n", 1);
  EXPECT_EQ(run_openclaw({"--version"}), "ok\n");
  EXPECT_EQ(run_openclaw_with_timeout({"--version"}, 30), "ok\n");
  EXPECT_EQ(run_program_capture(VEXLAN_FAKE_OPENCLAW, {"x"}), "ok");
  EXPECT_EQ(run_shell_command("printf 'ok\\n'"), "ok");
}

// The openclaw runners' failure text joins both streams with a newline and trims the result
// ("a\nb"). run_program_capture's failure text is stderr alone. A silent failure yields an empty
// error rather than a made-up message.
TEST_F(RunnersTest, FailureTextsOfEachRunner) {
  install_fake_openclaw();
  struct Case {
    const char* name;
    const char* out;
    const char* err;
    const char* exit;
    std::string openclaw;
    std::string program;
  };
  const std::vector<Case> cases = {
      {"output on both streams", "a", "b", "1", "a\nb", "b"},
      {"silent exit 2", "", "", "2", "", ""},
      {"only stderr, padded", "", "  broken \n", "3", "broken", "broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("FAKE_OPENCLAW_STDOUT", c.out, 1);
    ::setenv("FAKE_OPENCLAW_STDERR", c.err, 1);
    ::setenv("FAKE_OPENCLAW_EXIT", c.exit, 1);
    EXPECT_EQ(run_openclaw({"x"}), tl::unexpected(c.openclaw));
    EXPECT_EQ(run_openclaw_with_timeout({"x"}, 30), tl::unexpected(c.openclaw));
    EXPECT_EQ(run_program_capture(VEXLAN_FAKE_OPENCLAW, {}), tl::unexpected(c.program));
  }
}

// Trimmed stderr wins over everything else. Without stderr, the text names the exit status as
// Some(n), or as None when a signal ended the shell. 127 is the shell's status for a command it
// cannot find.
TEST_F(RunnersTest, ShellFailureTexts) {
  struct Case {
    const char* name;
    const char* line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"stderr wins", "echo a; echo ' b ' >&2; exit 1", "b"},
      {"exit code without stderr", "exit 2", "Command failed with exit code: Some(2)"},
      {"ended by a signal", "kill -KILL $$", "Command failed with exit code: None"},
      {"unknown command", "vexlan-no-such-command-x 2>/dev/null", "Command failed with exit code: Some(127)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_shell_command(c.line), tl::unexpected(c.want));
  }
}

// Children run with the extended PATH and with stdin on /dev/null. readlink of fd 0 inside the
// child shows where its input points.
TEST_F(RunnersTest, ChildrenGetTheExtendedPathAndNoInput) {
  EXPECT_EQ(run_shell_command("printf %s \"$PATH\""), runner::build_extended_path());
  EXPECT_EQ(run_shell_command("readlink /proc/self/fd/0"), "/dev/null");
  // A bare name is looked up in the extended PATH, which holds ~/.local/bin.
  make_executable_script(m_home / ".local" / "bin" / "vexlan-probe", "#!/bin/sh\necho found \"$@\"\n");
  // This works only because ~/.local/bin lies in the extended PATH; the fixture itself set PATH to
  // /usr/bin:/bin.
  EXPECT_EQ(run_program_capture("vexlan-probe", {"it"}), "found it");
}

// An absolute path and a bare name that the PATH lookup misses both give the same ENOENT text in
// the "(os error N)" form.
TEST_F(RunnersTest, MissingProgramGivesTheSystemError) {
  const std::string enoent = "No such file or directory (os error 2)";
  EXPECT_EQ(run_program_capture("/nonexistent/vexlan-prog", {}), tl::unexpected(enoent));
  EXPECT_EQ(run_program_capture("vexlan-no-such-program", {"x"}), tl::unexpected(enoent));
}

// The file is written without the permissions that make_executable_script adds, so the search
// finds it but exec fails with EACCES. That error comes behind the openclaw failure prefix.
TEST_F(RunnersTest, OpenclawThatCannotStart) {
  // Found by the search but not executable.
  write_file(m_home / ".npm-global" / "bin" / "openclaw", "not a program\n");
  const std::string want = "执行 openclaw 失败: Permission denied (os error 13)";
  EXPECT_EQ(run_openclaw({"--version"}), tl::unexpected(want));
  EXPECT_EQ(run_openclaw_with_timeout({"--version"}, 5), tl::unexpected(want));
}

// No fake is installed and SetUp skipped the test if a system openclaw exists, so the search finds
// nothing. Both runners then return kOpenclawNotFound as it stands.
TEST_F(RunnersTest, OpenclawNotFound) {
  const std::string want(runner::kOpenclawNotFound);
  EXPECT_EQ(run_openclaw({"--version"}), tl::unexpected(want));
  EXPECT_EQ(run_openclaw_with_timeout({"--version"}, 5), tl::unexpected(want));
}

// The fake writes its pid and sleeps for 60 s, so the 1 s limit must end it. process_exists still
// counts a zombie, so it turns false only if the runner both killed the child and reaped it.
TEST_F(RunnersTest, LimitKillsAndReapsTheChild) {
  install_fake_openclaw();
  const fs::path pidfile = m_root / "child.pid";
  ::setenv("FAKE_OPENCLAW_PIDFILE", pidfile.c_str(), 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  EXPECT_EQ(run_openclaw_with_timeout({"gateway", "stop"}, 1),
            tl::unexpected(std::string("执行 openclaw 超时（1秒）")));
  const pid_t pid = read_pid(pidfile);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_exists(pid)) << "the killed child was left running or unreaped";
}

// On timeout the text is the prefix naming the limit, then ": " and what was already printed. It
// keeps stdout lines before stderr lines, with escapes, blank lines and the unfinished JSON after
// "{" removed. When nothing was printed, the prefix stands alone with no colon.
TEST_F(RunnersTest, LimitEndsTheRunWithTheWholeLinesPrinted) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* out;  // nullptr: nothing printed
    const char* err;
    std::uint64_t limit_secs;
    const char* want;
  };
  const Case cases[] = {
      {"what was printed is kept", {"x"}, "partial\n", " warn \n", 1,
       "执行 openclaw 超时（1秒）: partial\nwarn"},
      {"whole lines without escapes or an unfinished document",
       {"cron", "list", "--json"},
       "\x1b[?2004h\x1b[33mConfig warnings:\x1b[0m\n- plugin x disabled\n{\n  \"jobs\": [",
       "\x1b]0;openclaw\x07gateway closed (1006)\n", 1,
       "执行 openclaw 超时（1秒）: Config warnings:\n- plugin x disabled\ngateway closed (1006)"},
      {"a zero limit ends it at once", {"x"}, nullptr, nullptr, 0, "执行 openclaw 超时（0秒）"},
  };
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or clears both stream variables; otherwise a value left by the previous case
    // would leak into this run.
    for (const auto& [name, value] : {std::pair{"FAKE_OPENCLAW_STDOUT", c.out}, {"FAKE_OPENCLAW_STDERR", c.err}}) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    EXPECT_EQ(run_openclaw_with_timeout(c.args, c.limit_secs), tl::unexpected(std::string(c.want)));
  }
}

// 8 MiB on stdout and 3 MiB on stderr fill a pipe buffer many times over. The call can finish only
// if both streams are read while the child is still writing.
TEST_F(RunnersTest, LargeOutputOnBothStreams) {
  install_fake_openclaw();
  const std::size_t out_size = 8u << 20;
  const std::size_t err_size = 3u << 20;
  ::setenv("FAKE_OPENCLAW_BIG_OUT", std::to_string(out_size).c_str(), 1);
  ::setenv("FAKE_OPENCLAW_BIG_ERR", std::to_string(err_size).c_str(), 1);
  const std::string want_out = alphabet_run(out_size);

  auto timed = run_openclaw_with_timeout({"x"}, 120);
  ASSERT_TRUE(timed) << timed.error().substr(0, 200);
  // EXPECT_TRUE with == is used instead of EXPECT_EQ, so a mismatch does not print megabytes of
  // text.
  EXPECT_EQ(timed->size(), out_size);
  EXPECT_TRUE(*timed == want_out);
  auto plain = run_openclaw({"x"});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(*plain == want_out);

  // A failure text keeps only the end of the output, where the cause stands.
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  // With exit 1, the expected error is exactly the last kFailureOutputTail bytes of the stderr
  // pattern. None of stdout's 8 MiB appears in it.
  const std::string err_tail = alphabet_run(err_size).substr(err_size - runner::kFailureOutputTail);
  auto failed = run_openclaw({"x"});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error() == err_tail) << failed.error().size();
  auto program = run_program_capture(VEXLAN_FAKE_OPENCLAW, {});
  ASSERT_FALSE(program);
  EXPECT_TRUE(program.error() == err_tail) << program.error().size();

  // Killed at the limit while still printing.
  ::setenv("FAKE_OPENCLAW_BIG_OUT", "65536", 1);
  ::setenv("FAKE_OPENCLAW_BIG_ERR", "0", 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "600000", 1);
  // The fake prints 65536 bytes and then sleeps for 600 s. The 2 s limit ends it, and the text
  // keeps the tail of that one full period of the pattern.
  auto timed_out = run_openclaw_with_timeout({"x"}, 2);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "执行 openclaw 超时（2秒）: " +
                                   alphabet_run(65536).substr(65536 - runner::kFailureOutputTail));
}

// Each of the six characters takes three bytes. A pad of 0, 1 or 2 'a's moves the character
// boundaries relative to a plain byte cut. The tail may drop up to 2 bytes so that it starts on a
// boundary, hence the lower bound of kFailureOutputTail - 2. Text shorter than the tail comes back
// whole.
TEST(FailureOutputTail, NeverStartsInsideACharacter) {
  const std::string chinese = "端口已被占用";  // three bytes a character
  for (std::size_t pad = 0; pad < 3; ++pad) {
    SCOPED_TRACE(pad);
    std::string text(pad, 'a');
    while (text.size() < runner::kFailureOutputTail + 10) {
      text += chinese;
    }
    const std::string_view tail = runner::failure_output_tail(text);
    EXPECT_LE(tail.size(), runner::kFailureOutputTail);
    EXPECT_GE(tail.size(), runner::kFailureOutputTail - 2);
    EXPECT_TRUE(store::is_valid_utf8(tail));
    EXPECT_TRUE(std::string_view(text).ends_with(tail));
  }
  EXPECT_EQ(runner::failure_output_tail("short"), "short");
}

// stdout is three times kOutputCap. The first cap bytes are kept, matching the start of the
// pattern, and the log must report that cap * 2 bytes were dropped.
TEST_F(RunnersTest, OutputBeyondTheCapIsCutAndTheCallStillEnds) {
  install_fake_openclaw();
  const std::size_t cap = runner::kOutputCap;
  ::setenv("FAKE_OPENCLAW_BIG_OUT", std::to_string(cap * 3).c_str(), 1);
  ShellLogCapture captured;
  auto openclaw = run_openclaw_with_timeout({"x"}, 120);
  ASSERT_TRUE(openclaw) << openclaw.error().substr(0, 200);
  EXPECT_EQ(openclaw->size(), cap);
  EXPECT_TRUE(*openclaw == alphabet_run(cap)) << "the start of the output was not kept";

  // Far beyond the cap on both streams of a shell line.
  auto shell = run_shell_command(
      "head -c 200M /dev/zero | tr '\\0' a; head -c 100M /dev/zero | tr '\\0' b >&2; exit 3");
  ASSERT_FALSE(shell);
  // 200 MiB of 'a' on stdout and 100 MiB of 'b' on stderr are far beyond the cap, yet the call
  // must still end. Its error is the tail of the kept stderr, all 'b'. The stderr log line expects
  // (100 << 20) - cap dropped bytes.
  EXPECT_EQ(shell.error(), std::string(runner::kFailureOutputTail, 'b'));

  const std::string log = captured.text();
  EXPECT_NE(log.find(fmt::format("[Shell] 子进程的 stdout 超过 {} 字节，只保留开头，已丢弃 {} 字节",
                                 cap, cap * 2)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("子进程的 stderr 超过 {} 字节，只保留开头，已丢弃 {} 字节", cap,
                                 (100u << 20) - cap)),
            std::string::npos)
      << log;
}

// The fake starts a holder process that keeps running for 120 s after the fake itself exits. The
// runner must return "done\n" once its own child ends and must leave the holder alive.
TEST_F(RunnersTest, GrandchildHoldingThePipesDoesNotHoldTheRunner) {
  install_fake_openclaw();
  const fs::path holder_file = m_root / "holder.pid";
  ::setenv("FAKE_OPENCLAW_HOLDER_MS", "120000", 1);
  ::setenv("FAKE_OPENCLAW_HOLDER_PIDFILE", holder_file.c_str(), 1);
  ::setenv("FAKE_OPENCLAW_STDOUT", "done\n", 1);

  EXPECT_EQ(run_openclaw({"gateway", "restart"}), "done\n");
  const pid_t holder = read_pid(holder_file);
  ASSERT_GT(holder, 0);
  stop_at_end(holder);
  // Only the child is the runner's: what it started is left alone.
  EXPECT_TRUE(process_exists(holder));

  // The timed runner starts a fresh holder, whose pid overwrites holder.pid, so it is registered
  // for teardown as well.
  EXPECT_EQ(run_openclaw_with_timeout({"gateway", "restart"}, 30), "done\n");
  stop_at_end(read_pid(holder_file));

  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  // Now the fake sleeps too, so the limit fires, and the "done" it already printed is kept in the
  // timeout text.
  EXPECT_EQ(run_openclaw_with_timeout({"gateway", "restart"}, 1),
            tl::unexpected(std::string("执行 openclaw 超时（1秒）: done")));
  stop_at_end(read_pid(holder_file));
}

/// True once `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // No stat file means the process no longer exists at all.
  if (!std::getline(stat, text)) {
    return true;
  }
  // The state field follows the last ')', because the command name in parentheses may itself
  // contain ')' or spaces. 'Z' two bytes later marks a zombie.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls every 20 ms until ended() is true, or gives up once the deadline has passed.
bool ends_within(pid_t pid, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The limit must also end what the child started: the holder forked by the fake, and the shell's
// background sleep. Each must end within 20 s, well before its own 120 s sleep runs out.
TEST_F(RunnersTest, LimitEndsWhatTheChildStartedToo) {
  install_fake_openclaw();
  const fs::path holder_file = m_root / "holder.pid";
  const fs::path sleeper_file = m_root / "sleeper.pid";
  ::setenv("FAKE_OPENCLAW_HOLDER_MS", "120000", 1);
  ::setenv("FAKE_OPENCLAW_HOLDER_PIDFILE", holder_file.c_str(), 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  struct Case {
    const char* name;
    std::function<Result<std::string>()> run;
    std::string want;
    fs::path grandchild_file;
  };
  // The openclaw case passes Stdin::null_device because, as the next test shows, only a limited
  // child without terminal input is sure to lead its own process group. In the shell case, $! is
  // written to the file before "wait" holds the shell until the limit.
  const std::vector<Case> cases = {
      {"openclaw whose grandchild sleeps",
       [] { return run_openclaw_with_timeout({"skills", "list", "--json"}, 1, runner::Stdin::null_device); },
       "执行 openclaw 超时（1秒）", holder_file},
      {"a shell line whose background job sleeps",
       [&] { return run_shell_command("sleep 120 & echo $! > '" + sleeper_file.string() + "'; wait",
                                      std::chrono::seconds(1)); },
       "Command timed out after 1 seconds", sleeper_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), tl::unexpected(c.want));
    const pid_t grandchild = read_pid(c.grandchild_file);
    ASSERT_GT(grandchild, 0);
    stop_at_end(grandchild);
    EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(20))) << "the grandchild outlived the limit";
  }
}

TEST_F(RunnersTest, OnlyLimitedChildrenLeadAProcessGroupOfTheirOwn) {
  // The shell's pid and its process group.
  const runner::PreparedCommand command{"sh", {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"}, {}, {}};
  // The shell prints its pid ($$) and field 5 of its /proc stat line, which is the process group
  // id (sh's name has no spaces to shift the fields).
  const auto pid_and_group = [&](const runner::RunOptions& options) {
    auto outcome = runner::run_process(command, options);
    EXPECT_TRUE(outcome) << outcome.error();
    std::istringstream words(outcome ? outcome->out : "");
    long pid = 0;
    long group = 0;
    words >> pid >> group;
    return std::pair{pid, group};
  };
  // Without a limit the child shares the test process's group. With a limit it leads its own
  // group, so its group id equals its pid.
  const auto unlimited = pid_and_group({});
  EXPECT_EQ(unlimited.second, ::getpgrp()) << "an unlimited child stays in the manager's group";
  const auto limited = pid_and_group({.limit = std::chrono::seconds(30)});
  EXPECT_EQ(limited.second, limited.first);
  // Even inheriting stdin, the child leads its own group when stdin is not a terminal. This check
  // runs only when the tests have no terminal on stdin.
  if (::isatty(STDIN_FILENO) == 0) {
    const auto inherited = pid_and_group({.stdin_mode = runner::Stdin::inherit, .limit = std::chrono::seconds(30)});
    EXPECT_EQ(inherited.second, inherited.first) << "no terminal to read: a group of its own";
  }

  // Run from a terminal that has the manager in its foreground, a limited child that inherits
  // that terminal stays in the manager's group: it can read it and gets its Ctrl-C.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int terminal = -1;
  // forkpty's child leads a new session with the pty as its controlling terminal and stdin. It
  // therefore plays a manager run in a terminal's foreground.
  const pid_t manager = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(manager, 0);
  if (manager == 0) {
    ::close(pipe_fds[0]);
    std::string answer;
    // Inside the pty child, both stdin modes are run with a limit. The two answers and the child's
    // own group id travel back through the pipe.
    for (const runner::Stdin mode : {runner::Stdin::inherit, runner::Stdin::null_device}) {
      auto outcome = runner::run_process(command, {.stdin_mode = mode, .limit = std::chrono::seconds(30)});
      answer += outcome ? outcome->out : "failed\n";
    }
    answer += std::to_string(::getpgrp()) + "\n";
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  // The parent closed its write end above; otherwise read would never see end of file after the
  // child's _exit.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Reaps the pty child before its answer is checked.
  ASSERT_EQ(::waitpid(manager, &status, 0), manager);
  ::close(terminal);
  std::istringstream words(answer);
  long inherit_pid = 0, inherit_group = 0, null_pid = 0, null_group = 0, manager_group = 0;
  words >> inherit_pid >> inherit_group >> null_pid >> null_group >> manager_group;
  // The pty child leads its own group. The limited child that inherits the terminal joins that
  // group, while the one with null stdin leads a group of its own.
  EXPECT_EQ(manager_group, manager) << answer;
  EXPECT_EQ(inherit_group, manager_group) << answer;
  EXPECT_EQ(null_group, null_pid) << "with no terminal input: a group of its own; " << answer;
}

// The background sleep still holds the shell's stdout for 120 s, yet the call must return once the
// shell exits. The sleep itself is killed at teardown.
TEST_F(RunnersTest, ShellBackgroundJobDoesNotHoldTheRunner) {
  auto pid_text = run_shell_command("sleep 120 & echo $!");
  ASSERT_TRUE(pid_text) << pid_text.error();
  const pid_t pid = static_cast<pid_t>(std::atoi(pid_text->c_str()));
  ASSERT_GT(pid, 0);
  stop_at_end(pid);
}

// The fake lists its open descriptors into fd_file. Only 0, 1 and 2 are expected, so the stray
// descriptor must not reach the child.
TEST_F(RunnersTest, ChildrenInheritOnlyTheirStandardStreams) {
  // A descriptor opened without close-on-exec, as a library might.
  const int stray = ::open("/dev/null", O_RDONLY);
  // A number of 3 or more shows it is a descriptor beyond the standard three.
  ASSERT_GE(stray, 3);
  const fs::path fd_file = m_root / "fds.txt";
  ::setenv("FAKE_OPENCLAW_FD_FILE", fd_file.c_str(), 1);
  ASSERT_TRUE(run_program_capture(VEXLAN_FAKE_OPENCLAW, {}));
  ::close(stray);
  EXPECT_EQ(read_file(fd_file), "0\n1\n2\n");
}

// With SIGCHLD set to SIG_IGN, every wait query fails with ECHILD. Both runners must report that
// as an error text rather than hang.
TEST_F(RunnersTest, FailedWaitIsAFailureNotAHang) {
  install_fake_openclaw();
  // With SIGCHLD ignored the kernel reaps children itself, so every wait query fails.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // The previous disposition is restored before any EXPECT, so the ignored signal cannot leak into
  // later tests.
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "100", 1);
  const auto plain = run_openclaw({"x"});
  const auto timed = run_openclaw_with_timeout({"x"}, 30);
  ::sigaction(SIGCHLD, &previous, nullptr);
  const std::string want = "执行 openclaw 失败: No child processes (os error 10)";
  EXPECT_EQ(plain, tl::unexpected(want));
  EXPECT_EQ(timed, tl::unexpected(want));
}

// The child's argv[0] must be the path the search found. Its environment must hold the extended
// PATH, the store's config and state paths, and the config token with blanks trimmed (" tok-1 "
// becomes "tok-1"). Other variables pass through, and OPENCLAW_HOME is absent when no managed
// runtime is present.
TEST_F(RunnersTest, OpenclawChildEnvironment) {
  install_fake_openclaw();
  record_into_file();
  ::setenv("VEXLAN_TEST_INHERITED", "kept", 1);
  write_file(config_path(), R"({"gateway":{"auth":{"mode":"token","token":" tok-1 "}}})");

  ASSERT_TRUE(run_openclaw({"plugins", "list", "--json"}));
  const Recorded r = recorded();
  EXPECT_EQ(r.argv, (std::vector<std::string>{(m_home / ".npm-global/bin/openclaw").string(),
                                              "plugins", "list", "--json"}));
  EXPECT_EQ(r.env.at("PATH"), runner::build_extended_path());
  EXPECT_EQ(r.env.at("OPENCLAW_CONFIG_PATH"), store::openclaw_config_path());
  EXPECT_EQ(r.env.at("OPENCLAW_STATE_DIR"), store::openclaw_state_dir());
  EXPECT_EQ(r.env.at("OPENCLAW_GATEWAY_TOKEN"), "tok-1");
  EXPECT_EQ(r.env.at("VEXLAN_TEST_INHERITED"), "kept");
  EXPECT_FALSE(r.env.contains("OPENCLAW_HOME"));
}

// In password mode the config's token is not passed on, so the manager's own
// OPENCLAW_GATEWAY_TOKEN reaches the child unchanged.
TEST_F(RunnersTest, ManagerTokenPassesThroughOutsideTokenMode) {
  install_fake_openclaw();
  record_into_file();
  ::setenv("OPENCLAW_GATEWAY_TOKEN", "from-manager", 1);
  write_file(config_path(), R"({"gateway":{"auth":{"mode":"password","token":"tok-1"}}})");
  ASSERT_TRUE(run_openclaw({"health"}));
  EXPECT_EQ(recorded().env.at("OPENCLAW_GATEWAY_TOKEN"), "from-manager");
}

// The managed layout is chosen over the installed npm-global fake. argv is node, then
// openclaw.mjs, then the arguments.
TEST_F(RunnersTest, ManagedRuntimeRunsNodeWithTheEntryInTheManagedRoot) {
  install_fake_openclaw();  // installed too, and still not used
  install_fake_managed_runtime();
  record_into_file();
  const fs::path cwd_file = m_root / "cwd.txt";
  ::setenv("FAKE_OPENCLAW_CWD_FILE", cwd_file.c_str(), 1);

  ASSERT_TRUE(run_openclaw_with_timeout({"gateway", "restart"}, 30));
  const fs::path root = m_home / "openclaw";
  const Recorded r = recorded();
  EXPECT_EQ(r.argv, (std::vector<std::string>{(root / ".runtime/node/bin/node").string(),
                                              (root / "openclaw.mjs").string(), "gateway",
                                              "restart"}));
  // Both OPENCLAW_HOME and the child's working directory are the managed root.
  EXPECT_EQ(r.env.at("OPENCLAW_HOME"), root.string());
  EXPECT_EQ(read_file(cwd_file), root.string());
}

// Each call carries a secret in a different place: a config set value, a pairing code, an option
// value, an inline option, a value after global options and a provider env assignment. The
// config's gateway token is one more. The log must name the command but contain none of them.
TEST_F(RunnersTest, NoSecretReachesTheLog) {
  install_fake_openclaw();
  write_file(config_path(), R"({"gateway":{"auth":{"mode":"token","token":"tok-secret-55"}}})");
  std::string text;
  {
    ShellLogCapture captured;
    EXPECT_TRUE(run_openclaw({"config", "set", "gateway.auth.token", "cfg-secret-11"}));
    EXPECT_TRUE(run_openclaw_with_timeout(
        {"pairing", "approve", "--channel", "feishu", "PAIR-CODE-22"}, 30));
    EXPECT_TRUE(run_openclaw({"models", "--api-key", "sk-secret-33", "--token=tok-secret-44"}));
    EXPECT_TRUE(run_openclaw({"--profile", "work", "config", "set", "--strict-json", "a.b",
                              "cfg-secret-66"}));
    EXPECT_TRUE(run_openclaw_with_timeout(
        {"pairing", "approve", "telegram", "PAIR-CODE-77", "--notify"}, 30));
    EXPECT_TRUE(run_openclaw({"config", "set", "s.p", "--provider-env", "API_KEY=sk-secret-88"}));
    text = captured.text();
  }
  EXPECT_NE(text.find("[Shell] 执行 openclaw 命令: "), std::string::npos) << text;
  for (const char* secret :
       {"cfg-secret-11", "PAIR-CODE-22", "sk-secret-33", "tok-secret-44", "tok-secret-55",
        "cfg-secret-66", "PAIR-CODE-77", "sk-secret-88"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  }
}

}  // namespace
