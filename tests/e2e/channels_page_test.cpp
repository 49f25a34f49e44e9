// The channels page in the real window with the real OpenClaw command line: Telegram's
// accounts edited and saved into openclaw.json (which OpenClaw validates), the Feishu plugin
// installed from the loopback npm registry, and Telegram cleared again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/npm_registry.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using store_testing::read_file;
using store_testing::write_file;

// Two distinct tokens, so each account's saved value can be told apart in openclaw.json. Neither
// may appear in the page's visible text.
constexpr char kDefaultToken[] = "123456:e2e-default-token";
constexpr char kSalesToken[] = "654321:e2e-sales-token";

using e2e_testing::click_button;
using e2e_testing::page_text;
using e2e_testing::eventually;
using e2e_testing::read_json;

// Passes the channels page's name to the shared page check, as in every wait below.
bool page_shows(AppSession& app, const std::string& text, int timeout_ms) {
  return e2e_testing::page_shows(app, "channels", text, timeout_ms);
}

// Skips without the OpenClaw peer. The steps run in order on one configuration file: install the
// Feishu plugin, save two Telegram accounts, validate the file with the real OpenClaw, then clear
// Telegram.
TEST(E2EChannels, TelegramAccountsSavedFeishuPluginInstalledTelegramCleared) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}}})
                                              .dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");

  // A loopback npm registry, so the plugin install never reaches the public registry.
  testing_support::NpmRegistry registry;
  ASSERT_TRUE(registry.ok());
  testing_support::NpmPackageSpec plugin;
  plugin.name = "@openclaw/feishu";
  plugin.version = "2026.5.7";
  plugin.plugin_id = "feishu";
  plugin.manifest_extra = {{"name", "Feishu Test Plugin"}};
  // publish returns an empty string on success, and an error text otherwise.
  ASSERT_EQ(registry.publish(plugin), "");
  // Points npm at the loopback registry, with its cache inside the temporary home.
  registry.use_in_environment(home.path() / "npm-cache");

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  // How long each step took, for reading a slow run.
  auto last = std::chrono::steady_clock::now();
  // Prints the milliseconds since the previous step, or since the session started for the first
  // call, and then resets the mark.
  const auto step = [&last](const char* name) {
    const auto now = std::chrono::steady_clock::now();
    std::printf("[step] %s: %lld ms\n", name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
    last = now;
  };
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_TRUE(click_button(app, "nav[aria-label=\"主导航\"]", "连接渠道"));
  // Feishu's editor is the one shown first when the page opens.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-channel-editor=\"feishu\"]');", 30000))
      << page_text(app);
  step("page shown");

  // Feishu comes first, its plugin checked on the way in: not installed, then installed from the
  // loopback registry.
  const std::string card = "section[aria-label=\"插件状态\"]";
  // Yields an empty string while the card is missing, so the waits below keep polling instead of
  // failing in the script.
  const std::string card_text = "return document.querySelector('" + card + "')?.innerText ?? '';";
  // Both texts are needed: 未安装 can show while the check is still running (检测中), so the wait also
  // requires that label to be gone.
  ASSERT_TRUE(app.wait_for("const t = (() => {" + card_text + "})(); return t.includes('未安装') && !t.includes('检测中');",
                           90000))
      << page_text(app);
  ASSERT_TRUE(click_button(app, card, "安装插件"));
  // Installed is only accepted together with the published version 2026.5.7 and a finished check.
  ASSERT_TRUE(app.wait_for("const t = (() => {" + card_text +
                               "})(); return t.includes('已安装') && t.includes('2026.5.7') && !t.includes('检测中');",
                           120000))
      << page_text(app);
  EXPECT_TRUE(page_shows(app, "飞书插件安装成功", 1000)) << page_text(app);
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", json::array({card}));
  testing_support::write_screenshot_artifact(app, "channels-feishu-plugin.png");
  step("feishu plugin installed");

  // Telegram: a token for the default card, a second account, a refused save, then a good one.
  ASSERT_TRUE(app.execute("document.querySelector('[data-channel-id=\"telegram\"]').click(); return true;").get<bool>());
  // Token inputs are named account:<id>:botToken.
  const std::string default_token = "input[name=\"account:default:botToken\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + default_token + "');", 10000)) << page_text(app);
  ASSERT_TRUE(app.send_keys(default_token, kDefaultToken));
  // The token field must be a password input, and the typed token must not appear in the page's
  // text.
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).type;", json::array({default_token})), "password");
  EXPECT_EQ(page_text(app).find(kDefaultToken), std::string::npos);

  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"]", "新增账号"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"] #new-account-id');", 10000));
  // The typed name "Sales Team!" is expected to become the id sales-team: lower case, the space
  // turned into a hyphen and the "!" dropped.
  ASSERT_TRUE(app.send_keys("#new-account-id", "Sales Team!"));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "添加"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-account-id=\"sales-team\"]') &&"
                           " !document.querySelector('[role=\"dialog\"]');",
                           10000))
      << page_text(app);

  // With the new account's token still empty, the save is refused and nothing is written: the file
  // gains no channels key.
  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"]", "保存通道配置"));
  ASSERT_TRUE(page_shows(app, "账号 sales-team 缺少 Bot Token", 10000)) << page_text(app);
  EXPECT_FALSE(read_json(config).contains("channels"));

  const std::string sales_token = "input[name=\"account:sales-team:botToken\"]";
  ASSERT_TRUE(app.send_keys(sales_token, kSalesToken));
  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"]", "保存通道配置"));
  ASSERT_TRUE(page_shows(app, "Telegram 配置已保存", 60000)) << page_text(app);
  // Both tokens live under accounts, default is the default account, and there is no top-level
  // botToken.
  const json telegram = read_json(config)["channels"]["telegram"];
  EXPECT_EQ(telegram["accounts"]["default"]["botToken"], kDefaultToken) << telegram.dump();
  EXPECT_EQ(telegram["accounts"]["sales-team"]["botToken"], kSalesToken) << telegram.dump();
  EXPECT_EQ(telegram["defaultAccount"], "default") << telegram.dump();
  EXPECT_FALSE(telegram.contains("botToken")) << telegram.dump();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-account-id=\"sales-team\"]');", 10000));
  ASSERT_TRUE(app.execute("document.querySelector('[data-account-id=\"sales-team\"]').click(); return true;").get<bool>());
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + sales_token + "');", 10000));
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).type;", json::array({sales_token})), "password");
  EXPECT_EQ(page_text(app).find(kSalesToken), std::string::npos);
  app.execute("document.querySelector('section[aria-label=\"账号配置\"]').scrollIntoView(); return true;");
  testing_support::write_screenshot_artifact(app, "channels-telegram-editor.png");
  step("telegram saved");

  // These variables are set in the test process itself, so the runner's OpenClaw validates the
  // file the app just wrote.
  setenv("HOME", home.path().c_str(), 1);
  setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  testing_support::set_peer_test_environment();
  // Allows up to 120 s, with stdin on the null device so the command cannot wait for input.
  auto valid = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120, runner::Stdin::null_device);
  EXPECT_TRUE(valid) << valid.error();
  step("configuration validated");

  // Clearing Telegram.
  ASSERT_TRUE(app.execute("document.querySelector('[data-channel-id=\"telegram\"]').click(); return true;").get<bool>());
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-channel-editor=\"telegram\"]');", 10000));
  // Clearing takes two clicks: the button, then the confirmation.
  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"]", "清空配置"));
  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"]", "确认清空"));
  ASSERT_TRUE(page_shows(app, "Telegram 配置已清空", 60000)) << page_text(app);
  // Polls for up to 5 s, since the file may be written just after the message appears.
  EXPECT_TRUE(eventually([&] { return !read_json(config)["channels"].contains("telegram"); }, 5000))
      << read_file(config);
  step("telegram cleared");
}

}  // namespace
