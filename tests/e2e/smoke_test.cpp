/*
 * Runs the app under a webdriver AppSession in a temporary home and checks what the page and its
 * command bridge show. The first test waits for the root element to render, then checks the title
 * and the internal address. It calls the bridge with a known command, an unknown one, one refused
 * by the access list and a plugin one. It saves a screenshot once fonts and two frames have
 * settled. The second test puts a recording xdg-open script first in PATH. It checks which outside
 * addresses reach that script and that the page keeps its own address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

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

  // invoke returns an object with ok and value. Unknown and refused commands both come back with
  // ok false and a message naming the command.
  auto known = app.invoke("get_auto_start_enabled");
  EXPECT_EQ(known, (json{{"ok", true}, {"value", false}}));
  auto unknown = app.invoke("no_such_command");
  EXPECT_EQ(unknown, (json{{"ok", false}, {"value", "Command no_such_command not found"}}));
  auto refused = app.invoke("plugin:dialog|save");
  EXPECT_EQ(refused, (json{{"ok", false}, {"value", "Command plugin:dialog|save not allowed by ACL"}}));
  auto version = app.invoke("plugin:app|version");
  EXPECT_EQ(version, (json{{"ok", true}, {"value", "0.0.19"}}));

  // The screenshot is taken only after fonts load and two animation frames pass, so it shows
  // painted text.
  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  const std::string png = app.screenshot_png();
  // An image over 1000 bytes is taken to be a real capture rather than an empty one.
  ASSERT_GT(png.size(), 1000u);
  std::ofstream(testing_support::artifact_dir() / "e2e-window.png", std::ios::binary) << png;
}

TEST(E2E, OutsideAddressesGoToTheSystemBrowserNeverIntoTheWindow) {
  testing_support::TempDir home;
  const auto bin = home.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto record = home.path() / "opened.txt";
  {
    std::ofstream script(bin / "xdg-open");
    // Each opened address is appended as its own line, so later checks can search for an address
    // followed by a newline.
    script << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // Falls back to /usr/bin:/bin when PATH is unset.
  AppSession app(home.path(), {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!window.__VEXLAN__ && document.readyState === 'complete';",
                           30000));

  // The link rule: target=_blank links to outside addresses open in the system browser.
  app.execute(
      "const a = document.createElement('a'); a.href = 'https://example.com/docs';"
      "a.target = '_blank'; a.textContent = 'docs'; document.body.appendChild(a); a.click();");
  // window.open without a user gesture opens nothing; a navigation away never loads here.
  app.execute("window.open('https://example.com/popup');");
  app.execute("location.href = 'https://example.com/away';");
  // Gives the navigation attempt a second before checking that the address stayed the same.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(app.execute("return location.href;"), "vexlan://localhost/index.html");
  EXPECT_TRUE(app.execute("return !!window.__VEXLAN__;").get<bool>());

  std::ifstream in(record);
  std::string opened((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(opened.find("https://example.com/docs\n"), std::string::npos) << opened;
  // The popup address must never reach the script.
  EXPECT_EQ(opened.find("https://example.com/popup"), std::string::npos) << opened;
}
