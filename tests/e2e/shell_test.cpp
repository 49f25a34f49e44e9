/*
 * Drives the app binary end to end under its own X session and a temporary home. Each test builds
 * the environment with app_env, starts the binary as a ChildProcess, and watches the window
 * through the XSession and the log files. The first test follows one instance through three steps:
 * closing the window, a second launch that hands over, and the quit accelerator. A recording
 * inhibitor script placed in bin gives the pid of the prevent-sleep child. The second test starts
 * the app once per special file at the configuration path. The third uses an AppSession to capture
 * menu navigation events.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::XSession;

// Points HOME, every XDG directory and the runtime directory into the temporary home, so the app's
// config, data, cache and runtime files land there. The display and bus address come from the
// session. bin goes first in PATH, so scripts placed there are found before system commands.
// Entries from app_test_env are appended last.
std::vector<std::string> app_env(const fs::path& home, const XSession& x, const fs::path& bin) {
  std::vector<std::string> env = {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "XDG_DATA_HOME=" + (home / ".local/share").string(),
      "XDG_CACHE_HOME=" + (home / ".cache").string(),
      "XDG_RUNTIME_DIR=" + (home / ".runtime").string(),
      "DISPLAY=" + x.display(),
      "DBUS_SESSION_BUS_ADDRESS=" + x.bus_address(),
      "PATH=" + bin.string() + ":/usr/local/bin:/usr/bin:/bin",
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      "VEXLAN_LOG_STYLE=never",
  };
  for (const auto& [name, value] : testing_support::app_test_env()) {
    env.push_back(name + "=" + value);
  }
  return env;
}

// Polls because the script writes the file only after the app starts it. The try count is
// timeout_ms / 50, so 5000 gives 100 tries and any value under 50 gives none. A missing, empty or
// half-written file fails the extraction and is retried. -1 means no positive pid appeared in
// time.
pid_t read_pid(const fs::path& file, int timeout_ms) {
  for (int i = 0; i < timeout_ms / 50; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

TEST(E2EShell, CloseHidesSecondLaunchShowsQuitEndsAndStopsPreventSleep) {
  TempDir home;
  fs::create_directories(home.path() / ".runtime");
  // Owner-only access on the directory that XDG_RUNTIME_DIR will name.
  fs::permissions(home.path() / ".runtime", fs::perms::owner_all);
  const fs::path bin = home.path() / "bin";
  fs::create_directories(bin);
  const fs::path pid_file = home.path() / "inhibitor.pid";
  {
    // The script writes its own pid, drops its first four arguments and execs the rest in that
    // same pid. The recorded pid is therefore the held command's, and it lives exactly as long as
    // that command.
    std::ofstream script(bin / "systemd-inhibit");
    // Records its pid, then runs what the real inhibitor would hold (it ends with the app).
    script << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nshift 4\nexec \"$@\"\n";
  }
  // The script must be executable to be run through PATH.
  chmod((bin / "systemd-inhibit").c_str(), 0755);
  fs::create_directories(home.path() / ".openclaw");
  // Prevent-sleep is enabled in the saved settings, so the app is expected to start the inhibitor
  // at launch without any user action.
  std::ofstream(home.path() / ".openclaw/manager-settings.json")
      << R"({"preventSleep": {"enabled": true}})" << "\n";

  XSession x(home.path() / "x.log");
  ASSERT_TRUE(x.ok());
  const auto env = app_env(home.path(), x, bin);

  ChildProcess app;
  ASSERT_TRUE(app.start({VEXLAN_BINARY}, env, home.path() / "app.log"));
  auto window = x.find_visible_window(30000);
  ASSERT_TRUE(window) << "the window did not open";

  // Signal 0 sends nothing. It only tests whether the recorded process exists.
  const pid_t inhibitor = read_pid(pid_file, 5000);
  ASSERT_GT(inhibitor, 0) << "prevent-sleep was not restored from the settings";
  EXPECT_EQ(kill(inhibitor, 0), 0);

  // Closing hides the window; the process lives on.
  ASSERT_TRUE(x.request_close(*window));
  // Waits at most 100 × 50 ms = 5 s for the window to be hidden.
  for (int i = 0; i < 100 && x.window_visible(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(x.window_visible());
  // A false result from wait_exit is taken as "still running" after the 300 ms wait.
  EXPECT_FALSE(app.wait_exit(300)) << "closing the window ended the process";

  // A second launch hands over, ends with 0, and the first shows its window again.
  ChildProcess second;
  ASSERT_TRUE(second.start({VEXLAN_BINARY}, env, home.path() / "second.log"));
  // The second instance is expected to exit with status 0 once it has handed over to the first.
  EXPECT_EQ(second.wait_exit(30000), 0);
  window = x.find_visible_window(10000);
  ASSERT_TRUE(window) << "the running instance did not show its window";
  // A zero wait checks the first instance without blocking.
  EXPECT_FALSE(app.wait_exit(0));

  // The quit accelerator ends the app with 0 and stops the prevent-sleep child.
  x.press_keys(*window, "ctrl+q");
  EXPECT_EQ(app.wait_exit(20000), 0);
  // Once the app has exited, signal 0 to the recorded pid must fail, because the held command
  // ended with it.
  EXPECT_NE(kill(inhibitor, 0), 0) << "the prevent-sleep child outlived the app";
}

TEST(E2EShell, WindowOpensWhateverStandsAtTheConfigurationPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Neither case leaves a regular file at the configuration path. A FIFO with no writer would
  // block a plain open. A link to /dev/zero never reaches end of file.
  const std::vector<Case> cases = {
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  TempDir home;
  fs::create_directories(home.path() / ".runtime");
  fs::permissions(home.path() / ".runtime", fs::perms::owner_all);
  XSession x(home.path() / "x.log");
  ASSERT_TRUE(x.ok());
  // One X session serves every case. The state directory is wiped before each case, so the
  // previous case's file cannot remain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path() / ".openclaw");
    fs::create_directories(home.path() / ".openclaw");
    c.make(home.path() / ".openclaw/openclaw.json");
    // The log is named by the case's index, &c - cases.data(), so the first case writes app-0.log
    // and the second app-1.log.
    const fs::path log = home.path() / (std::string("app-") + std::to_string(&c - cases.data()) + ".log");
    ChildProcess app;
    ASSERT_TRUE(app.start({VEXLAN_BINARY}, app_env(home.path(), x, home.path() / "bin"), log));
    EXPECT_TRUE(x.find_visible_window(30000)) << "the window did not open";
    // The app must still be running right after its window appeared.
    EXPECT_FALSE(app.wait_exit(0)) << "the app ended";
    app.stop();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The log must contain the prevent-sleep initialisation error reporting that the configuration
    // path is not a regular file. The whole log is printed on failure.
    EXPECT_NE(text.find("初始化防睡眠状态失败: 读取配置文件失败: 不是普通文件"), std::string::npos)
        << text;
  }
}

TEST(E2EShell, MenuItemsSendMenuNavigateAndTheFrameFollows) {
  TempDir home;
  testing_support::AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('header h1');", 30000));
  // execute_async returns only when listen's promise resolves. This guarantees the listener exists
  // before any key press, so no event is missed. Each payload is appended to window.__nav.
  app.execute_async(
      "const done = arguments[0]; window.__nav = [];"
      "window.__VEXLAN__.listen('menu:navigate', e => window.__nav.push(e.payload)).then(() => done(true));");
  auto window = testing_support::find_visible_window(app.display(), 10000);
  ASSERT_TRUE(window);
  // A quoted title and ';' are appended to form a check script. The || {} keeps a missing header
  // from throwing, so the check just stays false.
  const std::string header = "return (document.querySelector('header h1') || {}).textContent === ";

  // 设置... through its accelerator.
  testing_support::press_keys(app.display(), *window, "ctrl+comma");
  EXPECT_TRUE(app.wait_for("return window.__nav.length >= 1;", 10000));
  EXPECT_TRUE(app.wait_for(header + "'设置';", 10000));

  // 关于 Vexlan, the first item of the first menu, through the keyboard-driven menu bar.
  testing_support::press_keys(app.display(), *window, "F10");
  testing_support::press_keys(app.display(), *window, "Down");
  testing_support::press_keys(app.display(), *window, "Return");
  EXPECT_TRUE(app.wait_for("return window.__nav.length >= 2;", 10000));
  EXPECT_TRUE(app.wait_for(header + "'关于';", 10000));
  // Payloads arrive in key-press order, so the accelerator's settings comes before about.
  EXPECT_EQ(app.execute("return window.__nav;"), json::array({"settings", "about"}));
}

}  // namespace
