// The credential test: the reading of the capabilities output and of a failed run, the
// plugin gate, the probe's arguments, and the Feishu/Lark token check against a loopback fake.

#include "channels/channel_test.h"

#include <gtest/gtest.h>

#include <mutex>

#include "channels/channels_fixture.h"
#include "support/http_server.h"

namespace {

using namespace channels_testing;
using channels::ChannelTestResult;

// The detail given when the output shows the gateway is unreachable, whether or not valid JSON
// sits beside it.
constexpr std::string_view kOffline =
    "当前快速测试依赖已启动的服务（Gateway）。现在 Gateway 未连接，相关能力探测无法完成，"
    "因此无法判断 App ID / App Secret 是否有效。请先启动服务后再重试。";
// The detail given when the probe's ok member is not a boolean.
constexpr std::string_view kUndetermined =
    "当前渠道未返回可判定的 probe 结果，暂时无法确认 App ID / App Secret 是否有效";

// Takes the object by value and returns the changed copy, so the caller's object is left alone.
json with_member(json object, const std::string& key, const json& value) {
  object[key] = value;
  return object;
}

// Members of extra are merged only when it is an object. The {} passed for an empty extra becomes
// a JSON null and adds nothing.
json entry(const std::string& channel, const std::string& account, json extra) {
  json e = {{"channel", channel}, {"accountId", account}};
  if (extra.is_object()) {
    e.update(extra);
  }
  return e;
}

// A pass needs configured true and probe ok true. enabled may be missing, and only enabled false
// reports the channel disabled. A failure joins the status code and the trimmed probe error with
// "；". Any gateway-unreachable text wins over valid JSON beside it. JSON may follow log lines, and
// its entries may sit under results. The account is matched after trimming, so " ops " is ops. An
// unknown account falls back to the channel's first entry, past other channels, and the message
// still names it.
TEST(CapabilitiesOutput, VerdictTable) {
  const json ok_probe = {{"configured", true}, {"enabled", true}, {"probe", {{"ok", true}}}};
  struct Case {
    std::string name;
    std::optional<std::string> account;
    std::string out;
    bool success;
    std::string message;
    std::optional<std::string> error;
  };
  // The manual-check hint names the channel key, not the display name.
  const std::string hint = "；可手动执行 `openclaw channels capabilities --channel telegram --json` 复核";
  const Case cases[] = {
      {"probe passes without enabled", std::nullopt,
       json{{"channels", {entry("telegram", "default", {{"configured", true}, {"probe", {{"ok", true}}}})}}}.dump(),
       true, "Telegram 凭证校验通过", std::nullopt},
      {"status and a padded error", std::nullopt,
       json{{"channels", {entry("telegram", "default", {{"configured", true},
                                                        {"probe", {{"ok", false}, {"status", 401}, {"error", "  bad  "}}}})}}}
           .dump(),
       false, "Telegram 连接失败", "状态码 401；bad"},
      {"a probe without a verdict", std::nullopt,
       json{{"channels", {entry("telegram", "default", {{"configured", true}, {"probe", {{"ok", "yes"}}}})}}}.dump(),
       false, "Telegram 无法确认连接结果", std::string(kUndetermined)},
      {"not configured whatever the probe says", std::nullopt,
       json{{"channels", {entry("telegram", "default", {{"probe", {{"ok", true}}}})}}}.dump(), false,
       "Telegram 未配置", "请运行: openclaw channels add --channel telegram"},
      {"disabled", std::nullopt,
       json{{"channels", {entry("telegram", "default", {{"configured", true}, {"enabled", false}})}}}.dump(), false,
       "Telegram 已禁用", "请先启用当前渠道账号后再测试"},
      {"gateway words beside valid JSON", std::nullopt,
       "gateway closed (1006)\n" + json{{"channels", {entry("telegram", "default", ok_probe)}}}.dump(), false,
       "Telegram 无法实时测试", std::string(kOffline)},
      {"config-only status", std::nullopt, "Gateway not reachable; showing config-only status\n", false,
       "Telegram 无法实时测试", std::string(kOffline)},
      {"entries under results after log lines", std::nullopt,
       "[plugins] loaded\n" + json{{"results", {entry("telegram", "default", ok_probe)}}}.dump() + "\n", true,
       "Telegram 凭证校验通过", std::nullopt},
      {"the account's own entry", "ops",
       json{{"channels", {entry("telegram", "default", ok_probe),
                          entry("telegram", " ops ", {{"configured", true}, {"probe", {{"ok", false}}}})}}}
           .dump(),
       false, "Telegram (账号: ops) 连接失败", "凭证校验失败"},
      {"an unknown account falls back to the channel's first", "nobody",
       json{{"channels", {entry("discord", "default", {}), entry("telegram", "default", ok_probe)}}}.dump(), true,
       "Telegram (账号: nobody) 凭证校验通过", std::nullopt},
      {"status code without JSON", std::nullopt, "Error: Request failed with status code 401 (Unauthorized)\n",
       false, "Telegram 连接失败", "Request failed with status code 401 (Unauthorized)"},
      {"token failure without JSON", std::nullopt, "telegram: Failed to obtain token\nfailed to obtain token\n",
       false, "Telegram 连接失败", "failed to obtain token"},
      {"no JSON at all", std::nullopt, "nothing here\n", false, "Telegram 无法验证连接",
       "无法解析 Telegram 的 capabilities 输出" + hint},
      {"JSON that does not parse", std::nullopt, "{\"channels\": [1, }", false, "Telegram 无法验证连接",
       "capabilities JSON 解析失败" + hint},
      {"no entry of the channel", std::nullopt, json{{"channels", {entry("discord", "default", ok_probe)}}}.dump(),
       false, "Telegram 无法验证连接", "未找到 Telegram 的账号 capabilities 探测结果" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelTestResult got = channels::read_capabilities_output("Telegram", "telegram", c.account, c.out);
    EXPECT_EQ(got, (ChannelTestResult{c.success, "Telegram", c.message, c.error}));
  }
}

// find_capabilities_entry searches a bare array, or an object member holding an array, and passes
// over members such as "x" that are not arrays. In the second case the channels list is the one
// searched, and since it has no entry for b, the channel's first entry, a, is returned. Non-object
// list members such as "text" are skipped. A scalar, an empty list or only other channels give
// null.
TEST(CapabilitiesOutput, EntryListsAndMatching) {
  const json a = entry("slack", "a", {{"n", 1}});
  const json b = entry("slack", "b", {{"n", 2}});
  struct Case {
    std::string name;
    json value;
    std::optional<std::string> account;
    std::optional<int> want;  // the entry's n
  };
  const Case cases[] = {
      {"a bare array", json::array({a, b}), "b", 2},
      {"the first array member in order", {{"reports", json::array({b})}, {"channels", json::array({a})}}, "b", 1},
      {"a member that is no array is passed over", {{"channels", "x"}, {"items", json::array({b})}}, std::nullopt, 2},
      {"no account takes the first", json::array({"text", a, b}), std::nullopt, 1},
      {"an empty list", {{"channels", json::array()}}, "a", std::nullopt},
      {"another channel only", json::array({entry("discord", "a", {{"n", 3}})}), "a", std::nullopt},
      {"a scalar", 42, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json* got = channels::find_capabilities_entry(c.value, "slack", c.account);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ((*got)["n"], *c.want);
    }
  }
}

TEST(CommandFailure, DetailTable) {
  const std::string long_line(300, 'x');
  const std::string long_han = std::string("错") + std::string(300, 'y');
  struct Case {
    std::string name, failure, want;
  };
  const Case cases[] = {
      {"a missing module after a general line",
       "Error: something broke\nCannot find module '/x/dist/extension.js'\n    at load (file:///a.js:1:1)",
       "命令执行失败: Cannot find module '/x/dist/extension.js'"},
      {"unknown channel beneath warnings",
       "Config warnings:\n- plugins.allow: is empty\n- plugins.entries.foo: stale\n\x1b[31mError: Unknown channel: nope\x1b[0m",
       "命令执行失败: Error: Unknown channel: nope"},
      {"stack lines and the run-main line are left out",
       "    at main (/x/dist/run-main-abc.js:3)\nfile:///x/y.js:1\n  first real line  \nsecond",
       "命令执行失败: first real line"},
      {"the time-out text", "执行 openclaw 超时（60秒）", "命令执行失败: 执行 openclaw 超时（60秒）"},
      {"a long line is cut by characters", long_line, "命令执行失败: " + long_line.substr(0, 240)},
      {"never inside a character", long_han, "命令执行失败: 错" + std::string(239, 'y')},
      {"nothing meaningful keeps the text", "Config warnings:\n   \n", "命令执行失败: Config warnings:\n   \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::command_failure_detail(c.failure), c.want);
  }
}

// A status counts only when it is a number. The trimmed probe error and lastError follow it,
// joined by "；", and blank texts are skipped. With no part at all, the generic failure text is
// given.
TEST(ProbeFailure, PartsTable) {
  struct Case {
    std::string name;
    json entry;
    std::string want;
  };
  const Case cases[] = {
      {"all three", {{"probe", {{"status", 403}, {"error", "denied"}}}, {"lastError", " stale "}}, "状态码 403；denied；stale"},
      {"status as text is no status", {{"probe", {{"status", "403"}}}}, "凭证校验失败"},
      {"blank texts are no parts", {{"probe", {{"error", "  "}}}, {"lastError", ""}}, "凭证校验失败"},
      {"last error alone", {{"lastError", "token expired"}}, "token expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::describe_probe_failure(c.entry), c.want);
  }
}

// The probe through the fake openclaw: its arguments, and what a failed run gives.
class ChannelTestProbe : public ChannelsTest {};

// A non-blank account is trimmed and placed before --json. "   " counts as no account, so that run
// matches the first scripted answer.
TEST_F(ChannelTestProbe, ArgumentsAndFailedRuns) {
  const json pass = {{"channels", {entry("telegram", "default", {{"configured", true}, {"probe", {{"ok", true}}}})}}};
  const std::vector<std::string> base = {"channels", "capabilities", "--channel", "telegram"};
  auto with = [&](std::vector<std::string> tail) {
    auto args = base;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  script_openclaw({answer(with({"--json"}), pass.dump()), answer(with({"--account", "ops", "--json"}), pass.dump())});
  auto blank = channels::test_channel("telegram", std::string("   "));
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, (ChannelTestResult{true, "telegram", "telegram 凭证校验通过", std::nullopt}));
  auto padded = channels::test_channel("telegram", std::string(" ops "));
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->message, "telegram (账号: ops) 凭证校验通过");
  EXPECT_EQ(openclaw_calls(), (std::vector<std::vector<std::string>>{with({"--json"}), with({"--account", "ops", "--json"})}));

  // An untrimmed key takes no plugin gate and goes to OpenClaw as it is.
  script_openclaw({{{"args", {"channels", "capabilities", "--channel", " feishu", "--json"}},
                    {"stdout", ""},
                    {"stderr", "Error: something broke\nCannot find module 'grammy'\n    at x (file:///a.js)"},
                    {"exit", 1}}});
  // Removing the record makes openclaw_calls count only the runs that follow.
  fs::remove(m_record);
  // The key is lower-cased but not trimmed, giving " feishu". No plugin gate matches it, the hint
  // shows two spaces after --channel, and the result keeps " Feishu" as given.
  auto spaced = channels::test_channel(" Feishu", std::nullopt);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, (ChannelTestResult{false, " Feishu", " Feishu 无法验证连接",
                                        "命令执行失败: Cannot find module 'grammy'；可手动执行 `openclaw channels "
                                        "capabilities --channel  feishu --json` 复核"}));
  EXPECT_EQ(openclaw_calls().size(), 1u);

  // A probe that outlives its limit is read like any failed run.
  script_openclaw({{{"args", with({"--json"})}, {"stdout", ""}, {"sleep_ms", 20000}}});
  auto slow = channels::test_channel("telegram", std::nullopt, {.capabilities_secs = 1});
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->message, "telegram 无法验证连接");
  EXPECT_EQ(*slow->error,
            "命令执行失败: 执行 openclaw 超时（1秒）；可手动执行 `openclaw channels capabilities --channel "
            "telegram --json` 复核");
}

TEST_F(ChannelTestProbe, AMissingPluginStopsTheTestWithItsAdvice) {
  // The plugin list fails and no plugin folder exists: counted as not installed.
  script_openclaw(json::array());
  struct Case {
    std::string channel, want;
  };
  // Names in any case, such as QQBot or Feishu, still find their plugin's install advice, while
  // the message keeps the name as given.
  const Case cases[] = {
      {"QQBot", "当前未安装 QQ Bot 插件，请先在本页安装，或手动执行 `openclaw plugins install @openclaw/qqbot` 后再测试。"},
      {"weixin", "当前未安装微信插件，请先在本页安装，或手动执行 `openclaw plugins install "
                 "@tencent-weixin/openclaw-weixin@2.4.2` 后再测试。"},
      {"dingtalk", "当前未安装钉钉社区插件，请先在本页安装，或手动执行 `openclaw plugins install "
                   "@pellandor/ddingtalk` 后再测试。"},
      {"Feishu", "当前未安装飞书插件，请先在本页安装，或手动执行 `openclaw plugins install @quintaro/feishu` 后再测试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    auto got = channels::test_channel(c.channel, std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (ChannelTestResult{false, c.channel, c.channel + " 无法验证连接", c.want}));
  }
  for (const auto& call : openclaw_calls()) {
    // A run starting with channels would be the capabilities probe.
    EXPECT_NE(call.at(0), "channels") << "no probe may run without the plugin";
  }
}

// The Feishu/Lark token check against a loopback open platform.
class FeishuTokenCheck : public ChannelsTest {
 protected:
  // The plugin folder lets the plugin gate pass without a listing. Both open-platform origins
  // point at the loopback servers.
  void SetUp() override {
    ChannelsTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    // The plugin is found through its folder in the managed install.
    write_file(m_home / "openclaw" / "extensions" / "feishu" / "package.json",
               R"({"name": "@openclaw/feishu", "version": "2026.5.7"})");
    script_openclaw(json::array());
    ::setenv("VEXLAN_FEISHU_OPEN_ORIGIN", m_feishu.origin().c_str(), 1);
    ::setenv("VEXLAN_LARK_OPEN_ORIGIN", m_lark.origin().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VEXLAN_FEISHU_OPEN_ORIGIN");
    ::unsetenv("VEXLAN_LARK_OPEN_ORIGIN");
    ChannelsTest::TearDown();
  }

  struct Seen {
    std::string platform;
    std::string path;
    json body;
  };
  // The servers call the handler from their own threads, so each request is recorded under the
  // mutex. A body that is not JSON becomes a discarded value rather than an exception. Each reply
  // is whatever m_reply holds at that moment.
  testing_support::LoopbackHttpServer::Handler platform(const std::string& name) {
    return [this, name](const testing_support::HttpRequest& request) {
      std::lock_guard lock(m_mutex);
      m_seen.push_back({name, request.path, json::parse(request.body, nullptr, false)});
      return m_reply;
    };
  }

  std::mutex m_mutex;
  std::vector<Seen> m_seen;
  testing_support::HttpReply m_reply;
  // The servers are declared after the mutex, log and reply their handlers use, so those members
  // are constructed before the servers and destroyed after them.
  testing_support::LoopbackHttpServer m_feishu{platform("feishu")};
  testing_support::LoopbackHttpServer m_lark{platform("lark")};
};

// Only the integer code 0 passes, and a refusal reports its trimmed msg. The domain is trimmed but
// not lower-cased, so " lark " goes to the Lark origin while "Lark" stays on Feishu. Top-level
// appId and appSecret serve when there is no account map. defaultAccount zeta wins over alpha,
// which would have sent app_id x. Missing credentials stop before any request. The id and secret
// are trimmed in the body.
TEST_F(FeishuTokenCheck, AnswersAndPlatforms) {
  const json account = {{"appId", " cli_a "}, {"appSecret", " s3cret "}};
  struct Case {
    std::string name;
    json feishu;  // channels.feishu
    std::optional<std::string> account;
    testing_support::HttpReply reply;
    std::string platform;  // empty: no request
    bool success;
    std::string message;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"code 0 passes", {{"accounts", {{"main", account}}}}, std::nullopt, {200, "application/json", R"({"code":0})"},
       "feishu", true, "feishu 凭证校验通过", std::nullopt},
      {"code as text fails", {{"accounts", {{"main", account}}}}, std::nullopt,
       {200, "application/json", R"({"code":"0"})"}, "feishu", false, "feishu 连接失败",
       "凭证无效，请检查 App ID 和 App Secret"},
      {"a refusal with its message", {{"accounts", {{"main", account}}}}, "main",
       {400, "application/json", R"({"code":10014,"msg":" app secret invalid "})"}, "feishu", false,
       "feishu (账号: main) 连接失败", "app secret invalid"},
      {"lark with blanks goes to Lark", {{"accounts", {{"main", with_member(account, "domain", " lark ")}}}}, std::nullopt,
       {200, "application/json", R"({"code":0})"}, "lark", true, "feishu 凭证校验通过", std::nullopt},
      {"Lark with a capital stays on Feishu", {{"accounts", {{"main", with_member(account, "domain", "Lark")}}}},
       std::nullopt, {200, "application/json", R"({"code":0})"}, "feishu", true, "feishu 凭证校验通过", std::nullopt},
      {"top-level credentials", account, std::nullopt, {200, "application/json", R"({"code":0})"}, "feishu", true,
       "feishu 凭证校验通过", std::nullopt},
      {"the default account, else the smallest id",
       {{"defaultAccount", "zeta"}, {"accounts", {{"alpha", {{"appId", "x"}}}, {"zeta", account}}}}, std::nullopt,
       {200, "application/json", R"({"code":0})"}, "feishu", true, "feishu 凭证校验通过", std::nullopt},
      {"no secret", {{"accounts", {{"main", {{"appId", "cli"}, {"appSecret", "  "}}}}}}, std::nullopt, {}, "", false,
       "feishu 未配置", "App Secret 不能为空"},
      {"no id is told first", {{"accounts", {{"main", {{"appSecret", "s"}}}}}}, std::nullopt, {}, "", false,
       "feishu 未配置", "App ID 不能为空"},
      {"no channel", nullptr, std::nullopt, {}, "", false, "feishu 未配置",
       "未找到当前飞书账号配置，请先保存 App ID 和 App Secret。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes a fresh configuration, so no account carries over from the one before.
    json document = {{"gateway", {{"mode", "local"}}}};
    if (!c.feishu.is_null()) {
      document["channels"]["feishu"] = c.feishu;
    }
    write_config(document);
    {
      // The log is cleared and the reply set under the lock, since the server threads read the
      // reply and write the log.
      std::lock_guard lock(m_mutex);
      m_seen.clear();
      m_reply = c.reply;
    }
    auto got = channels::test_channel("feishu", c.account);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (ChannelTestResult{c.success, "feishu", c.message, c.error}));
    std::lock_guard lock(m_mutex);
    // Cases that fail on the configuration must send nothing.
    if (c.platform.empty()) {
      EXPECT_TRUE(m_seen.empty());
      continue;
    }
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].platform, c.platform);
    EXPECT_EQ(m_seen[0].path, "/open-apis/auth/v3/tenant_access_token/internal");
    EXPECT_EQ(m_seen[0].body, (json{{"app_id", "cli_a"}, {"app_secret", "s3cret"}}));
  }
}

