// The agents page in the real window with the real core: an agent created, a Feishu account
// route saved into openclaw.json (which OpenClaw validates), a bootstrap file written on blur, a
// locked file shown read-only, and the agent deleted again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using e2e_testing::click_button;
using e2e_testing::eventually;
using e2e_testing::read_json;
using store_testing::read_file;
using store_testing::write_file;

// Root selector of the agents page; the helpers and checks below scope their queries to it.
const std::string kPage = "[data-page=\"agents\"]";

// Body text as a JSON string, used only in failure messages.
std::string page_text(AppSession& app) {
  return app.execute("return document.body.innerText;").dump();
}

bool page_shows(AppSession& app, const std::string& text, int timeout_ms) {
  return app.wait_for("return document.querySelector('" + kPage + "')?.innerText.includes(" + json(text).dump() +
                          ") ?? false;",
                      timeout_ms);
}

/// Clicks the first button of `scope` whose text holds `part`.
bool click_button_holding(AppSession& app, const std::string& scope, const std::string& part) {
  // The script returns false when the scope is missing, no button matches, or the match is
  // disabled, so clicking a disabled button fails the assertion instead of doing nothing.
  return app
      .execute("const root = document.querySelector(arguments[0]); if (!root) return false;"
               "const b = [...root.querySelectorAll('button')].find(b => b.textContent.includes(arguments[1]));"
               "if (!b || b.disabled) return false; b.click(); return true;",
               json::array({scope, part}))
      .get<bool>();
}

/// Opens a collapsible card of the form by its header.
bool open_card(AppSession& app, const std::string& title) {
  // Clicks the header only when aria-expanded is not 'true', so calling this on an open card keeps
  // it open; the section is then scrolled into view.
  return app
      .execute("const s = document.querySelector(`section[aria-label=\"${arguments[0]}\"]`); if (!s) return false;"
               "const h = s.querySelector('button[aria-expanded]');"
               "if (h.getAttribute('aria-expanded') !== 'true') h.click(); s.scrollIntoView(); return true;",
               json::array({title}))
      .get<bool>();
}

bool show_page(AppSession& app, const std::string& entry) {
  // Pages are switched through the main navigation's buttons, found by their label.
  return click_button(app, "nav[aria-label=\"主导航\"]", entry);
}

// True when any bindings entry routes agent to the given match.channel and match.accountId;
// value() with a default makes missing fields compare as empty.
bool has_route(const json& config, const std::string& agent, const std::string& channel, const std::string& account) {
  if (!config.contains("bindings") || !config["bindings"].is_array()) return false;
  for (const auto& b : config["bindings"]) {
    if (b.value("agentId", "") == agent && b.contains("match") && b["match"].value("channel", "") == channel &&
        b["match"].value("accountId", "") == account) {
      return true;
    }
  }
  return false;
}

bool lists_agent(const json& config, const std::string& id) {
  // Looks in agents.list; missing agents or list means the agent is not listed.
  const json* list = config.contains("agents") ? &config["agents"] : nullptr;
  if (!list || !list->contains("list")) return false;
  for (const auto& entry : (*list)["list"]) {
    if (entry.value("id", "") == id) return true;
  }
  return false;
}

