// The settings page on the real app in a seeded home: the stored values shown, each change
// written into openclaw.json or manager-settings.json (and read back by the real OpenClaw),
// the gateway's reach with its generated token, prevent-sleep, start at login, the file lock's
// list, and a configuration that does not parse.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "platform/file_flags.h"
#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/immutable_probe.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;
using testing_support::TempDir;

using store_testing::read_file;
using store_testing::write_file;

using e2e_testing::eventually;
using e2e_testing::read_json;

/// The value at `pointer` of the file's JSON, or null.
json value_at(const fs::path& path, const std::string& pointer) {
  // Returns a null JSON value when the pointer is absent, so comparisons such as `== "UTC"` are
  // simply false instead of throwing; on the seeded config, "/agents/defaults/userTimezone" gives
  // "Asia/Tokyo".
  const json doc = read_json(path);
  const json::json_pointer ptr(pointer);
  return doc.contains(ptr) ? doc.at(ptr) : json();
}

// JSON quoting doubles as a JavaScript string literal: the text a"b becomes "a\"b", quotes
// included.
std::string quoted(const std::string& text) { return json(text).dump(); }

// For the name X this gives [role="switch"][aria-label="X"].
std::string switch_selector(const std::string& name) {
  return "[role=\"switch\"][aria-label=" + quoted(name) + "]";
}

/// Clicks the switch once it takes clicks.
bool click_switch(AppSession& app, const std::string& name) {
  // The selector is quoted a second time so it is embedded as a string literal in the
  // `querySelector` call.
  const std::string find = "document.querySelector(" + quoted(switch_selector(name)) + ")";
  // Returns false when the switch has not appeared or stays disabled for 30 seconds.
  if (!app.wait_for("const s = " + find + "; return !!s && !s.disabled;", 30000)) {
    return false;
  }
  return app.execute("const s = " + find + "; s.click(); return true;").get<bool>();
}

/// Chooses `value` in the select labelled `name`, as a user's pick would.
bool choose(AppSession& app, const std::string& name, const std::string& value) {
  // Sets the value through the HTMLSelectElement prototype's setter instead of assigning
  // `s.value`, then dispatches a bubbling change event so listeners higher up see it; a missing or
  // disabled select returns false and changes nothing.
  return app
      .execute("const s = document.querySelector('select[aria-label=' + JSON.stringify(arguments[0]) + ']');"
               "if (!s || s.disabled) return false;"
               "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);"
               "s.dispatchEvent(new Event('change', {bubbles: true})); return true;",
               json::array({name, value}))
      .get<bool>();
}

// Unlike the shared helper, this one also matches a button by its aria-label, for buttons found by
// label rather than by their text.
bool click_button(AppSession& app, const std::string& scope, const std::string& text) {
  return app
      .execute("const root = document.querySelector(arguments[0]); if (!root) return false;"
               "const b = [...root.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[1]"
               " || b.getAttribute('aria-label') === arguments[1]);"
               "if (!b || b.disabled) return false; b.click(); return true;",
               json::array({scope, text}))
      .get<bool>();
}

// Waits for the main navigation, clicks the settings entry and waits for the settings page; each
// assertion failure stops this helper and fails the test.
void open_settings(AppSession& app) {
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_TRUE(click_button(app, "nav[aria-label=\"主导航\"]", "系统设置"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-page=\"settings\"]');", 10000));
}

// Dumped as a JSON string so line breaks show escaped in failure messages.
std::string body_text(AppSession& app) { return app.execute("return document.body.innerText;").dump(); }

// The log file sits inside the state folder and the gateway gets a free port; the Asia/Tokyo time
// zone is the stored value the page must show first.
json seed_config(const fs::path& state) {
  return e2e_testing::quiet_config({{"logging", {{"file", (state / "logs" / "openclaw.log").string()}}},
                                    {"gateway", {{"port", testing_support::free_port()}}},
                                    {"agents", {{"defaults", {{"userTimezone", "Asia/Tokyo"}}}}}});
}