// Transport failures come back as an error of the call itself rather than as a verdict: an HTML
// reply fails to parse, and a closed port fails to connect. rfind at position 0 only checks that
// the text starts with the prefix.
TEST_F(FeishuTokenCheck, TransportFailuresFailTheCommand) {
  LogCapture logs;
  write_config({{"channels", {{"feishu", {{"appId", "cli_a"}, {"appSecret", "s3cret-value"}}}}}});
  {
    std::lock_guard lock(m_mutex);
    m_reply = {200, "text/html", "<html>busy</html>"};
  }
  auto garbled = channels::test_channel("feishu", std::nullopt);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().rfind("解析飞书响应失败: ", 0), 0u) << garbled.error();

  // A closed port: nothing listens there once the server is gone.
  int closed_port = 0;
  {
    // The server lives only inside this block, so its port is free again once the block ends.
    testing_support::LoopbackHttpServer gone([](const testing_support::HttpRequest&) { return testing_support::HttpReply{}; });
    closed_port = gone.port();
  }
  ::setenv("VEXLAN_FEISHU_OPEN_ORIGIN", ("http://127.0.0.1:" + std::to_string(closed_port)).c_str(), 1);
  auto refused = channels::test_channel("feishu", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("飞书 API 连接失败: ", 0), 0u) << refused.error();

  // Through the command path the same failure gives a failed answer, and the secret appears
  // nowhere in the log.
  const Answer answer = call_command("test_channel", {{"channelType", "feishu"}, {"accountId", nullptr}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(logs.text().find("s3cret-value"), std::string::npos);
}

}  // namespace
