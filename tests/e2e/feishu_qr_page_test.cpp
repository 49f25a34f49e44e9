// The Feishu QR registration in the real window against a loopback fake of the accounts
// service: the code drawn in the page decodes (zbarimg) to the fake's link, nothing of the
// dialog is fetched from outside the app, and the confirmed app lands in openclaw.json, which
// the real OpenClaw accepts.

#include <gtest/gtest.h>

#include <string>

#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/feishu_accounts.h"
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
using e2e_testing::read_json;

// The text comes back as a JSON dump, quoted and escaped; it serves as failure detail and for
// substring searches.
std::string page_text(AppSession& app) {
  return app.execute("return document.body.innerText;").dump();
}

// The test skips rather than fails without the peer, because its last step runs the real peer's
// config validation.
TEST(E2EFeishuQr, CodeDrawnInThePageDecodesAndTheConfirmedAppIsWritten) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  // A free port keeps this app's gateway from colliding with other processes on the machine.
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}}})
                                              .dump(2));

  testing_support::FakeFeishuAccounts feishu;
  testing_support::FakeFeishuAccounts lark;
  // Both fakes must be up before the app starts, since their origins are passed in its
  // environment.
  ASSERT_TRUE(feishu.ok() && lark.ok());

  AppSession app(home.path(), e2e_testing::peer_app_env({{"VEXLAN_FEISHU_ACCOUNTS_ORIGIN", feishu.origin()},
                                                         {"VEXLAN_LARK_ACCOUNTS_ORIGIN", lark.origin()}}));
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_TRUE(click_button(app, "nav[aria-label=\"主导航\"]", "连接渠道"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-channel-editor=\"feishu\"]');", 30000))
      << page_text(app);

  const std::string card = "section[aria-label=\"扫码登录\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + card + "');", 10000)) << page_text(app);
  // The button is awaited until enabled, not just present, because clicking a disabled button
  // would never open the dialog.
  ASSERT_TRUE(app.wait_for(
      "const b = [...document.querySelector('" + card + "').querySelectorAll('button')]"
      ".find(b => b.textContent.trim() === '开始扫码登录'); return !!b && !b.disabled;",
      30000))
      << page_text(app);
  ASSERT_TRUE(click_button(app, card, "开始扫码登录"));
  const std::string qr = "[role=\"dialog\"] svg[aria-label=\"飞书扫码二维码\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + qr + "');", 30000)) << page_text(app);
  EXPECT_NE(page_text(app).find("UC-2048"), std::string::npos);

  // Nothing in the dialog points anywhere, and the page fetched nothing over the network.
  EXPECT_EQ(app.execute(
                "const d = document.querySelector('[role=\"dialog\"]');"
                "const linked = [...d.querySelectorAll('*')].filter(e => ['src', 'href', 'srcset', 'xlink:href', 'data']"
                ".some(a => e.hasAttribute(a)) || /url\\((?![\"']?data:)/.test(getComputedStyle(e).backgroundImage));"
                "return linked.map(e => e.tagName + ' ' + [...e.attributes].map(a => a.name + '=' + a.value).join(' '))"
                ".join('; ');"),
            "");
  // Resource timing lists the page's own fetches; any entry whose name starts with http, https, ws
  // or wss fails this count, loopback included.
  EXPECT_EQ(app.execute("return performance.getEntriesByType('resource').map(e => e.name)"
                        ".filter(n => /^(https?|wss?):/.test(n)).length;"),
            0);

  // Centring the code in the viewport keeps it whole in the screenshot that decode_qr reads back
  // from the artifact folder.
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", json::array({qr}));
  testing_support::write_screenshot_artifact(app, "channels-feishu-qr-dialog.png");
  const fs::path shot = testing_support::artifact_dir() / "channels-feishu-qr-dialog.png";
  // The decoded link must be the fake's verification link with two fixed query parameters appended
  // by the app.
  EXPECT_EQ(decode_qr(shot), feishu.verification_link() + "&from=oc_onboard&tp=ob_cli_app");

  // The editor shows Feishu's synthesised "default" card, so a new account is preset to the next id.
  EXPECT_EQ(app.execute("return document.querySelector('[role=\"dialog\"] input[placeholder=\"例如 main、sales、support\"]').value;"),
            "account-2");

  // The page polls; the fake now confirms.
  feishu.script("poll", R"({"client_id":"cli_e2e","client_secret":"sec_e2e","user_info":{"open_id":"ou_e2e","tenant_brand":"feishu"}})");
  // The dialog closing is the first sign the scripted poll answer was taken; 60 s allows for the
  // page's own polling interval.
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=\"dialog\"]');", 60000)) << page_text(app);
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('飞书扫码登录成功，配置已写入账号 account-2');", 30000))
      << page_text(app);
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-account-id=\"account-2\"]');", 30000)) << page_text(app);
  EXPECT_TRUE(lark.requests().empty());

  const json written = read_json(config);
  const json& account = written["channels"]["feishu"]["accounts"]["account-2"];
  EXPECT_EQ(account["appId"], "cli_e2e") << written.dump();
  EXPECT_EQ(account["appSecret"], "sec_e2e");
  EXPECT_EQ(written["channels"]["feishu"]["defaultAccount"], "account-2");
  // Exact equality, so any extra key in the plugin entry fails.
  EXPECT_EQ(written["plugins"]["entries"]["feishu"], (json{{"enabled", true}}));

  // These variables change the test process's environment, so the peer validates the same file the
  // app just wrote.
  setenv("HOME", home.path().c_str(), 1);
  setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  testing_support::set_peer_test_environment();
  // The peer is run with a timeout of 120 and a null stdin, so it can neither hang on input nor
  // run unbounded.
  auto valid = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120, runner::Stdin::null_device);
  EXPECT_TRUE(valid) << valid.error();
}

}  // namespace