/// `openclaw config validate` of the peer on the home's configuration.
std::string validate(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", (home / ".openclaw").c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", (home / ".openclaw" / "openclaw.json").c_str(), 1);
  // The variables above are set in this process's environment, so the peer run validates the
  // temporary home's configuration; the result is the command's output, or "failed: " followed by
  // the error.
  testing_support::set_peer_test_environment();
  auto out = runner::run_openclaw_with_timeout({"config", "validate"}, 120);
  return out ? *out : "failed: " + out.error();
}

// Walks the settings page through time zone, tool switches, network reach, prevent-sleep and start
// at login, checking each change in the files on disk, the peer's validation and a process started
// for prevent-sleep, then reloads in the dark theme.
TEST(E2ESettings, ChangesReachTheFilesTheShellAndThePeer) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  const fs::path settings = state / "manager-settings.json";
  // The seeded configuration, then a command in the home's npm global bin that runs the installed
  // peer.
  write_file(config, seed_config(state).dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  // The stand-in prevent-sleep program records its pid and holds what the real one would.
  const fs::path bin = home.path() / "bin";
  const fs::path inhibitor_pid = home.path() / "inhibitor.pid";
  write_file(bin / "systemd-inhibit",
             "#!/bin/sh\necho $$ > '" + inhibitor_pid.string() + "'\nshift 4\nexec \"$@\"\n");
  fs::permissions(bin / "systemd-inhibit", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  AppSession app(home.path(), e2e_testing::peer_app_env({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}));
  ASSERT_TRUE(app.ok()) << app.error();
  // The settings page is opened only after the page defines this global.
  ASSERT_TRUE(app.wait_for("return !!window.__VEXLAN__;", 30000));
  open_settings(app);

  // The stored values.
  ASSERT_TRUE(app.wait_for("const s = document.querySelector('select[aria-label=\"时区\"]');"
                           "return !!s && !s.disabled && s.value === 'Asia/Tokyo';",
                           30000))
      << body_text(app);
  // The workspace field shows the folder inside the state folder, though the seeded configuration
  // names none.
  EXPECT_EQ(app.execute("return document.querySelector('#settings-workspace').value;"),
            (state / "workspace").string());
  EXPECT_EQ(app.execute("return [...document.querySelectorAll('[data-page=\"settings\"] button')]"
                        ".some(b => b.textContent.trim() === '在文件管理器中打开');"),
            true);
  testing_support::write_screenshot_artifact(app, "settings-light.png");

  // The time zone.
  ASSERT_TRUE(choose(app, "时区", "UTC"));
  // The select change is written asynchronously, so the file is polled for up to 30 seconds.
  ASSERT_TRUE(eventually([&] { return value_at(config, "/agents/defaults/userTimezone") == "UTC"; }, 30000))
      << read_file(config) << body_text(app);

  // The security switches; OpenClaw accepts what they write.
  for (const char* name : {"文件写入 (Write Files)", "网络访问 (Outbound Network)", "防止死循环 (Loop Detection)"}) {
    SCOPED_TRACE(name);
    // Each switch starts off; one click per switch is expected to turn its setting on.
    ASSERT_TRUE(click_switch(app, name));
  }
  ASSERT_TRUE(eventually(
      [&] {
        return value_at(config, "/tools/exec/applyPatch/enabled") == true &&
               value_at(config, "/tools/web/fetch/enabled") == true &&
               value_at(config, "/tools/loopDetection/enabled") == true;
      },
      30000))
      << read_file(config) << body_text(app);
  // These parameters are expected in the file after the switch clicks, though the test never set
  // them itself.
  EXPECT_EQ(value_at(config, "/agents/defaults/params/extra_body"),
            json({{"frequency_penalty", 0.5}, {"presence_penalty", 0.3}}));
  // The peer must still accept the file after the app's edits.
  const std::string valid = validate(home.path());
  EXPECT_NE(valid.find("Config valid"), std::string::npos) << valid << read_file(config);

  // Reachable from the network: a token is made and shown.
  ASSERT_TRUE(choose(app, "网页访问方式", "0.0.0.0"));
  ASSERT_TRUE(eventually([&] { return value_at(config, "/gateway/bind") == "custom"; }, 30000))
      << read_file(config) << body_text(app);
  EXPECT_EQ(value_at(config, "/gateway/customBindHost"), "0.0.0.0");
  const json token = value_at(config, "/gateway/auth/token");
  ASSERT_TRUE(token.is_string()) << read_file(config);
  EXPECT_TRUE(std::regex_match(token.get<std::string>(), std::regex("[0-9a-f]{48}"))) << token;
  EXPECT_EQ(value_at(config, "/gateway/auth/mode"), "token");
  // The token field must show exactly the token written to the file.
  EXPECT_TRUE(app.wait_for("return document.querySelector('#settings-gateway-token').value === " +
                               token.dump() + ";",
                           10000));
  const std::string still_valid = validate(home.path());
  EXPECT_NE(still_valid.find("Config valid"), std::string::npos) << still_valid << read_file(config);

  // Prevent-sleep.
  ASSERT_TRUE(click_switch(app, "防睡眠"));
  // Prevent-sleep is kept in manager-settings.json, not in the peer's configuration.
  ASSERT_TRUE(eventually([&] { return value_at(settings, "/preventSleep/enabled") == true; }, 30000))
      << read_file(settings) << body_text(app);
  ASSERT_TRUE(eventually([&] { return fs::exists(inhibitor_pid) && !read_file(inhibitor_pid).empty(); }, 10000));
  const pid_t inhibitor = std::atoi(read_file(inhibitor_pid).c_str());
  EXPECT_GT(inhibitor, 0);
  // Signal 0 sends nothing and only checks that the process exists.
  EXPECT_EQ(::kill(inhibitor, 0), 0);

  // Start at login: the shell's login item.
  const fs::path entry = home.path() / ".config/autostart/vexlan.desktop";
  // The entry must be absent first, so its later presence shows the switch made it.
  ASSERT_FALSE(fs::exists(entry));
  ASSERT_TRUE(click_switch(app, "开机自启动"));
  ASSERT_TRUE(eventually([&] { return fs::exists(entry); }, 30000)) << body_text(app);
  // Waits for the switch to take clicks again and show on before the second click turns it off.
  ASSERT_TRUE(app.wait_for("const s = document.querySelector(" + quoted(switch_selector("开机自启动")) +
                               "); return !s.disabled && s.getAttribute('aria-checked') === 'true';",
                           10000));
  ASSERT_TRUE(click_switch(app, "开机自启动"));
  ASSERT_TRUE(eventually([&] { return !fs::exists(entry); }, 30000)) << body_text(app);
  EXPECT_TRUE(app.wait_for("return document.querySelector(" + quoted(switch_selector("开机自启动")) +
                               ").getAttribute('aria-checked') === 'false';",
                           10000));

  // Nothing failed along the way.
  EXPECT_EQ(app.execute("return !!document.querySelector('[data-page=\"settings\"] [role=\"alert\"]');"), false)
      << body_text(app);

  // Stores the dark theme and reloads; the page starts over, so settings is opened again and must
  // still show the UTC written earlier.
  app.execute("localStorage.setItem('vexlan-theme', 'dark'); location.reload(); return true;");
  ASSERT_TRUE(app.wait_for("return document.documentElement.classList.contains('dark');", 30000));
  open_settings(app);
  ASSERT_TRUE(app.wait_for("const s = document.querySelector('select[aria-label=\"时区\"]');"
                           "return !!s && !s.disabled && s.value === 'UTC';",
                           30000));
  testing_support::write_screenshot_artifact(app, "settings-dark.png");
}

// True only when the attribute read reports no error and the flag is set; a failed read counts as
// not locked.
bool immutable(const fs::path& path) {
  bool on = false;
  return !platform::read_immutable_attribute(path, on) && on;
}

// Adds a file through the lock list dialog and checks the lock lands on disk and in the settings,
// then removes it again.
TEST(E2ESettings, TheDialogLocksAnAddedFileAndUnlocksItWhenRemoved) {
  TempDir home;
  if (!testing_support::can_set_immutable_in(home.path())) {
    GTEST_SKIP() << "needs root and a file system that keeps the immutable attribute";
  }
  const fs::path state = home.path() / ".openclaw";
  const fs::path settings = state / "manager-settings.json";
  write_file(state / "openclaw.json", seed_config(state).dump(2));
  // Locking is on with an empty list, so the counter starts at 0 / 0.
  write_file(settings, R"({"fileLocks": {"enabled": true, "protectedPaths": []}})");
  const fs::path plan = state / "notes" / "plan.md";
  write_file(plan, "# plan\n");

  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!window.__VEXLAN__;", 30000));
  open_settings(app);
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('真实锁定 0 / 0');", 30000)) << body_text(app);
  // The list button may stay disabled while the lock state loads, so the test waits for it to take
  // clicks.
  ASSERT_TRUE(app.wait_for("const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === '管理名单');"
                           "return !!b && !b.disabled;",
                           30000));
  ASSERT_TRUE(click_button(app, "[data-page=\"settings\"]", "管理名单"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"] input[name=\"file-lock-entry\"]');", 10000));
  // Types the file's full path into the dialog's entry field.
  ASSERT_TRUE(app.send_keys("input[name=\"file-lock-entry\"]", plan.string()));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "添加"));

  // The lock comes first, the settings file after it.
  ASSERT_TRUE(eventually(
      [&] { return immutable(plan) && value_at(settings, "/fileLocks/protectedPaths") == json::array({plan.string()}); },
      30000))
      << read_file(settings) << body_text(app);
  // The counter moves to 1 / 1 once the added file is locked.
  EXPECT_TRUE(app.wait_for("return document.body.innerText.includes('真实锁定 1 / 1');", 30000)) << body_text(app);
  testing_support::write_screenshot_artifact(app, "settings-file-lock-dialog.png");
  // Closes the dialog to photograph the card, then opens the dialog again to remove the entry.
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "关闭"));
  app.execute("document.querySelector('section[aria-label=\"统一文件锁\"]').scrollIntoView(); return true;");
  testing_support::write_screenshot_artifact(app, "settings-file-lock-card.png");
  ASSERT_TRUE(click_button(app, "[data-page=\"settings\"]", "管理名单"));

  // The remove button may be disabled while the state is loading.
  ASSERT_TRUE(app.wait_for("const b = document.querySelector('[role=\"dialog\"] button[title=\"移出名单\"]');"
                           "return !!b && !b.disabled;",
                           30000));
  ASSERT_TRUE(app.execute("document.querySelector('[role=\"dialog\"] button[title=\"移出名单\"]').click(); return true;")
                  .get<bool>());
  // Removing the entry must both clear the immutable flag and empty the stored list.
  ASSERT_TRUE(eventually(
      [&] { return !immutable(plan) && value_at(settings, "/fileLocks/protectedPaths") == json::array(); }, 30000))
      << read_file(settings) << body_text(app);
  EXPECT_TRUE(app.wait_for("return document.body.innerText.includes('真实锁定 0 / 0');", 30000)) << body_text(app);
}

