// The skills page on the real app with the real OpenClaw command line: a local skill folder
// installed by typing its path, switched on, configured and uninstalled, with the manager's
// skill files on disk following each step.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "store/store_fixture.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using store_testing::read_file;
using store_testing::write_file;

using e2e_testing::eventually;
using e2e_testing::read_json;

using e2e_testing::click_button;

// The test expects this id for the skill whose SKILL.md is named E2E Weather. Both the files on
// disk and the page are checked under it.
constexpr const char* kCard = "[data-skill-id=\"e2e-weather\"]";

TEST(E2ESkills, LocalSkillInstalledSwitchedConfiguredAndUninstalled) {
  // The test is skipped, not failed, when no peer installation is found, since every step needs
  // the real command line.
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  // The peer gets its own log file under the state directory and a free port, so its gateway does
  // not take a port already in use.
  write_file(state / "openclaw.json",
        e2e_testing::quiet_config({{"logging", {{"file", (state / "logs" / "openclaw.log").string()}}},
                                   {"gateway", {{"port", testing_support::free_port()}}}})
                                 .dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  const fs::path source = home.path() / "src" / "E2E Weather";
  write_file(source / "SKILL.md", "---\nname: E2E Weather\ndescription: Weather for the end-to-end test\n---\nBody.\n");
  // The schema has one required password field and one optional text field. The settings dialog
  // later has to render both fields, with apiKey as a password input.
  write_file(source / "config.schema.json",
        R"({"fields": [
             {"key": "apiKey", "label": "API Key", "field_type": "password", "required": true},
             {"key": "region", "label": "地区", "field_type": "text", "required": false}]})");

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_TRUE(click_button(app, "nav[aria-label=\"主导航\"]", "技能库"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-page=\"skills\"]');", 10000));

  // Install by typing the folder's path.
  ASSERT_TRUE(click_button(app, "[data-page=\"skills\"]", "安装本地技能"));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "本地路径"));
  ASSERT_TRUE(app.send_keys("input[name=\"skill-source\"]", source.string()));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "安装"));
  const fs::path registry = state / "local-skill-metadata.json";
  const fs::path skill_state = state / "local-skill-state.json";
  // Waits up to 30 s until both the registry and the state file list the skill. On timeout the
  // page text is printed.
  ASSERT_TRUE(eventually(
      [&] { return read_json(registry).contains("e2e-weather") && read_json(skill_state).contains("e2e-weather"); },
      30000))
      << app.execute("return document.body.innerText;").dump();
  // The registry points at the copy inside the state's skills folder, not at the typed source
  // folder.
  EXPECT_EQ(read_json(registry)["e2e-weather"]["source_path"], (state / "skills" / "e2e-weather").string());
  // A fresh install starts disabled in the manager's own state, even though the card shows it on
  // once the peer picks it up.
  EXPECT_EQ(read_json(skill_state)["e2e-weather"]["enabled"], false);
  ASSERT_TRUE(app.wait_for(std::string("return !!document.querySelector('") + kCard + "');", 90000))
      << app.execute("return document.body.innerText;").dump();
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=\"dialog\"]');", 10000));

  // OpenClaw finds the copy in its skills folder and uses it: the card shows it on. Switch it
  // off and on again; the manager's state and OpenClaw's entry follow, and so does the card.
  const fs::path config = state / "openclaw.json";
  // The script yields the switch's aria-checked value, or null while the switch is missing or
  // disabled. Callers wrap it in an arrow function so its result can be compared in one
  // expression.
  const std::string switch_state = std::string("const s = document.querySelector('") + kCard +
                                   " [role=\"switch\"]'); return s && !s.disabled ? s.getAttribute('aria-checked') : null;";
  ASSERT_TRUE(app.wait_for("return (() => {" + switch_state + "})() === 'true';", 60000));
  // The first round turns the skill off and the second turns it back on. Each round waits for both
  // files, then for the card.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(app.execute(std::string("document.querySelector('") + kCard + " [role=\"switch\"]').click(); return true;")
                    .get<bool>());
    ASSERT_TRUE(eventually(
        [&] {
          // The manager's state is keyed by id, while the peer's config is keyed by the display
          // name.
          return read_json(skill_state)["e2e-weather"]["enabled"] == on &&
                 read_json(config)["skills"]["entries"]["E2E Weather"]["enabled"] == on;
        },
        30000))
        << read_file(skill_state) << read_file(config);
    ASSERT_TRUE(app.wait_for(std::string("return (() => {") + switch_state + "})() === '" + (on ? "true" : "false") + "';",
                             60000));
  }
  testing_support::write_screenshot_artifact(app, "skills-grid.png");

  // Fill its settings form and save.
  ASSERT_TRUE(click_button(app, kCard, "配置"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"] input[name=\"apiKey\"]');", 10000));
  // A password field_type must render as an input of type password.
  EXPECT_EQ(app.execute("return document.querySelector('input[name=\"apiKey\"]').type;"), "password");
  ASSERT_TRUE(app.send_keys("input[name=\"apiKey\"]", "sk-e2e-secret"));
  ASSERT_TRUE(app.send_keys("input[name=\"region\"]", "杭州"));
  testing_support::write_screenshot_artifact(app, "skills-settings-dialog.png");
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "保存配置"));
  ASSERT_TRUE(eventually(
      [&] {
        // The whole entry is compared, so any extra or missing key fails the check. enabled is
        // true because the toggle loop ended on.
        return read_json(skill_state)["e2e-weather"] ==
               json({{"enabled", true}, {"config", {{"apiKey", "sk-e2e-secret"}, {"region", "杭州"}}}});
      },
      30000))
      << read_file(skill_state);
  // A local skill's settings stay in the manager's file.
  EXPECT_EQ(read_file(state / "openclaw.json").find("sk-e2e-secret"), std::string::npos);

  // Uninstall it.
  ASSERT_TRUE(app.wait_for(std::string("return !!document.querySelector('") + kCard + "');", 60000));
  ASSERT_TRUE(click_button(app, kCard, "卸载"));
  // Uninstalling asks for confirmation naming the skill before anything is removed.
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('确定要卸载技能“E2E Weather”吗？');", 10000));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "确定卸载"));
  ASSERT_TRUE(eventually(
      [&] {
        // Uninstall must drop the entry from both manager files and delete the copied folder.
        return !read_json(registry).contains("e2e-weather") && !read_json(skill_state).contains("e2e-weather") &&
               !fs::exists(state / "skills" / "e2e-weather");
      },
      60000))
      << read_file(registry) << read_file(skill_state);
  // The peer's config loses the entry keyed by display name as well.
  EXPECT_FALSE(read_json(config)["skills"]["entries"].contains("E2E Weather"));
  ASSERT_TRUE(app.wait_for(std::string("return !document.querySelector('") + kCard +
                               "') && !document.querySelector('[role=\"dialog\"]');",
                           90000));
}

}  // namespace
