#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/webdriver.h"

using testing_support::AppSession;
using nlohmann::json;

namespace {

const char* const kEnter = "\xEE\x80\x87";  // U+E007, WebDriver's Enter key

// The terminal's screen as lines of text (xterm's DOM rows), trailing blanks removed.
// The panel is brought into view first: xterm.js pauses drawing while it is off screen, and the
// setup card above it leaves it below the fold of the test window.
const char* const kRowsScript =
    "document.querySelector('[data-terminal-session]')?.scrollIntoView({block: 'nearest'});"
    "const rows = document.querySelector('[data-terminal-session] .xterm-rows');"
    "return rows ? [...rows.children].map(r => r.textContent.replace(/\\s+$/, '')) : null;";

bool click_sidebar(AppSession& app, const std::string& label) {
  json clicked = app.execute(
      "const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
      "const button = nav && [...nav.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);"
      "if (!button) return false; button.click(); return true;",
      json::array({label}));
  return clicked == true;
}

// Waits until some row of the terminal equals `line` exactly.
bool row_shown(AppSession& app, const std::string& line, int timeout_ms = 15000) {
  return app.wait_for(std::string("const rows = (() => {") + kRowsScript + "})();" +
                          "return !!rows && rows.includes(" + json(line).dump() + ");",
                      timeout_ms);
}

std::string screen_text(AppSession& app) {
  json rows = app.execute(kRowsScript);
  std::string out;
  if (rows.is_array()) {
    for (const auto& row : rows) {
      out += row.get<std::string>() + "\n";
    }
  }
  return out;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(E2ETerminal, DashboardPanelRunsTypedCommandsAndKeepsItsScreenAcrossPages) {
  testing_support::TempDir home;
  const auto bin = home.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = home.path() / "opened.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home.path() / ".openclaw");
  std::ofstream(home.path() / ".openclaw" / "openclaw.json")
      << R"({"gateway":{"auth":{"mode":"token","token":"e2e-tok+1"}}})";
  const char* path = std::getenv("PATH");
  AppSession app(home.path(), {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                               {"SHELL", "/bin/sh"},
                               {"PS1", "vx$ "}});
  ASSERT_TRUE(app.ok()) << app.error();

  ASSERT_TRUE(row_shown(app, "vx$", 30000)) << "no prompt in the panel:\n" << screen_text(app);
  ASSERT_TRUE(app.send_keys(".xterm-helper-textarea", std::string("echo 你好") + kEnter));
  ASSERT_TRUE(row_shown(app, "你好")) << screen_text(app);
  EXPECT_TRUE(row_shown(app, "vx$ echo 你好", 1000)) << screen_text(app);

  // Output that arrives while the dashboard is hidden reaches the panel when it is back.
  ASSERT_TRUE(app.send_keys(".xterm-helper-textarea", std::string("sleep 2; echo 稍后到达") + kEnter));
  ASSERT_TRUE(row_shown(app, "vx$ sleep 2; echo 稍后到达", 5000)) << screen_text(app);
  ASSERT_TRUE(click_sidebar(app, "日志中心"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[data-terminal-session]');", 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  ASSERT_TRUE(click_sidebar(app, "仪表盘"));
  ASSERT_TRUE(row_shown(app, "稍后到达")) << screen_text(app);
  const std::string screen = screen_text(app);
  const auto earlier = screen.find("vx$ echo 你好\n你好\n");
  EXPECT_NE(earlier, std::string::npos) << screen;
  EXPECT_LT(earlier, screen.find("稍后到达\n")) << screen;

  // The shell is the same one: its state survived the page switch.
  ASSERT_TRUE(app.send_keys(".xterm-helper-textarea", std::string("cd /tmp && pwd") + kEnter));
  ASSERT_TRUE(row_shown(app, "/tmp")) << screen_text(app);

  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 600));");
  const std::string png = app.screenshot_png();
  ASSERT_GT(png.size(), 1000u);
  std::ofstream(testing_support::artifact_dir() / "terminal-panel.png", std::ios::binary) << png;

  // The header's "打开网页端" hands the system handler a private page that forwards to the local
  // link, token encoded, so the token never stands in a process's arguments.
  ASSERT_EQ(app.execute("const b = document.querySelector('header button[title=\"打开网页端\"]');"
                        "if (!b) return false; b.click(); return true;"),
            true);
  ASSERT_TRUE(app.wait_for("return true;", 100));
  for (int i = 0; i < 50 && read_text(opened).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string page = read_text(opened);
  ASSERT_NE(page.find("/vexlan/scratch/vexlan-open-"), std::string::npos) << page;
  page.erase(page.find_last_not_of('\n') + 1);
  EXPECT_NE(read_text(page).find("http://127.0.0.1:18789?token=e2e-tok%2B1"), std::string::npos)
      << read_text(page);
}
