/*
 * Drives the real app window through its sidebar. Once the main layout replaces the loading
 * screen, each entry is clicked and three things are checked: the header title, the single mounted
 * data-page element and the aria-current button. Screenshots of the light and dark themes go to
 * the artifact folder. click_sidebar and page_shown run scripts in the page through AppSession,
 * passing values either as script arguments or as JSON literals, and save_screenshot calls settle
 * first so captures are stable.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/webdriver.h"

using testing_support::AppSession;
using nlohmann::json;

namespace {

// Used alone and also pasted into an arrow function in the dark-theme wait, so it must stay a
// single return statement.
const char* const kLayoutShown = "return !!document.querySelector('nav[aria-label=\"主导航\"]');";

// Clicks the sidebar button with the given label; false when there is none.
bool click_sidebar(AppSession& app, const std::string& label) {
  json clicked = app.execute(
      "const label = arguments[0];"
      "const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
      "const button = [...nav.querySelectorAll('button')].find(b => b.textContent.trim() === label);"
      "if (!button) return false; button.click(); return true;",
      json::array({label}));
  // Anything other than boolean true counts as not clicked, including whatever execute yields when
  // the script fails.
  return clicked.is_boolean() && clicked.get<bool>();
}

// Values are embedded through json dump so they become escaped JavaScript string literals;
// requiring exactly one data-page element means the outgoing page of a transition has gone.
bool page_shown(AppSession& app, const std::string& page, const std::string& title) {
  return app.wait_for("const [page, title] = [" + json(page).dump() + ", " + json(title).dump() + "];"
                      "const h1 = document.querySelector('header h1');"
                      "return !!h1 && h1.textContent === title &&"
                      " !!document.querySelector(`[data-page=\"${page}\"]`) &&"
                      " document.querySelectorAll('[data-page]').length === 1;",
                      10000);
}

// Lets fonts load and the page transition end before a screenshot.
void settle(AppSession& app) {
  // execute_async returns only when done is called: after fonts are ready, then 600 ms, then two
  // animation frames, so the finished transition is painted.
  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 600));");
}

void save_screenshot(AppSession& app, const std::string& name) {
  settle(app);
  const std::string png = app.screenshot_png();
  // A PNG under 1000 bytes is treated as a failed capture.
  ASSERT_GT(png.size(), 1000u) << name;
  std::ofstream(testing_support::artifact_dir() / name, std::ios::binary) << png;
}

}  // namespace

TEST(E2EFrame, SidebarSwitchesPagesAndBothThemesRender) {
  testing_support::TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();

  // The commands behind the start-up check and the status poll are not in the core yet:
  // their failure must still end the loading screen.
  ASSERT_TRUE(app.wait_for(kLayoutShown, 30000)) << "the main layout did not replace the loading screen";
  ASSERT_TRUE(page_shown(app, "dashboard", "概览"));
  // Exactly 11 sidebar buttons are expected with default settings.
  EXPECT_EQ(app.execute("return document.querySelector('nav[aria-label=\"主导航\"]')"
                        ".querySelectorAll('button').length;"),
            11)
      << "the agents entry is hidden by default";
  EXPECT_EQ(app.execute("return document.body.innerText.includes('STOPPED') &&"
                        " document.body.innerText.includes('Gateway 18789');"),
            true);

  struct Case {
    std::string label;
    std::string page;
    std::string title;
  };
  // The list ends on the dashboard, so the loop also proves returning to the start page; each
  // label, page and title must match the app exactly.
  const std::vector<Case> cases = {
      {"日志中心", "logs", "应用日志"},       {"大模型", "ai", "AI 模型配置"},
      {"多模态能力", "multimodal", "多模态能力"}, {"连接渠道", "channels", "消息渠道"},
      {"技能库", "skills", "技能库"},          {"定时任务", "cron", "定时任务"},
      {"记忆中心", "memory", "记忆中心"},      {"安全扫描", "security", "安全防护"},
      {"系统设置", "settings", "设置"},        {"关于", "about", "关于"},
      {"仪表盘", "dashboard", "概览"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(click_sidebar(app, c.label));
    EXPECT_TRUE(page_shown(app, c.page, c.title));
    EXPECT_EQ(app.execute("return document.querySelector('nav button[aria-current=\"page\"]').textContent.trim();"),
              c.label);
  }

  save_screenshot(app, "frame-light.png");
  EXPECT_EQ(app.execute("return document.documentElement.classList.contains('dark');"), false);

  // The theme is stored in localStorage and applied on reload; because reload tears down the page,
  // the wait below checks the dark class and the layout together.
  app.execute("localStorage.setItem('vexlan-theme', 'dark'); location.reload(); return true;");
  ASSERT_TRUE(app.wait_for(std::string("return document.documentElement.classList.contains('dark') && (() => {") +
                               kLayoutShown + "})();",
                           30000));
  ASSERT_TRUE(click_sidebar(app, "系统设置"));
  ASSERT_TRUE(page_shown(app, "settings", "设置"));
  save_screenshot(app, "frame-dark.png");
}