TEST(E2EAgents, CreateRouteBootstrapLockAndDelete) {
  // Skips without the peer, since the saved routing is checked by its config validator later.
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  // Two accounts, of which only a has a name; the route button is found by that name.
  const json feishu = {{"defaultAccount", "a"},
                       {"accounts",
                        {{"a", {{"appId", "cli_e2e_a"}, {"appSecret", "secret-a"}, {"name", "客服"}}},
                         {"b", {{"appId", "cli_e2e_b"}, {"appSecret", "secret-b"}}}}}};
  // The gateway port comes from free_port, so the app's gateway gets a port not already in use.
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}},
                                                {"channels", {{"feishu", feishu}}}})
                                              .dump(2));

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  // Sets a localStorage flag and reloads; the next wait checks that the nav then offers the agents
  // entry.
  app.execute("localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true'); location.reload(); return true;");
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('nav[aria-label=\"主导航\"] button')]"
                           ".some(b => b.textContent.trim() === '代理');",
                           30000));
  ASSERT_TRUE(show_page(app, "代理")) << page_text(app);
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + kPage + " h2');", 30000)) << page_text(app);

  // Create "Code Reviewer": the id is normalised, the agent listed and selected.
  ASSERT_TRUE(app.execute("document.querySelector('button[aria-label=\"新建代理\"]').click(); return true;").get<bool>());
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"] input');", 10000));
  ASSERT_TRUE(app.send_keys("[role=\"dialog\"] input[placeholder=\"例如 assistant、researcher、coder\"]", "Code Reviewer"));
  ASSERT_TRUE(app.send_keys("[role=\"dialog\"] input[placeholder=\"例如 研究员小李、代码审查官\"]", "代码审查官"));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "创建"));
  ASSERT_TRUE(page_shows(app, "代码审查官 已创建", 60000)) << page_text(app);
  EXPECT_TRUE(app.wait_for("return document.querySelector('" + kPage +
                               " [aria-current=\"true\"]')?.innerText.includes('code-reviewer') ?? false;",
                           10000))
      << page_text(app);
  EXPECT_TRUE(lists_agent(read_json(config), "code-reviewer")) << read_file(config);

  // Route Feishu account a to it and save: OpenClaw accepts the file.
  ASSERT_TRUE(open_card(app, "渠道路由"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"group\"][aria-label=\"飞书 / Lark\"]');", 10000));
  // Picks account a by its name within the channel's group.
  ASSERT_TRUE(click_button_holding(app, "[role=\"group\"][aria-label=\"飞书 / Lark\"]", "客服"));
  ASSERT_TRUE(page_shows(app, "飞书 / Lark · 客服", 5000)) << page_text(app);
  testing_support::write_screenshot_artifact(app, "agents-routes.png");
  ASSERT_TRUE(click_button(app, kPage, "保存配置"));
  ASSERT_TRUE(page_shows(app, "代码审查官 已保存", 60000)) << page_text(app);
  EXPECT_TRUE(has_route(read_json(config), "code-reviewer", "feishu", "a")) << read_file(config);

  // Points the validator at the same home, state directory and config the app used, then places a
  // launcher for the peer under .npm-global/bin in that home.
  setenv("HOME", home.path().c_str(), 1);
  setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  testing_support::set_peer_test_environment();
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  // 120-second limit, with stdin from the null device so the command cannot wait for input;
  // success means the saved file passed validation.
  auto valid = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120, runner::Stdin::null_device);
  EXPECT_TRUE(valid) << valid.error();

  // AGENTS.md created, typed into, and written when the editor loses focus.
  const fs::path workspace = state / "workspace-code-reviewer";
  ASSERT_TRUE(open_card(app, "Bootstrap 文件"));
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('" + kPage +
                               " button')].some(b => b.textContent.trim() === '创建 AGENTS.md');",
                           20000))
      << page_text(app);
  ASSERT_TRUE(click_button(app, kPage, "创建 AGENTS.md"));
  const std::string editor = "textarea[aria-label=\"AGENTS.md 内容\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + editor + "');", 20000)) << page_text(app);
  // The file already exists once the editor shows, before anything is typed.
  EXPECT_TRUE(fs::exists(workspace / "AGENTS.md"));
  ASSERT_TRUE(app.send_keys(editor, "# 审查规则"));
  // Blur triggers the autosave; eventually polls the file for up to 20 s.
  app.execute("document.querySelector(arguments[0]).blur(); return true;", json::array({editor}));
  EXPECT_TRUE(eventually([&] { return read_file(workspace / "AGENTS.md") == "# 审查规则"; }, 20000))
      << read_file(workspace / "AGENTS.md");
  EXPECT_TRUE(page_shows(app, "AGENTS.md 已自动保存", 10000)) << page_text(app);
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;",
              json::array({editor}));
  testing_support::write_screenshot_artifact(app, "agents-bootstrap-editor.png");

  // With the file lock on, SOUL.md can be read but not edited.
  write_file(workspace / "SOUL.md", "calm and brief");
  // Turns the lock on by editing the manager settings file directly, keeping its other settings.
  json settings = read_json(state / "manager-settings.json");
  settings["fileLocks"]["enabled"] = true;
  write_file(state / "manager-settings.json", settings.dump(2));
  // The page reads the lock view when it is shown afresh.
  ASSERT_TRUE(show_page(app, "关于"));
  // Waits for the page root to go away so that the return visit mounts it afresh.
  ASSERT_TRUE(app.wait_for("return !document.querySelector('" + kPage + "');", 10000));
  ASSERT_TRUE(show_page(app, "代理"));
  ASSERT_TRUE(app.wait_for("return document.querySelector('" + kPage + " h2') !== null;", 30000));
  ASSERT_TRUE(click_button_holding(app, "ul[aria-label=\"代理列表\"]", "code-reviewer"));
  ASSERT_TRUE(open_card(app, "Bootstrap 文件"));
  const std::string soul = "textarea[aria-label=\"SOUL.md 内容\"]";
  // Sets the select through the prototype's value setter and dispatches a bubbling change event,
  // so the page handles it as a user's choice; wait_for retries until the select exists.
  ASSERT_TRUE(app.wait_for("const s = document.querySelector('section[aria-label=\"Bootstrap 文件\"] select');"
                           "if (!s) return false;"
                           "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'SOUL.md');"
                           "s.dispatchEvent(new Event('change', {bubbles: true})); return true;",
                           20000));
  ASSERT_TRUE(app.wait_for("return document.querySelector('" + soul + "')?.value === 'calm and brief';", 20000))
      << page_text(app);
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).readOnly;", json::array({soul})), true);
  EXPECT_TRUE(page_shows(app, "当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。", 5000)) << page_text(app);
  // Typing and blurring must change neither the textarea nor the file on disk.
  app.send_keys(soul, " more");
  app.execute("document.querySelector(arguments[0]).blur(); return true;", json::array({soul}));
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).value;", json::array({soul})), "calm and brief");
  EXPECT_EQ(read_file(workspace / "SOUL.md"), "calm and brief");

  // Delete it, the lock off again: it leaves the list and the file.
  settings["fileLocks"]["enabled"] = false;
  // Lock off again before deleting, written to the settings file the same way.
  write_file(state / "manager-settings.json", settings.dump(2));
  ASSERT_TRUE(click_button(app, kPage, "删除代理"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"]');", 10000));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "确认删除"));
  ASSERT_TRUE(page_shows(app, "代码审查官 已删除", 60000)) << page_text(app);
  // The list no longer shows the display name, and the config no longer lists the id.
  EXPECT_FALSE(app.execute("return document.querySelector('ul[aria-label=\"代理列表\"]').innerText.includes('代码审查官');")
                   .get<bool>());
  EXPECT_FALSE(lists_agent(read_json(config), "code-reviewer")) << read_file(config);
}

}  // namespace
