#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/webdriver.h"

using testing_support::AppSession;
using nlohmann::json;

TEST(E2E, WindowRendersAndBridgeAnswers) {
  testing_support::TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();

  ASSERT_TRUE(app.wait_for("return !!document.getElementById('root') && "
                           "document.getElementById('root').childElementCount > 0;",
                           30000))
      << "the page did not render";
  EXPECT_EQ(app.execute("return document.title;"), "维克澜 | Vexlan");
  EXPECT_EQ(app.execute("return location.href;"), "vexlan://localhost/index.html");

  auto known = app.invoke("get_auto_start_enabled");
  EXPECT_EQ(known, (json{{"ok", true}, {"value", false}}));
  auto unknown = app.invoke("no_such_command");
  EXPECT_EQ(unknown, (json{{"ok", false}, {"value", "Command no_such_command not found"}}));
  auto refused = app.invoke("plugin:dialog|save");
  EXPECT_EQ(refused, (json{{"ok", false}, {"value", "Command plugin:dialog|save not allowed by ACL"}}));
  auto version = app.invoke("plugin:app|version");
  EXPECT_EQ(version, (json{{"ok", true}, {"value", "0.0.19"}}));

  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  const std::string png = app.screenshot_png();
  ASSERT_GT(png.size(), 1000u);
  std::ofstream(testing_support::artifact_dir() / "e2e-window.png", std::ios::binary) << png;
}
