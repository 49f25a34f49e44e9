// A start whose gateway gives up at once, as the user sees it on the dashboard: the reason in
// the message box, the spinner gone, the card and the sidebar both saying stopped.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/page_helpers.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

TEST(E2EDashboardFailure, AFailedBackgroundStartShowsItsReasonAndEndsTheSpinner) {
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  fs::create_directories(state);
  const int port = testing_support::free_port();
  std::ofstream(state / "openclaw.json")
      << e2e_testing::quiet_config(
             {{"gateway", {{"mode", "local"}, {"port", port}, {"auth", {{"mode", "token"}, {"token", "e2e-failed-start-0123456789"}}}}}})
             .dump(2);
  // The fake openclaw as a gateway that exits at once with a complaint, never listening.
  const fs::path bin = home.path() / ".npm-global" / "bin";
  fs::create_directories(bin);
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, bin / "openclaw");

  AppSession app(home.path(), {{"FAKE_OPENCLAW_EXIT", "1"},
                               {"FAKE_OPENCLAW_STDERR", "Node.js v22.12+ is required (current: v20.19.0)\n"}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-page=\"dashboard\"]');", 30000));

  const std::string card = "[data-page=\"dashboard\"] section[aria-label=\"OpenClaw 核心引擎\"]";
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('" + card + " button')].some(b =>"
                           " b.textContent.trim() === '启动服务' && !b.disabled);",
                           30000));
  ASSERT_TRUE(e2e_testing::click_button(app, card, "启动服务"));
  // Without a provider key the page asks first.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=dialog]');", 10000));
  ASSERT_TRUE(e2e_testing::click_button(app, "[role=dialog]", "继续启动"));

  const std::string message = "document.querySelector('" + card + " [role=status]')?.textContent ?? ''";
  ASSERT_TRUE(app.wait_for("return (" + message + ").startsWith('启动失败: ');", 60000))
      << app.execute("return " + message + ";").dump();
  EXPECT_EQ(app.execute("return (" + message + ").includes('服务还在启动中');"), false);
  EXPECT_TRUE(app.wait_for("return [...document.querySelectorAll('" + card + " button')].some(b =>"
                           " b.textContent.trim() === '启动服务' && !b.disabled) &&"
                           " !document.querySelector('" + card + " .animate-spin');",
                           5000));
  EXPECT_TRUE(app.wait_for("return document.querySelector('aside').innerText.includes('STOPPED');", 5000));
  testing_support::write_screenshot_artifact(app, "dashboard-failed-start.png");
}
