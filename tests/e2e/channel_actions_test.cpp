// The channels page's actions in the real window: a pairing code approved through the real
// OpenClaw, and the WhatsApp login wizard opened in a stand-in terminal, watched by the page's
// poll until a fake OpenClaw reports a passing probe, beside a failing credential test.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/local_time.h"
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
using store_testing::read_file;
using store_testing::write_file;
using e2e_testing::click_button;
using e2e_testing::page_text;
using e2e_testing::eventually;

// Passes the channels page's name to the shared page check, so each wait in this file looks for
// the text on that page for up to timeout_ms.
bool page_shows(AppSession& app, const std::string& text, int timeout_ms) {
  return e2e_testing::page_shows(app, "channels", text, timeout_ms);
}

// Built once, before either test runs; the WhatsApp test copies it and adds its own PATH and
// fake-command variables rather than changing it.
const std::map<std::string, std::string> kPeerEnv = e2e_testing::peer_app_env();

// Writes the quiet base configuration, pretty-printed with a two-space indent, with the gateway in
// local mode on a port asked for at this moment rather than a fixed number.
void write_test_config(const fs::path& config) {
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}}})
                                              .dump(2));
}

// Steps run in order: wait up to 30 s for the main navigation, click 连接渠道, wait up to 30 s for the
// channel's card, click it, then wait up to 10 s for its editor. The first step that fails returns
// false. The id is spliced into the selectors unescaped, so it must not contain a quote.
bool open_channel(AppSession& app, const std::string& id) {
  if (!app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000) ||
      !click_button(app, "nav[aria-label=\"主导航\"]", "连接渠道") ||
      !app.wait_for("return !!document.querySelector('[data-channel-id=\"" + id + "\"]');", 30000)) {
    return false;
  }
  // The script's return value is ignored; only the editor appearing, checked on the next line,
  // decides success.
  app.execute("document.querySelector('[data-channel-id=\"" + id + "\"]').click(); return true;");
  return app.wait_for("return !!document.querySelector('[data-channel-editor=\"" + id + "\"]');", 10000);
}

// Skips when no OpenClaw peer is found. Otherwise it seeds one pending Telegram pairing request
// and expects approving its code on the card to put the request's id into an allowFrom credentials
// file.
TEST(E2EChannelActions, TelegramPairingCodeApprovedFromItsCard) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  write_test_config(state / "openclaw.json");
  // Puts a command for the found peer under the temporary home's .npm-global/bin.
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  // Both timestamps of the seeded request are set to this moment, so it reads as just made.
  const std::string now = local_time::rfc3339_utc();
  // One request, id 515151 and code WXYZ2345, for the default account. The code is typed below in
  // lower case, so the approval is expected to match it regardless of case.
  write_file(state / "credentials" / "telegram-pairing.json",
             json{{"version", 1},
                  {"requests",
                   {{{"id", "515151"}, {"code", "WXYZ2345"}, {"createdAt", now}, {"lastSeenAt", now},
                     {"meta", {{"accountId", "default"}}}}}}}
                 .dump(2));

  AppSession app(home.path(), kPeerEnv);
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(open_channel(app, "telegram")) << page_text(app);
  const std::string card = "section[aria-label=\"配对码批准\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + card + "');", 10000)) << page_text(app);
  ASSERT_TRUE(app.send_keys(card + " input", "wxyz2345"));
  ASSERT_TRUE(click_button(app, card, "批准配对码"));
  // The long wait covers the real OpenClaw command that performs the approval.
  ASSERT_TRUE(page_shows(app, "telegram (账号: default) 配对码已批准", 120000)) << page_text(app);
  EXPECT_TRUE(page_shows(app, "操作成功", 1000));
  // After a successful approval the code input is expected to be emptied.
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).value;", json::array({card + " input"})), "");
  std::string allowed;
  // Every credentials file whose name contains allowFrom is joined into one string, so the check
  // passes whichever of them holds the id.
  for (const auto& entry : fs::directory_iterator(state / "credentials")) {
    if (entry.path().filename().string().find("allowFrom") != std::string::npos) {
      allowed += read_file(entry.path());
    }
  }
  EXPECT_NE(allowed.find("515151"), std::string::npos) << allowed;
  // Centers the card in view so the screenshot shows it.
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", json::array({card}));
  testing_support::write_screenshot_artifact(app, "channels-pairing-approved.png");
}

