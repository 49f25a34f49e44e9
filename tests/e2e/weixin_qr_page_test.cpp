// The WeChat QR login in the real window, with the real OpenClaw command line, the stand-in
// plugin (loaded through plugins.load.paths) and the loopback fake WeChat service: the code
// drawn in the page decodes (zbarimg) to the fake's link, the phone's digits reach the fake,
// the confirmed account is bound with the name typed during the scan, and a login closed while
// it polls leaves no helper process behind.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/store_fixture.h"
#include "support/fake_weixin_service.h"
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
using e2e_testing::click_button;
using e2e_testing::decode_qr;
using e2e_testing::eventually;
using e2e_testing::page_text;
using e2e_testing::read_json;

// The selectors below are shared by the helpers and the test body. kCard is the scan-login section
// inside the openclaw-weixin channel editor, and kQr is the code drawn inside the dialog.
constexpr char kDialog[] = "[role=\"dialog\"]";
constexpr char kCard[] = "[data-channel-editor=\"openclaw-weixin\"] section[aria-label=\"扫码登录\"]";
constexpr char kQr[] = "[role=\"dialog\"] svg[aria-label=\"微信扫码二维码\"]";

/// Pids of the running processes whose command line holds `needle`.
std::vector<pid_t> processes_running(const std::string& needle) {
  std::vector<pid_t> found;
  // Only directories whose names are all digits are process ids, so std::stoi below never sees a
  // non-numeric name.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // cmdline holds the arguments separated by NUL bytes. A needle that is one whole argument,
    // such as a script path, still matches as a substring.
    std::string command_line = read_file(entry.path() / "cmdline");
    if (command_line.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

std::string dialog_text(AppSession& app) {
  return app.execute("return document.querySelector('[role=\"dialog\"]')?.innerText ?? '';").get<std::string>();
}

bool dialog_shows(AppSession& app, const std::string& text, int timeout_ms) {
  // The check is false, not an error, while no dialog exists, so it simply keeps polling.
  return app.wait_for("return document.querySelector('[role=\"dialog\"]')?.innerText.includes(" + json(text).dump() +
                          ") ?? false;",
                      timeout_ms);
}

/// Waits for the card's start button to be usable (the plugin check runs first) and presses it.
bool start_login(AppSession& app) {
  // The wait allows up to 120 s for the plugin check to enable the button. Because of &&, no click
  // happens if it never becomes enabled.
  return app.wait_for("const card = document.querySelector('" + std::string(kCard) +
                          "'); const b = card && [...card.querySelectorAll('button')]"
                          ".find(b => b.textContent.trim() === '开始扫码登录'); return !!b && !b.disabled;",
                      120000) &&
         click_button(app, kCard, "开始扫码登录");
}

TEST(E2EWeixinQr, ScannedWithDigitsBindsTheNamedAccountAndAClosedLoginEndsItsHelper) {
  // Without the installed peer there is no real command line to run, so the test is skipped
  // instead of failed.
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  // The plugin is loaded from the source tree through the plugins.load.paths entry written into
  // the config.
  const fs::path plugin = fs::path(VEXLAN_SOURCE_DIR) / "tests" / "channels" / "weixin_plugin";
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}},
                                                {"plugins", {{"load", {{"paths", {plugin.string()}}}}}}})
                                              .dump(2));
  // The openclaw command is placed under the temporary home's .npm-global/bin.
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  // The helper runs on the first Node.js of the app's extended PATH.
  fs::create_directories(home.path() / ".local" / "bin");
  // Linking the peer's node into .local/bin gives the helper a Node.js on the app's extended PATH.
  fs::create_symlink(peer->node_bin / "node", home.path() / ".local" / "bin" / "node");
  // The helper script's path is the needle used later to find helper processes by their command
  // line.
  const std::string helper_script = (state / "cache" / "helpers" / "weixin-qr-helper.mjs").string();

  testing_support::FakeWeixinService service;
  const std::string link = "https://liteapp.weixin.qq.com/q/7GiQu1?qrcode=e2e0f3a9c2&bot_type=3";
  // The fake's first answer to a login start is the session key and the link the QR code must
  // encode.
  service.on_start(testing_support::weixin_start_step("e2e-session-1", link));

  auto env = e2e_testing::peer_app_env();
  // FAKE_WEIXIN_SERVICE gives the app the fake's origin.
  env["FAKE_WEIXIN_SERVICE"] = service.origin();
  AppSession app(home.path(), env);
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "连接渠道"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-channel-id=\"openclaw-weixin\"]');", 30000))
      << page_text(app);
  ASSERT_TRUE(app.execute("document.querySelector('[data-channel-id=\"openclaw-weixin\"]').click(); return true;")
                  .get<bool>());
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + std::string(kCard) + "');", 30000)) << page_text(app);

  // The dialog opens at once on its opening body, then shows the code.
  ASSERT_TRUE(start_login(app)) << page_text(app);
  // The dialog first shows its opening body, before any code exists.
  ASSERT_TRUE(dialog_shows(app, "正在为你生成微信二维码", 10000)) << page_text(app);
  // Up to 180 s are allowed for the helper to start and the code to be drawn.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + std::string(kQr) + "');", 180000))
      << page_text(app);
  // The session key from the start step appears in the dialog's text.
  EXPECT_NE(dialog_text(app).find("e2e-session-1"), std::string::npos) << dialog_text(app);
  // Nothing of the dialog comes from outside the app.
  EXPECT_EQ(app.execute("const d = document.querySelector('[role=\"dialog\"]');"
                        "return [...d.querySelectorAll('*')].filter(e => ['src', 'href', 'srcset', 'xlink:href', 'data']"
                        ".some(a => e.hasAttribute(a)) || getComputedStyle(e).backgroundImage !== 'none').length;"),
            0);
  // No http(s) or ws(s) resource was fetched by the page, so nothing the dialog shows was loaded
  // from a server.
  EXPECT_EQ(app.execute("return performance.getEntriesByType('resource').map(e => e.name)"
                        ".filter(n => /^(https?|wss?):/.test(n)).length;"),
            0);

  // A name typed while the phone scans.
  const std::string name_input = "[role=\"dialog\"] input[placeholder=\"例如 客服微信\"]";
  // The name is typed while the login is still waiting on the phone. It must be kept until the
  // account is bound.
  ASSERT_TRUE(app.send_keys(name_input, "客服微信"));
  // The code is centred before the screenshot so that zbarimg can read it. The decoded text must
  // equal the link the fake returned.
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", json::array({kQr}));
  testing_support::write_screenshot_artifact(app, "channels-weixin-qr-dialog.png");
  EXPECT_EQ(decode_qr(testing_support::artifact_dir() / "channels-weixin-qr-dialog.png"), link);

  // The phone asks for its digits.
  service.then(testing_support::weixin_ask_step("输入手机微信显示的数字，以继续连接："));
  const std::string digits_input = "[role=\"dialog\"] input[placeholder=\"请输入手机微信上的数字\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + digits_input + "');", 60000)) << dialog_text(app);
  // The digits 42 are typed and submitted. digits_reach(1) waits for the fake to receive one
  // submission, which must be exactly "42".
  ASSERT_TRUE(app.send_keys(digits_input, "42"));
  ASSERT_TRUE(click_button(app, kDialog, "提交数字"));
  ASSERT_TRUE(service.digits_reach(1));
  EXPECT_EQ(service.digits(), std::vector<std::string>{"42"});
  ASSERT_TRUE(dialog_shows(app, "验证码已提交，等待微信确认...", 30000)) << dialog_text(app);

  // The phone confirms.
  service.then(testing_support::weixin_result_step(true, "连接成功", "abc@im.bot"));
  ASSERT_TRUE(dialog_shows(app, "微信扫码登录成功", 60000)) << dialog_text(app);
  EXPECT_NE(dialog_text(app).find("当前登录账号：abc-im-bot"), std::string::npos) << dialog_text(app);
  // The QR code is gone from the dialog once the login has succeeded.
  EXPECT_EQ(app.execute("return !!document.querySelector(arguments[0]);", json::array({kQr})), false);
  testing_support::write_screenshot_artifact(app, "channels-weixin-qr-success.png");

  const std::string account = "[data-channel-editor=\"openclaw-weixin\"] [data-account-id=\"abc-im-bot\"]";
  // The account row must read bound (and not unbound) and carry the name typed during the scan. Up
  // to 120 s are allowed for the save.
  ASSERT_TRUE(app.wait_for("const t = document.querySelector('" + account +
                               "')?.innerText ?? ''; return t.includes('已绑定') && !t.includes('未绑定') &&"
                               " t.includes('客服微信');",
                           120000))
      << page_text(app);
  // The config on disk must hold the named account, make it the default, and enable the plugin's
  // entry.
  const json written = read_json(config);
  const json& weixin = written["channels"]["openclaw-weixin"];
  EXPECT_EQ(weixin["accounts"]["abc-im-bot"]["name"], "客服微信") << written.dump();
  EXPECT_EQ(weixin["defaultAccount"], "abc-im-bot") << written.dump();
  EXPECT_EQ(written["plugins"]["entries"]["openclaw-weixin"], (json{{"enabled", true}})) << written.dump();
  ASSERT_TRUE(click_button(app, kDialog, "关闭"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=\"dialog\"]');", 10000)) << page_text(app);

  // A second login, closed while it polls: its helper ends and nothing is left running.
  service.on_start(testing_support::weixin_start_step("e2e-session-2", link + "&retry=1"));
  // A second start is answered with a new session key and a changed link.
  ASSERT_TRUE(start_login(app)) << page_text(app);
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + std::string(kQr) + "');", 180000))
      << page_text(app);
  // A /step request carrying the second session key shows its helper is already polling the fake.
  ASSERT_TRUE(eventually(
      [&] {
        for (const json& step : service.requests("/step")) {
          if (step.value("sessionKey", "") == "e2e-session-2") return true;
        }
        return false;
      },
      60000));
  // The helper pids are taken while it polls; at least one must exist for the closing check to
  // mean anything.
  const std::vector<pid_t> helpers = processes_running(helper_script);
  ASSERT_FALSE(helpers.empty()) << "no helper runs for the second login";
  ASSERT_TRUE(click_button(app, kDialog, "关闭"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=\"dialog\"]');", 10000)) << page_text(app);
  // Every recorded pid must leave /proc, and no other process may still run the helper script.
  EXPECT_TRUE(eventually(
      [&] {
        for (const pid_t pid : helpers) {
          if (fs::exists(fs::path("/proc") / std::to_string(pid))) return false;
        }
        return processes_running(helper_script).empty();
      },
      30000))
      << "a helper process outlived the closed login";
  // The closed second login bound no account, so only the first one stays in the config.
  EXPECT_EQ(read_json(config)["channels"]["openclaw-weixin"]["accounts"].size(), 1u) << read_file(config);
}

}  // namespace
