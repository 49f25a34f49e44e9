// The launcher written into temporary homes and run with a stand-in Node.js, the real peer's
// managed layout, and the PATH line in the shell start-up files.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "install/install_fixture.h"
#include "install/launcher.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

using namespace install_testing;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// Fixture for the launcher tests. The tests build whatever install tree they need under the
// temporary home before calling install::write_openclaw_launcher, and the launcher's path is
// derived from m_home on each call.
class LauncherTest : public InstallTest {
 protected:
  fs::path launcher() const { return m_home / ".local" / "bin" / "openclaw"; }

  /// A managed install whose node prints what it was given.
  void write_stand_in_install() {
    const fs::path node = m_home / "openclaw" / ".runtime" / "node" / "bin" / "node";
    write_file(node,
               "#!/bin/sh\n"
               "printf 'OPENCLAW_HOME=%s\\n' \"$OPENCLAW_HOME\"\n"
               "printf 'OPENCLAW_STATE_DIR=%s\\n' \"$OPENCLAW_STATE_DIR\"\n"
               "printf 'OPENCLAW_CONFIG_PATH=%s\\n' \"$OPENCLAW_CONFIG_PATH\"\n"
               "printf 'PATH=%s\\n' \"$PATH\"\n"
               "for a in \"$@\"; do printf 'ARG=%s\\n' \"$a\"; done\n");
    fs::permissions(node, fs::perms::owner_all);
    // The entry only has to exist: the writer refuses to write when either this file or node is
    // absent, as MissingRuntimeOrEntry shows.
    write_file(m_home / "openclaw" / "openclaw.mjs", "// entry\n");
  }