// Needs no peer: the fake OpenClaw answers each argument list from answers.json and records its
// calls. The probe first fails with a 401 and later passes, while an x-terminal-emulator script
// runs the login wizard.
TEST(E2EChannelActions, WhatsAppWizardInAStandInTerminalAndItsPoll) {
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  write_test_config(config);
  // The fake is linked into both folders, so it is found under either one.
  for (const char* dir : {".npm-global/bin", ".local/bin"}) {
    fs::create_directories(home.path() / dir);
    fs::create_symlink(VEXLAN_FAKE_OPENCLAW, home.path() / dir / "openclaw");
  }
  // The fake's answers: rewritten between the steps.
  const fs::path answers = home.path() / "answers.json";
  // The footer's test names the selected account; the login poll names none.
  const std::vector<std::string> probe = {"channels", "capabilities", "--channel", "whatsapp", "--json"};
  const std::vector<std::string> account_probe = {"channels", "capabilities", "--channel", "whatsapp",
                                                  "--account", "default", "--json"};
  // Rewrites the whole answers file, giving both argument lists the same stdout and exit code 0. A
  // single call therefore switches what the footer's test and the login poll both see.
  const auto answer_probe = [&](const std::string& out) {
    write_file(answers, json::array({{{"args", probe}, {"stdout", out}, {"exit", 0}},
                                     {{"args", account_probe}, {"stdout", out}, {"exit", 0}}})
                            .dump());
  };
  // The exit code stays 0. The failure therefore has to come from the printed 401 text.
  answer_probe("Error: Request failed with status code 401\n");

  const fs::path terminal_bin = home.path() / "terminal-bin";
  const fs::path terminal_done = home.path() / "terminal-done";
  // The script writes its arguments one per line to terminal-args, runs its second argument with
  // bash (stdin from /dev/null, output and errors to terminal-output), then touches terminal-done.
  // So the app is expected to call it as "-e <script>", which is checked further down.
  write_file(terminal_bin / "x-terminal-emulator",
             "#!/bin/bash\nprintf '%s\\n' \"$@\" > '" + (home.path() / "terminal-args").string() +
                 "'\nbash \"$2\" </dev/null >'" + (home.path() / "terminal-output").string() + "' 2>&1\ntouch '" +
                 terminal_done.string() + "'\n");
  // Sets owner read, write and execute, so the script can be run as a command.
  fs::permissions(terminal_bin / "x-terminal-emulator", fs::perms::owner_all);

  auto env = kPeerEnv;
  // The script's folder is put first on PATH, so its x-terminal-emulator is found before any
  // installed one. /usr/bin:/bin is used when PATH is unset.
  env["PATH"] = terminal_bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  env["FAKE_OPENCLAW_ANSWERS"] = answers.string();
  env["FAKE_OPENCLAW_RECORD"] = (home.path() / "openclaw-record").string();
  AppSession app(home.path(), env);
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(open_channel(app, "whatsapp")) << page_text(app);

  // A failing probe: the test card's summary in red.
  ASSERT_TRUE(click_button(app, "[data-page=\"channels\"] footer", "凭证测试"));
  const std::string result = "section[aria-label=\"凭证测试结果\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + result + "');", 60000))
      << page_text(app) << read_file(home.path() / "openclaw-record");
  // The card's text is read once and searched for the failure title, the account line and the HTTP
  // 401 message.
  const std::string card_text = app.execute("return document.querySelector(arguments[0]).innerText;", json::array({result}));
  EXPECT_NE(card_text.find("凭证测试失败"), std::string::npos) << card_text;
  EXPECT_NE(card_text.find("whatsapp (账号: default) 连接失败"), std::string::npos) << card_text;
  EXPECT_NE(card_text.find("接口请求失败：HTTP 401"), std::string::npos) << card_text;
  // The card's last child is expected to be drawn in rgb(220, 38, 38).
  EXPECT_EQ(app.execute("return getComputedStyle([...document.querySelector(arguments[0]).children].at(-1)).color;",
                        json::array({result})),
            "rgb(220, 38, 38)");
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", json::array({result}));
  testing_support::write_screenshot_artifact(app, "channels-test-failed.png");

  // The wizard: the stand-in terminal runs the script; the poll notices the passing probe.
  answer_probe(json{{"channels",
                     {{{"channel", "whatsapp"}, {"accountId", "default"}, {"configured", true}, {"probe", {{"ok", true}}}}}}}
                   .dump());
  // The probe answer has already been switched to the passing JSON. The poll started by this click
  // can only succeed from here on.
  ASSERT_TRUE(click_button(app, "section[aria-label=\"扫码登录\"]", "开始扫码登录"));
  ASSERT_TRUE(page_shows(app, "WhatsApp 登录成功，配置状态已刷新。", 90000)) << page_text(app);
  // The terminal script may still be finishing after the page reports success, so its done marker
  // is waited for separately.
  EXPECT_TRUE(eventually([&] { return fs::exists(terminal_done); }, 30000));
  const fs::path script = home.path() / ".cache" / "vexlan" / "scratch" / "openclaw_whatsapp_login.command";
  // Exactly two arguments are expected: -e and the path of the login script the app wrote to its
  // scratch folder.
  EXPECT_EQ(read_file(home.path() / "terminal-args"), "-e\n" + script.string() + "\n");
  EXPECT_NE(read_file(home.path() / "terminal-output").find("配置已更新"), std::string::npos)
      << read_file(home.path() / "terminal-output");
  // A malformed file makes parse return a discarded value instead of throwing.
  const json fixed = json::parse(read_file(config), nullptr, false);
  // The login script run in the terminal is expected to enable the WhatsApp plugin and set the DM
  // policy to pairing in openclaw.json.
  EXPECT_EQ(fixed["plugins"]["entries"]["whatsapp"], json({{"enabled", true}})) << fixed.dump();
  EXPECT_EQ(fixed["channels"]["whatsapp"]["dmPolicy"], "pairing") << fixed.dump();
  // After the success, the start button must be back and enabled, so a second login can be
  // started.
  EXPECT_TRUE(app.wait_for("return [...document.querySelectorAll('section[aria-label=\"扫码登录\"] button')]"
                           ".some(b => b.textContent.trim() === '开始扫码登录' && !b.disabled);",
                           10000));
  testing_support::write_screenshot_artifact(app, "channels-whatsapp-login.png");
}

}  // namespace
