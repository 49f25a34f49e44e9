// The dashboard page in the real window, starting, restarting and stopping the real gateway.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "gateway/probes.h"
#include "support/other_user_listener.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/page_helpers.h"

using e2e_testing::screenshots_in_both_themes;

using testing_support::AppSession;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

const char* const kEnter = "\xEE\x80\x87";  // U+E007, WebDriver's Enter key
const char* const kToken = "e2e-dashboard-token-0123456789";
const char* const kStarted = "服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。";
const char* const kRestarted = "服务已重启，现在可以继续使用。";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A script that finds the button of the page or dialog whose text is `label`.
std::string button_script(const std::string& label) {
  return "const b = [...document.querySelectorAll('main button, [role=dialog] button')]"
         ".find(e => e.textContent.trim() === " + json(label).dump() + ");";
}

bool click_button(AppSession& app, const std::string& label) {
  return app.execute(button_script(label) + "if (!b || b.disabled) return false; b.click(); return true;") == true;
}

bool button_shown(AppSession& app, const std::string& label, int timeout_ms) {
  return app.wait_for(button_script(label) + "return !!b && !b.disabled;", timeout_ms);
}

// What the gateway's card shows, for a failed step: its text and its buttons with their
// states, or what the driver answered instead.
std::string service_card(AppSession& app) {
  return app
      .execute("const c = document.querySelector('main section[aria-label=\"OpenClaw 核心引擎\"]');"
               "if (!c) return 'no card; page: ' + document.body.innerText.slice(0, 400);"
               "return c.innerText + ' | buttons: ' + [...c.querySelectorAll('button')]"
               ".map(b => b.textContent.trim() + (b.disabled ? ' (disabled)' : '')).join(', ');")
      .dump();
}

std::string status_message(AppSession& app) {
  json text = app.execute("const s = document.querySelector('main [role=status]'); return s ? s.textContent : '';");
  return text.is_string() ? text.get<std::string>() : "";
}

bool message_is(AppSession& app, const std::string& want, int timeout_ms) {
  return app.wait_for("const s = document.querySelector('main [role=status]');"
                      "return !!s && s.textContent === " + json(want).dump() + ";",
                      timeout_ms);
}

// Waits until the page's message is `want` or tells a failure ("…失败: …"); whether it is `want`.
bool message_ends_as(AppSession& app, const std::string& want, int timeout_ms) {
  app.wait_for("const s = document.querySelector('main [role=status]');"
               "return !!s && (s.textContent === " + json(want).dump() + " || s.textContent.includes('失败: '));",
               timeout_ms);
  return status_message(app) == want;
}

// The figure shown under a label of the status card ("运行端口", "内存占用").
std::string figure(AppSession& app, const std::string& label) {
  json text = app.execute("const t = [...document.querySelectorAll('main dt')].find(e => e.textContent === arguments[0]);"
                          "return t && t.nextElementSibling ? t.nextElementSibling.textContent : '';",
                          json::array({label}));
  return text.is_string() ? text.get<std::string>() : "";
}

bool figure_is(AppSession& app, const std::string& label, const std::string& want, int timeout_ms) {
  return app.wait_for("const t = [...document.querySelectorAll('main dt')].find(e => e.textContent === " +
                          json(label).dump() + "); return !!t && t.nextElementSibling.textContent === " +
                          json(want).dump() + ";",
                      timeout_ms);
}

bool dialog_shown(AppSession& app, int timeout_ms) {
  return app.wait_for("const d = document.querySelector('[role=dialog]');"
                      "return !!d && d.textContent.includes('AI 模型还没设置');",
                      timeout_ms);
}

// The pids and command lines of every process with `text` in its arguments.
std::vector<std::string> processes_with_argument(const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string args = read_text(it->path() / "cmdline");
    if (args.find(text) != std::string::npos) {
      std::replace(args.begin(), args.end(), '\0', ' ');
      found.push_back(pid + ": " + args);
    }
  }
  return found;
}