// A configuration that is not valid JSON must leave every control disabled, and even forced clicks
// must write nothing.
TEST(E2ESettings, AConfigurationThatDoesNotParseDisablesTheControlsAndNothingIsWritten) {
  TempDir home;
  const fs::path state = home.path() / ".openclaw";
  // Not valid JSON, so loading the settings fails.
  const std::string broken = "{\"agents\": {\"defaults\": {\"userTimezone\": \"Asia/Tokyo\",}}";
  write_file(state / "openclaw.json", broken);
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  open_settings(app);
  // The page reports the load failure with this prefix.
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('加载设置失败: ');", 30000)) << body_text(app);

  for (const char* name : {"防睡眠", "文件写入 (Write Files)", "保护关键记忆与引导文件"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(app.execute("return document.querySelector(" + quoted(switch_selector(name)) + ").disabled;"), true);
    // The click is sent even though the switch is disabled, to show that no write follows.
    app.execute("document.querySelector(" + quoted(switch_selector(name)) + ").click(); return true;");
  }
  for (const char* name : {"时区", "网页访问方式", "执行审批级别"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(app.execute("return document.querySelector('select[aria-label=' + JSON.stringify(arguments[0]) + ']').disabled;",
                          json::array({name})),
              true);
  }
  // A disabled select makes the helper return false without setting anything.
  EXPECT_FALSE(choose(app, "时区", "UTC"));
  // Whatever was clicked had time to reach the core.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The configuration must be unchanged byte for byte, and no manager settings file may be
  // created.
  EXPECT_EQ(read_file(state / "openclaw.json"), broken);
  EXPECT_FALSE(fs::exists(state / "manager-settings.json"));
}

}  // namespace
