// Pairing approval through the fake openclaw, and the terminal wizards: the filled script,
// the refused channel names, and a stand-in terminal that runs the WeChat wizard.

#include "channels/channel_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/channels_fixture.h"
#include "support/npm_registry.h"

namespace {

using namespace channels_testing;
using channels::ChannelTestResult;

class PairingTest : public ChannelsTest {};

// Each scripted answer matches one exact argument list. The channel key given to the command is
// trimmed and lower-cased, while the result keeps the channel as passed. The account is trimmed
// and left out when blank. The code is trimmed and placed after "--", so "--help" reaches the
// command as a code.
TEST_F(PairingTest, ArgumentsAndResults) {
  LogCapture logs;
  script_openclaw({answer({"pairing", "approve", "--channel", "feishu", "--", "123456"}, ""),
                   answer({"pairing", "approve", "--channel", "telegram", "--account", "ops", "--", "--help"},
                          "  Approved telegram sender 42.\n"),
                   {{"args", {"pairing", "approve", "--channel", "telegram", "--", "BADCODE"}},
                    {"stderr", "Error: No pending pairing request found"},
                    {"exit", 1}}});
  struct Case {
    std::string name, channel, code;
    std::optional<std::string> account;
    ChannelTestResult want;
  };
  const Case cases[] = {
      {"trimmed and lower-cased key, untrimmed channel", " Feishu ", " 123456 ", std::nullopt,
       {true, " Feishu ", "feishu 配对码已批准", std::nullopt}},
      {"a code that looks like an option stays the code", "telegram", "--help", std::string(" ops "),
       {true, "telegram", "telegram (账号: ops) 配对码已批准", "  Approved telegram sender 42.\n"}},
      {"a refused code", "telegram", "BADCODE", std::string("  "),
       {false, "telegram", "telegram 配对码批准失败", "Error: No pending pairing request found"}},
      {"no channel", "  ", "123456", std::nullopt, {false, "  ", "渠道类型不能为空", "请先选择渠道"}},
      {"no code", "telegram", " ", std::nullopt, {false, "telegram", "配对码不能为空", "请输入待批准的配对码"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::approve_channel_pairing(c.channel, c.code, c.account), c.want);
  }
  EXPECT_EQ(openclaw_calls().size(), 3u) << "validation failures run nothing";
  // The logged command line shows <code> in place of the code, so neither code appears anywhere in
  // the log.
  EXPECT_NE(logs.text().find("[渠道配对] 执行: openclaw pairing approve --channel telegram --account ops <code>"),
            std::string::npos);
  EXPECT_EQ(logs.text().find("BADCODE"), std::string::npos);
  EXPECT_EQ(logs.text().find("123456"), std::string::npos);
}

TEST_F(PairingTest, TheCommandAnswersWithTheRecord) {
  script_openclaw({answer({"pairing", "approve", "--channel", "slack", "--", "ABC"}, "")});
  // call_command runs a command by name with JSON arguments. Its answer holds the status and the
  // JSON text of the result.
  const Answer answer = call_command("approve_channel_pairing", {{"channelType", "slack"}, {"pairingCode", "ABC"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // An absent error is written as null, and the members keep the order success, channel, message,
  // error.
  EXPECT_EQ(answer.json_text, R"({"success":true,"channel":"slack","message":"slack 配对码已批准","error":null})");
}

TEST(WizardScript, GoldenWeixinScript) {
  const auto* wizard = channels::find_channel_wizard("wechat");
  ASSERT_NE(wizard, nullptr);
  // The paths hold a space and an apostrophe, so the golden file fixes how the script quotes them.
  // The port and the plugin spec are filled in as given.
  const std::string got = channels::fill_wizard_script(
      *wizard, {"/home/ann/my state/env", "/home/ann/it's/openclaw.json", 19001,
                "@tencent-weixin/openclaw-weixin@2.1.3"});
  const fs::path golden = fs::path(VEXLAN_SOURCE_DIR) / "tests" / "channels" / "golden" / "openclaw_weixin_login.command";
  EXPECT_EQ(got, read_file(golden));
}

// Names must match exactly, so capitals and blanks are refused, as is a channel with no wizard,
// such as telegram. Every filled script begins by quietly sourcing the env file and clearing the
// screen, and ends by waiting for Enter.
TEST(WizardScript, EveryPlaceholderIsFilled) {
  for (const char* channel : {"whatsapp", "qqbot", "dingtalk", "feishu", "openclaw-weixin", "weixin", "wechat"}) {
    SCOPED_TRACE(channel);
    const auto* wizard = channels::find_channel_wizard(channel);
    ASSERT_NE(wizard, nullptr);
    const std::string got = channels::fill_wizard_script(*wizard, {"/e", "/c", 18789, "@scope/plugin@1.2.3"});
    // A leftover "@@" would mean a marker was not filled in.
    EXPECT_EQ(got.find("@@"), std::string::npos);
    // Either the script installs nothing, or its install line has exactly this quoting and ignores
    // failure.
    EXPECT_EQ(got.find("openclaw plugins install") != std::string::npos,
              got.find("openclaw plugins install '@scope/plugin@1.2.3' 2>/dev/null || true\n") != std::string::npos);
    EXPECT_TRUE(got.starts_with("#!/bin/bash\nsource '/e' 2>/dev/null\nclear\n"));
    EXPECT_TRUE(got.ends_with("read -p \"按回车键关闭此窗口...\"\n"));
  }
  for (const char* refused : {"WeChat", "Feishu", " qqbot", "telegram", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(channels::find_channel_wizard(refused), nullptr);
  }
}

// XDG_CACHE_HOME is unset for each test, so the scratch folder falls under the test home's .cache.
// TearDown restores the variable only if it had a value before.
class WizardTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    // When the base setup skips the test, the environment is left untouched.
    if (IsSkipped()) {
      return;
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME")) {
      m_original_xdg = xdg;
    }
    ::unsetenv("XDG_CACHE_HOME");
  }
  void TearDown() override {
    if (m_original_xdg) {
      ::setenv("XDG_CACHE_HOME", m_original_xdg->c_str(), 1);
    }
    ChannelsTest::TearDown();
  }
  fs::path scratch() const { return m_home / ".cache" / "vexlan" / "scratch"; }

  // A terminal first on PATH that runs the script after "-e" with bash and no input, and
  // writes its pid so the test can wait for it.
  void install_stand_in_terminal() {
    // The script exits unless its first argument is -e, gives the wizard script no input, keeps
    // its output in terminal-output and touches terminal-done once bash returns. PATH is replaced
    // outright, so only this folder and the two system folders are searched.
    const fs::path bin = m_root / "terminal-bin";
    runner_testing::make_executable_script(
        bin / "x-terminal-emulator",
        "#!/bin/bash\n[ \"$1\" = -e ] || exit 2\nbash \"$2\" </dev/null >'" + (m_root / "terminal-output").string() +
            "' 2>&1\ntouch '" + (m_root / "terminal-done").string() + "'\n");
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  }

  /// The argument lists of every recorded run, whichever path started the fake.
  std::vector<std::vector<std::string>> all_calls() const {
    // The record file holds one block per run, each closed by the eight-byte "--end--\n" marker.
    // The first argv entry is the program path and is left out. Any text after the last marker is
    // ignored.
    std::vector<std::vector<std::string>> calls;
    const std::string text = read_file(m_record);
    std::size_t start = 0;
    for (std::size_t end = text.find("--end--\n"); end != std::string::npos; end = text.find("--end--\n", start)) {
      auto argv = runner_testing::parse_record(text.substr(start, end - start)).argv;
      calls.emplace_back(argv.begin() + 1, argv.end());
      start = end + 8;
    }
    return calls;
  }

  // Polls every 40 ms for up to 1500 tries, about a minute, and reports whether the file exists at
  // the end.
  bool wait_for_file(const fs::path& path) const {
    for (int i = 0; i < 1500 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return fs::exists(path);
  }

  /// The fake OpenClaw reports 2026.5.7 and the loopback registry holds the channel plugins.
  void publish_plugins_for_openclaw_2026_5_7() {
    // The version answer decides which plugin versions count as fitting.
    script_openclaw({answer({"--version"}, "OpenClaw 2026.5.7 (eeef486)\n")});
    // An ASSERT inside a void helper only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(m_registry.ok());
    m_registry.use_in_environment(m_root / "npm-cache");
    // An empty string means every plugin was published.
    ASSERT_EQ(m_registry.publish_channel_plugins(), "");
  }

  std::optional<std::string> m_original_xdg;
  testing_support::NpmRegistry m_registry;
};

// The feishu plugin needs a newer OpenClaw than the one reported. The command therefore fails,
// names both versions, runs only --version and writes no script.
TEST_F(WizardTest, NoFittingVersionOpensNoWindow) {
  ASSERT_NO_FATAL_FAILURE(publish_plugins_for_openclaw_2026_5_7());
  install_stand_in_terminal();
  const Answer answer = call_command("start_channel_login", {{"channelType", "feishu"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer), "飞书 插件需要 OpenClaw 2026.6.11 或更高版本（当前 2026.5.7）");
  EXPECT_EQ(openclaw_calls(), std::vector<std::vector<std::string>>{{"--version"}});
  // The scratch folder may exist but must hold no file.
  EXPECT_FALSE(fs::exists(scratch()) && !fs::is_empty(scratch()));
}

// The capitalized name is refused before openclaw is ever started, so no record file exists.
TEST_F(WizardTest, AnUnknownNameWritesAndStartsNothing) {
  fake_openclaw_answers("");
  install_stand_in_terminal();
  const Answer answer = call_command("start_channel_login", {{"channelType", "WeChat"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer), "不支持 WeChat 的登录向导");
  EXPECT_FALSE(fs::exists(m_record));
  EXPECT_FALSE(fs::exists(scratch()) && !fs::is_empty(scratch()));
  EXPECT_FALSE(fs::exists(m_root / "terminal-output"));
}

// The configuration still names the channel wechat. After the wizard, plugins.allow,
// plugins.entries and channels use openclaw-weixin instead, with the new name appended after
// memory-core. dmPolicy open becomes pairing, and telegram is left as it was.
TEST_F(WizardTest, TheWeixinWizardRunsInTheTerminalAndFixesTheConfiguredFile) {
  // The state folder and port are not the defaults: the script must follow them.
  const fs::path state = m_root / "moved state";
  const fs::path config = state / "openclaw.json";
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  write_file(config, json{{"gateway", {{"port", m_port}}},
                          {"plugins", {{"allow", {"wechat", "memory-core"}}, {"entries", {{"wechat", {{"enabled", true}}}}}}},
                          {"channels", {{"wechat", {{"dmPolicy", "open"}}}, {"telegram", {{"enabled", true}}}}}}
                         .dump(2));
  write_file(state / "env", "export VEXLAN_WIZARD_MARK=from-env\n");
  install_fake_openclaw();
  fs::create_directories(m_home / ".local" / "bin");
  // A second path to the same executable, under the test home's .local/bin.
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, m_home / ".local" / "bin" / "openclaw");
  ASSERT_NO_FATAL_FAILURE(publish_plugins_for_openclaw_2026_5_7());
  install_stand_in_terminal();

  const Answer answer = call_command("start_channel_login", {{"channelType", "wechat"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "已在新终端窗口中启动微信登录向导，请使用手机微信扫码完成配置");
  const fs::path script = scratch() / "openclaw_weixin_login.command";
  // The script is written for its owner only: read, write and execute.
  EXPECT_EQ(store_testing::file_mode(script), 0700u);
  ASSERT_TRUE(wait_for_file(m_root / "terminal-done"));
  // The background start ends with the fallback on the configured port.
  const std::string port_call = "gateway\n--port\n" + std::to_string(m_port) + "\n";
  for (int i = 0; i < 500 && read_file(m_record).find(port_call) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }

  const json fixed = json::parse(read_file(config));
  EXPECT_EQ(fixed["plugins"]["allow"], json({"memory-core", "openclaw-weixin"}));
  EXPECT_EQ(fixed["plugins"]["entries"], json({{"openclaw-weixin", {{"enabled", true}}}}));
  EXPECT_EQ(fixed["channels"], json({{"openclaw-weixin", {{"dmPolicy", "pairing"}}}, {"telegram", {{"enabled", true}}}}));
  EXPECT_NE(read_file(m_root / "terminal-output").find("配置已更新"), std::string::npos);

  const auto calls = all_calls();
  using Args = std::vector<std::string>;
  const Args install = {"plugins", "install", "@tencent-weixin/openclaw-weixin@2.1.3"};
  const Args enable = {"plugins", "enable", "openclaw-weixin"};
  // Nine calls are required before any is compared, and the tenth is asserted separately, so a
  // missing last gateway call still lets the first nine be checked.
  ASSERT_GE(calls.size(), 9u) << read_file(m_root / "terminal-output");
  // The version asked first; before the window: install and enable; in it: again, then login,
  // restart, stop, start, and the foreground gateway on the configured port.
  EXPECT_EQ(calls[0], Args{"--version"});
  EXPECT_EQ(calls[1], install);
  EXPECT_EQ(calls[2], enable);
  EXPECT_EQ(calls[3], install);
  EXPECT_EQ(calls[4], enable);
  EXPECT_EQ(calls[5], (Args{"channels", "login", "--channel", "openclaw-weixin"}));
  EXPECT_EQ(calls[6], (Args{"gateway", "restart"}));
  EXPECT_EQ(calls[7], (Args{"gateway", "stop"}));
  EXPECT_EQ(calls[8], (Args{"gateway", "start"}));
  ASSERT_GE(calls.size(), 10u);
  EXPECT_EQ(calls[9], (Args{"gateway", "--port", std::to_string(m_port)}));
  // Each run in the window saw the manager's configuration and the env file's values.
  const std::string record = read_file(m_record);
  EXPECT_NE(record.find("OPENCLAW_CONFIG_PATH=" + config.string() + "\n"), std::string::npos);
  EXPECT_NE(record.find("VEXLAN_WIZARD_MARK=from-env\n"), std::string::npos);
}

}  // namespace