// What the stand-in xdg-open was given: one private page per open, which sent the browser to
// `link` and is mode 0600 in the scratch root.
void expect_opened_through_private_page(const std::string& opened, const fs::path& home, const fs::path& pages,
                                        const std::string& link) {
  ASSERT_FALSE(opened.empty()) << "nothing was opened";
  const fs::path page = opened.substr(0, opened.find('\n'));
  EXPECT_EQ(page.parent_path(), home / ".cache" / "vexlan" / "scratch") << opened;
  EXPECT_EQ(opened.find(kToken), std::string::npos) << opened;
  struct stat st {};
  if (::lstat(page.c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  bool redirected = false;
  for (int i = 0; i < 50 && !redirected; ++i) {
    for (const auto& copy : fs::directory_iterator(pages)) {
      redirected |= read_text(copy.path()).find("url=" + link + "\"") != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(redirected) << "no page sent the browser to " << link;
}

std::optional<std::uint32_t> listener_pid(int port) {
  return gateway::first_port_listener(static_cast<std::uint16_t>(port));
}

}  // namespace

TEST(E2EDashboard, StartsRestartsAndStopsTheRealGatewayFromThePage) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const auto state = home.path() / ".openclaw";
  fs::create_directories(state);
  const int port = testing_support::free_port();
  std::ofstream(state / "openclaw.json")
      << e2e_testing::quiet_config(
                 {{"logging", {{"file", (state / "logs" / "openclaw.log").string()}}},
                  {"gateway",
                   {{"mode", "local"}, {"bind", "loopback"}, {"port", port}, {"auth", {{"mode", "token"}, {"token", kToken}}}}}})
             .dump(2);
  testing_support::set_peer_test_environment();
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  // The system handler: a stand-in xdg-open first on PATH that records what it was given and
  // keeps a copy of the page, then stays a while, as a browser start would.
  const auto bin = home.path() / "bin";
  fs::create_directories(bin);
  const auto opened = home.path() / "opened.txt";
  const auto pages = home.path() / "pages";
  fs::create_directories(pages);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << opened.string() << "'\n"
                                  << "cp \"$1\" '" << pages.string() << "/'$$.html 2>/dev/null\nsleep 4\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string dashboard_link = "http://127.0.0.1:" + std::to_string(port) + "?token=" + kToken;

  {
    AppSession app(home.path(), {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                 {"SHELL", "/bin/sh"},
                                 {"PS1", "vx$ "}});
    ASSERT_TRUE(app.ok()) << app.error();
    const auto began = std::chrono::steady_clock::now();
    const auto phase = [&](const char* what) {
      std::cout << what << " after "
                << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count()
                << " s\n";
    };
    ASSERT_TRUE(button_shown(app, "启动服务", 30000)) << "no start button";
    phase("page shown");
    EXPECT_TRUE(figure_is(app, "运行端口", std::to_string(port), 15000)) << figure(app, "运行端口");
    EXPECT_EQ(figure(app, "内存占用"), "--");
    EXPECT_TRUE(app.wait_for("const t = document.querySelector('main [role=group][aria-label=\"操作系统\"]');"
                             "return !!t && t.textContent.includes('Linux');",
                             15000));

    // With no key saved the start asks first; without the AI overview it starts at once.
    const bool overview = app.invoke("get_ai_config").value("ok", false);
    ASSERT_TRUE(click_button(app, "启动服务"));
    if (overview) {
      ASSERT_TRUE(dialog_shown(app, 10000)) << "the dialog did not open";
      screenshots_in_both_themes(app, "dashboard-ai-dialog");
      ASSERT_TRUE(click_button(app, "继续启动"));
    } else {
      std::cout << "get_ai_config is not available: the start went on without the dialog\n";
    }
    ASSERT_TRUE(message_is(app, kStarted, 90000))
        << "message: " << status_message(app) << "\n" << read_text(state / "logs" / "gateway.err.log");
    phase("started");
    const auto first_pid = listener_pid(port);
    ASSERT_TRUE(first_pid);
    EXPECT_TRUE(app.wait_for(button_script("停止服务") + "return !!b;", 10000));
    EXPECT_TRUE(app.wait_for("const t = [...document.querySelectorAll('main dt')].find(e => e.textContent === '内存占用');"
                             "return !!t && /^\\d+ MB$/.test(t.nextElementSibling.textContent);",
                             10000))
        << figure(app, "内存占用");
    EXPECT_EQ(figure(app, "运行端口"), std::to_string(port));
    for (int i = 0; i < 50 && read_text(opened).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The start opened the dashboard through a private page: the token is on no command line.
    EXPECT_EQ(processes_with_argument(kToken), std::vector<std::string>{});  // xdg-open still runs
    expect_opened_through_private_page(read_text(opened), home.path(), pages, dashboard_link);
    screenshots_in_both_themes(app, "dashboard-running");

    // "打开网页端" in the header does the same.
    fs::remove(opened);
    fs::remove_all(pages);
    fs::create_directories(pages);
    ASSERT_TRUE(app.execute("const b = document.querySelector('button[title=\"打开网页端\"]');"
                            "if (!b || b.disabled) return false; b.click(); return true;") == true);
    for (int i = 0; i < 50 && read_text(opened).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(processes_with_argument(kToken), std::vector<std::string>{});  // xdg-open still runs
    expect_opened_through_private_page(read_text(opened), home.path(), pages, dashboard_link);

    // The restart ends ready under a new pid.
    ASSERT_TRUE(button_shown(app, "重启", 15000)) << service_card(app);
    ASSERT_TRUE(click_button(app, "重启")) << service_card(app);
    ASSERT_TRUE(message_is(app, kRestarted, 90000)) << "message: " << status_message(app);
    phase("restarted");
    const auto second_pid = listener_pid(port);
    ASSERT_TRUE(second_pid);
    EXPECT_NE(*second_pid, *first_pid);

    // The stop leaves the port free and the button at its start.
    ASSERT_TRUE(button_shown(app, "停止服务", 10000));
    ASSERT_TRUE(click_button(app, "停止服务"));
    ASSERT_TRUE(app.wait_for("const s = document.querySelector('main [role=status]');"
                             "return !!s && s.textContent.startsWith('服务已停止');",
                             60000))
        << "message: " << status_message(app);
    EXPECT_TRUE(button_shown(app, "启动服务", 10000));
    phase("stopped");
    EXPECT_FALSE(listener_pid(port));
    EXPECT_FALSE(gateway::is_port_reachable(static_cast<std::uint16_t>(port)));

    // The terminal panel in its card runs what is typed.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('main [data-terminal-session=\"dashboard-terminal\"] .xterm-helper-textarea');",
                             15000));
    ASSERT_TRUE(app.send_keys(".xterm-helper-textarea", std::string("echo dash-$((40+2))") + kEnter));
    EXPECT_TRUE(app.wait_for("const rows = document.querySelector('[data-terminal-session] .xterm-rows');"
                             "return !!rows && [...rows.children].some(r => r.textContent.trim() === 'dash-42');",
                             15000));

    ASSERT_TRUE(click_button(app, "查看日志中心"));
    EXPECT_TRUE(app.wait_for("const a = document.querySelector('nav[aria-label=\"主导航\"] button[aria-current=page]');"
                             "return !!a && a.textContent.trim() === '日志中心';",
                             10000));
  }
  // A failed step may leave the gateway running: it outlives the app.
  for (std::uint32_t pid : gateway::list_port_listeners(static_cast<std::uint16_t>(port))) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

// What a connection to 127.0.0.1 reaches is the gateway's port: another user's program on
// 127.0.0.2 of the same port leaves the running gateway shown as running, with its figures and
// no notice, is sent nothing, and holds nothing of the port through a stop, a start and a restart.
TEST(E2EDashboard, AnotherUsersListenerElsewhereOnThePortLeavesTheGatewayRunning) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  testing_support::TempDir home;
  const auto state = home.path() / ".openclaw";
  fs::create_directories(state);
  const int port = testing_support::free_port();
  std::ofstream(state / "openclaw.json")
      << e2e_testing::quiet_config(
             {{"gateway",
               {{"mode", "local"}, {"bind", "loopback"}, {"port", port}, {"auth", {{"mode", "token"}, {"token", kToken}}}}}})
             .dump(2);
  testing_support::set_peer_test_environment();
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", (state / "openclaw.json").c_str(), 1);
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *peer, port, home.path() / "gateway.log"))
      << read_text(home.path() / "gateway.log");
  testing_support::OtherUserListener stranger;
  ASSERT_TRUE(stranger.start(static_cast<std::uint16_t>(port), "127.0.0.2")) << stranger.log();
  // The system handler the start and the restart open the dashboard with: a stand-in.
  const auto bin = home.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The gateway the app starts outlives it: ended after the app, however the test ends.
  struct EndListeners {
    int port;
    ~EndListeners() {
      for (std::uint32_t pid : gateway::list_port_listeners(static_cast<std::uint16_t>(port))) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
  } end_listeners{port};

  AppSession app(home.path(), e2e_testing::peer_app_env({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}));
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(button_shown(app, "停止服务", 30000)) << service_card(app);
  EXPECT_TRUE(app.wait_for("const t = [...document.querySelectorAll('main dt')].find(e => e.textContent === '内存占用');"
                           "return !!t && /^\\d+ MB$/.test(t.nextElementSibling.textContent);",
                           15000))
      << figure(app, "内存占用");
  EXPECT_EQ(service_card(app).find("其他用户"), std::string::npos) << service_card(app);
  screenshots_in_both_themes(app, "dashboard-another-user-elsewhere-on-the-port");

  // The stop ends with the port free, the start with a gateway of the app's and the restart with
  // a fresh one; the other user's program is named nowhere.
  ASSERT_TRUE(click_button(app, "停止服务"));
  EXPECT_TRUE(message_ends_as(app, "服务已停止", 120000)) << "message: " << status_message(app);
  EXPECT_TRUE(button_shown(app, "启动服务", 10000)) << service_card(app);
  EXPECT_FALSE(listener_pid(port));
  EXPECT_EQ(service_card(app).find("已被"), std::string::npos) << service_card(app);

  const bool overview = app.invoke("get_ai_config").value("ok", false);
  ASSERT_TRUE(click_button(app, "启动服务"));
  if (overview) {
    ASSERT_TRUE(dialog_shown(app, 10000)) << "the dialog did not open";
    ASSERT_TRUE(click_button(app, "继续启动"));
  }
  EXPECT_TRUE(message_ends_as(app, kStarted, 90000)) << "message: " << status_message(app);
  const auto started = listener_pid(port);
  EXPECT_TRUE(started);

  ASSERT_TRUE(button_shown(app, "重启", 15000)) << service_card(app);
  ASSERT_TRUE(click_button(app, "重启")) << service_card(app);
  EXPECT_TRUE(message_ends_as(app, kRestarted, 90000)) << "message: " << status_message(app);
  const auto restarted = listener_pid(port);
  EXPECT_TRUE(restarted);
  EXPECT_NE(restarted, started);
  EXPECT_TRUE(button_shown(app, "停止服务", 10000)) << service_card(app);
  EXPECT_EQ(service_card(app).find("已被"), std::string::npos) << service_card(app);
  EXPECT_EQ(stranger.record(), "LISTENING\n") << "nothing reached the other user's program";
}