  /// Runs the launcher with only HOME, PATH and `extra` set; its output.
  std::string run_launcher(const std::vector<std::string>& args,
                           std::vector<std::string> env = {}) {
    // HOME and PATH are appended after the caller's variables. The fixed PATH makes the expected
    // PATH line predictable: the home's .local/bin, then /usr/bin:/bin.
    env.push_back("HOME=" + m_home.string());
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<std::string> argv{launcher().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The log is removed first so the returned text holds only this run's output and never a
    // previous run's.
    const fs::path log = m_root / "launcher.log";
    fs::remove(log);
    testing_support::ChildProcess child;
    EXPECT_TRUE(child.start(argv, env, log));
    // The wait is capped at two minutes, and the log is streamed on failure so a non-zero exit
    // shows what the script printed.
    EXPECT_EQ(child.wait_exit(120000), std::optional<int>(0)) << read_file(log);
    return read_file(log);
  }
};

// Pins the whole script byte for byte: bash strict mode, the home defaulted to an absolute path
// fixed at write time, the state dir and config path set only when empty or unset, the user's bin
// prepended to PATH, and an exec of the managed node with the entry and every argument.
TEST_F(LauncherTest, GoldenText) {
  write_stand_in_install();
  ASSERT_TRUE(install::write_openclaw_launcher());
  const std::string h = m_home.string();
  EXPECT_EQ(read_file(launcher()),
            "#!/usr/bin/env bash\n"
            "set -euo pipefail\n"
            "export OPENCLAW_HOME=\"${OPENCLAW_HOME:-" + h + "/openclaw}\"\n"
            "if [ -z \"${OPENCLAW_STATE_DIR:-}\" ]; then\n"
            "  export OPENCLAW_STATE_DIR=\"$HOME/.openclaw\"\n"
            "fi\n"
            "if [ -z \"${OPENCLAW_CONFIG_PATH:-}\" ]; then\n"
            "  export OPENCLAW_CONFIG_PATH=\"$OPENCLAW_STATE_DIR/openclaw.json\"\n"
            "fi\n"
            "export PATH=\"" + h + "/.local/bin:$PATH\"\n"
            "exec \"" + h + "/openclaw/.runtime/node/bin/node\" \"" + h + "/openclaw/openclaw.mjs\" \"$@\"\n");
  // Mode 0755 lets anyone run the script; the absent openclaw.tmp shows the writer left no staging
  // file beside the launcher.
  EXPECT_EQ(file_mode(launcher()), 0755u);
  EXPECT_FALSE(fs::exists(launcher().parent_path() / "openclaw.tmp"));
}

TEST_F(LauncherTest, EnvironmentAndArgumentsWithOddHomes) {
  // One plain home and one whose name holds spaces, quotes, $, backticks, a backslash and a brace.
  // Because the home is written into the script, these characters must survive bash quoting and
  // not be expanded.
  for (const char* name : {"home", "ho me \"q\" $x `y` \\z }w"}) {
    SCOPED_TRACE(name);
    m_home = m_root / name;
    // HOME is pointed at this home for the writer as well, and run_launcher passes the same value
    // to the child, so both sides agree on the paths.
    fs::create_directories(m_home);
    ::setenv("HOME", m_home.c_str(), 1);
    write_stand_in_install();
    ASSERT_TRUE(install::write_openclaw_launcher());
    const std::string h = m_home.string();

    // An argument with a space, a literal $HOME, an empty string, quotes and backticks must each
    // come out as its own unchanged ARG line after the entry path. This shows "$@" keeps them
    // apart and expands nothing.
    EXPECT_EQ(run_launcher({"a b", "$HOME", "", "--x=\"q\"", "`id`"}),
              "OPENCLAW_HOME=" + h + "/openclaw\n"
              "OPENCLAW_STATE_DIR=" + h + "/.openclaw\n"
              "OPENCLAW_CONFIG_PATH=" + h + "/.openclaw/openclaw.json\n"
              "PATH=" + h + "/.local/bin:/usr/bin:/bin\n"
              "ARG=" + h + "/openclaw/openclaw.mjs\n"
              "ARG=a b\nARG=$HOME\nARG=\nARG=--x=\"q\"\nARG=`id`\n");
    // Values set by the caller win. The config path then follows the given state dir: /srv/state
    // gives /srv/state/openclaw.json.
    EXPECT_EQ(run_launcher({}, {"OPENCLAW_HOME=/opt/own", "OPENCLAW_STATE_DIR=/srv/state"}),
              "OPENCLAW_HOME=/opt/own\n"
              "OPENCLAW_STATE_DIR=/srv/state\n"
              "OPENCLAW_CONFIG_PATH=/srv/state/openclaw.json\n"
              "PATH=" + h + "/.local/bin:/usr/bin:/bin\n"
              "ARG=" + h + "/openclaw/openclaw.mjs\n");
    // Setting only the config path leaves the home and the state dir at their defaults.
    EXPECT_EQ(run_launcher({}, {"OPENCLAW_CONFIG_PATH=/etc/oc.json"}),
              "OPENCLAW_HOME=" + h + "/openclaw\n"
              "OPENCLAW_STATE_DIR=" + h + "/.openclaw\n"
              "OPENCLAW_CONFIG_PATH=/etc/oc.json\n"
              "PATH=" + h + "/.local/bin:/usr/bin:/bin\n"
              "ARG=" + h + "/openclaw/openclaw.mjs\n");
  }
}

// A folder sitting at the launcher's name is replaced by a regular file. A later write over an old
// file leaves the new script with mode 0755 and no other entry in bin.
TEST_F(LauncherTest, FolderAtLauncherPathAndOldLauncherReplaced) {
  write_stand_in_install();
  write_file(launcher() / "inside.txt", "old");
  ASSERT_TRUE(install::write_openclaw_launcher());
  EXPECT_TRUE(fs::is_regular_file(launcher()));

  write_file(launcher(), "old launcher");
  ASSERT_TRUE(install::write_openclaw_launcher());
  EXPECT_TRUE(read_file(launcher()).starts_with("#!/usr/bin/env bash\n"));
  EXPECT_EQ(file_mode(launcher()), 0755u);
  // Nothing but the launcher is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(launcher().parent_path()), fs::directory_iterator()), 1);
}

// Watches bin with inotify while the launcher is written, and records only the events that name
// the launcher.
TEST_F(LauncherTest, TheOldLauncherIsReplacedByOneRenameNeverRemovedFirst) {
  write_stand_in_install();
  const fs::path bin = launcher().parent_path();
  fs::create_directories(bin);
  // Each case lays down what sits at the launcher's name before the write.
  struct Case {
    const char* name;
    std::function<void()> old;
  };
  const std::vector<Case> cases = {
      {"an old launcher", [&] { write_file(launcher(), "old launcher"); }},
      {"a link", [&] {
         // The link points outside the home. The target's content is checked after the loop, so
         // the writer must replace the link itself rather than write through it.
         write_file(m_root / "elsewhere", "not ours");
         fs::create_symlink(m_root / "elsewhere", launcher());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's launcher so that each case starts from only its own old entry.
    fs::remove(launcher());
    c.old();
    // Non-blocking, so the drain loop below ends once no events remain instead of waiting for
    // more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added after the old entry exists, so only the writer's own changes in bin are
    // seen.
    ASSERT_GE(::inotify_add_watch(watch, bin.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE), 0);
    ASSERT_TRUE(install::write_openclaw_launcher());

    // The launcher's name is never deleted or moved away: a new file comes in under it.
    std::vector<std::string> at_launcher;
    // Aligned for inotify_event so that records cast out of the buffer are valid. One read can
    // return several records.
    alignas(inotify_event) char buffer[8192];
    // Reads until read returns -1 (EAGAIN on an empty queue) or 0, draining every queued event.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // Events for any other name, such as a temporary file being created and moved away, are
        // ignored.
        if (event->len > 0 && std::string(event->name) == "openclaw") {
          // A record carrying several bits is named by the first bit that matches, in this order.
          at_launcher.push_back(event->mask & IN_DELETE      ? "deleted"
                                : event->mask & IN_MOVED_FROM ? "moved away"
                                : event->mask & IN_MOVED_TO   ? "renamed in"
                                                              : "created");
        }
        // Each record is the fixed header followed by len bytes of padded name, so the next record
        // starts there.
        p += sizeof(inotify_event) + event->len;
      }
    }
    ::close(watch);
    // Exactly one event: a move-in over the name. A delete, a move-away or a direct create at the
    // name would each add another entry.
    EXPECT_EQ(at_launcher, std::vector<std::string>{"renamed in"});
    EXPECT_TRUE(read_file(launcher()).starts_with("#!/usr/bin/env bash\n"));
    EXPECT_FALSE(fs::is_symlink(launcher()));
  }
  EXPECT_EQ(read_file(m_root / "elsewhere"), "not ours");
}

// With nothing installed, the error names the missing node, so node is checked before the entry.
// With node present but no entry, the error names the entry. Neither failure leaves a launcher
// behind.
TEST_F(LauncherTest, MissingRuntimeOrEntry) {
  const std::string h = m_home.string();
  auto written = install::write_openclaw_launcher();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "生成启动入口失败，Node Runtime 不存在: " + h + "/openclaw/.runtime/node/bin/node");
  write_stand_in_install();
  fs::remove(m_home / "openclaw" / "openclaw.mjs");
  written = install::write_openclaw_launcher();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "生成启动入口失败，OpenClaw 启动文件不存在: " + h + "/openclaw/openclaw.mjs");
  EXPECT_FALSE(fs::exists(launcher()));
}

TEST_F(LauncherTest, RunsThePeerFromTheManagedLayout) {
  ::setenv("HOME", m_original_home.c_str(), 1);
  // The peer is looked up under the real home; HOME is then reset to the temporary one so the
  // layout and launcher are built there.
  const auto peer = testing_support::find_peer();
  ::setenv("HOME", m_home.c_str(), 1);
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::build_managed_layout(*peer, m_home);
  ASSERT_TRUE(install::write_openclaw_launcher());
  const std::string out = run_launcher(
      {"--version"}, {"CI=true", "OPENCLAW_NO_AUTO_UPDATE=1", "DO_NOT_TRACK=1",
                      "OPENCLAW_DISABLE_BONJOUR=1"});
  EXPECT_TRUE(out.starts_with("OpenClaw 2026.5.7 (")) << out;
}

TEST_F(LauncherTest, ShellFiles) {
  // The exact line ensure_shell_path is expected to add.
  const std::string line = R"(export PATH="$HOME/.local/bin:$PATH")";
  const std::string commented = "# " + line + "\n";
  // These two bytes are not valid UTF-8. The file must come out byte for byte unchanged, and the
  // call must still succeed.
  const std::string not_utf8 = "PS1='\xff\xfe'\n";
  // .bashrc is a link to a private file elsewhere: written through, link and mode kept.
  const fs::path target = m_root / "dotfiles" / "bashrc";
  // Whitespace-only content ends up as just the line, so blank content is replaced rather than
  // appended to.
  write_file(target, "  \n\t\n");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, m_home / ".bashrc");
  // Trailing blank lines collapse before the line is added: "a\n\n\n" becomes "a\n" followed by
  // the line.
  write_file(m_home / ".zshrc", "a\n\n\n");
  // A commented-out copy of the line is expected to leave .zprofile unchanged.
  write_file(m_home / ".zprofile", commented);
  write_file(m_home / ".profile", not_utf8);

  ASSERT_TRUE(install::ensure_shell_path());
  EXPECT_EQ(read_file(m_home / ".zshrc"), "a\n" + line + "\n");
  EXPECT_EQ(read_file(m_home / ".zprofile"), commented);
  EXPECT_EQ(read_file(m_home / ".profile"), not_utf8);
  // The link survives and its target is written through with mode 0640 kept.
  EXPECT_TRUE(fs::is_symlink(m_home / ".bashrc"));
  EXPECT_EQ(read_file(target), line + "\n");
  EXPECT_EQ(file_mode(target), 0640u);

  // With .zprofile gone, the next call creates it holding only the line.
  fs::remove(m_home / ".zprofile");
  ASSERT_TRUE(install::ensure_shell_path());
  EXPECT_EQ(read_file(m_home / ".zprofile"), line + "\n");
  const std::string zshrc = read_file(m_home / ".zshrc");
  // A further call changes nothing in any file, because the line is already present in each.
  ASSERT_TRUE(install::ensure_shell_path());
  EXPECT_EQ(read_file(m_home / ".zshrc"), zshrc);
  EXPECT_EQ(read_file(m_home / ".zprofile"), line + "\n");
  EXPECT_EQ(read_file(target), line + "\n");
}

}  // namespace
