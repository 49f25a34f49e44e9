/*
 * Tests channel plugin checks and installs against a scripted fake openclaw. script_openclaw sets
 * the argument vectors the fake answers, with output and exit code. The fake's calls are recorded
 * in m_record, which openclaw_calls reads and tests delete to restart a count. Check tests cover
 * parsing of the list output and the fallback to a package.json under m_home/openclaw/extensions.
 * Install tests add a loopback npm registry that real npm queries for versions, with the fake's
 * --version text supplying the host version to fit.
 */
#include "channels/plugins.h"

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"
#include "support/npm_registry.h"

namespace {

using namespace channels_testing;
using channels::ChannelPluginKind;

// The exact argument vector of the list call; scripted answers and runs_of match on it element by
// element.
const std::vector<std::string> kList = {"plugins", "list", "--json"};

std::string list_output(const json& plugins) {
  return json{{"plugins", plugins}}.dump();
}

class PluginsTest : public ChannelsTest {
 protected:
  // Counts recorded calls equal to args. With no record file the fake has not run since the file
  // was last removed, so the count is zero instead of reading a missing file.
  std::size_t runs_of(const std::vector<std::string>& args) const {
    std::size_t n = 0;
    if (fs::exists(m_record)) {
      for (const auto& call : openclaw_calls()) {
        n += call == args;
      }
    }
    return n;
  }
};

TEST_F(PluginsTest, ListOutputAroundTheJsonAndTheFallbackFolders) {
  const json feishu = {{"id", "feishu"}, {"name", "@openclaw/feishu"}, {"version", "2026.5.7"}};
  // want is the expected answer: an object on success, or a string holding the whole error text.
  // So ok must be false exactly when want is a string.
  struct Case {
    std::string name;
    std::string output;
    int exit;
    std::string package;  // extensions/feishu/package.json, when not empty
    json want;
  };
  // The JSON is found between log lines. An element without name or version reports its id as
  // plugin_name and a null version. A brace in trailing text spoils the JSON, so
  // extensions/feishu/package.json is used instead. A failed list also falls back to that folder,
  // whose package without a name reports feishu. With no folder, a failed list returns its output
  // as the error.
  const Case cases[] = {
      {"log lines before and after the JSON",
       "[plugins] loading\n" + list_output(json::array({{{"id", "other"}}, feishu})) +
           "\ndone in 3s\n",
       0, "", {{"installed", true}, {"version", "2026.5.7"}, {"plugin_name", "@openclaw/feishu"}}},
      {"an element without name or version", list_output(json::array({{{"id", "feishu"}}})), 0,
       "", {{"installed", true}, {"version", nullptr}, {"plugin_name", "feishu"}}},
      {"a brace in trailing text falls back to the folder",
       list_output(json::array({feishu})) + "\nhint: {see docs}\n", 0,
       R"({"name": "feishu-local", "version": "1.2.3"})",
       {{"installed", true}, {"version", "1.2.3"}, {"plugin_name", "feishu-local"}}},
      {"a failed list with a folder package without name", "", 1, R"({"version": "1.0.0"})",
       {{"installed", true}, {"version", "1.0.0"}, {"plugin_name", "feishu"}}},
      // A lookup that failed without finding the plugin is the answer, not "not installed".
      {"no plugins array", R"({"items": []})", 0, "", "检查飞书插件失败: plugins list JSON 中缺少 plugins 数组"},
      {"a failed list without a folder", "gateway token mismatch", 1, "",
       "检查飞书插件失败: gateway token mismatch"},
      {"not listed", list_output(json::array({{{"id", "other"}}})), 0, "",
       {{"installed", false}, {"version", nullptr}, {"plugin_name", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_openclaw({answer(kList, c.output, c.exit)});
    std::error_code ec;
    // The openclaw folder under m_home is cleared for each case, so one case's package.json cannot
    // answer for the next.
    fs::remove_all(m_home / "openclaw", ec);
    if (!c.package.empty()) {
      write_file(m_home / "openclaw" / "extensions" / "feishu" / "package.json", c.package);
    }
    const Answer got = call_command("check_feishu_plugin", json::object());
    EXPECT_EQ(got.ok, !c.want.is_string());
    EXPECT_EQ(json::parse(got.json_text), c.want);
  }
}

// The scripted output only holds ddingtalk. check_plugin matches it on a second list run, two runs
// in all, and reports the id as plugin_name.
TEST_F(PluginsTest, SecondIdIsLookedUpWithASecondRun) {
  script_openclaw({answer(kList, list_output(json::array({{{"id", "ddingtalk"}}})))});
  EXPECT_EQ(check_plugin("dingtalk"), json({{"installed", true}, {"version", nullptr},
                                     {"plugin_name", "ddingtalk"}}));
  EXPECT_EQ(runs_of(kList), 2u);
}

// bound_account_ids is empty while the plugin is not listed, even with a1 and b2 in the index.
// Once the plugin is listed, the index's ids come back.
TEST_F(PluginsTest, WeixinBoundAccountsOnlyWhenInstalled) {
  write_index({"a1", "b2"});
  script_openclaw({answer(kList, list_output(json::array()))});
  EXPECT_EQ(check_plugin("weixin"), json({{"installed", false}, {"version", nullptr},
                                   {"plugin_name", nullptr},
                                   {"bound_account_ids", json::array()}}));
  script_openclaw({answer(
      kList, list_output(json::array({{{"id", "openclaw-weixin"}, {"version", "2.4.2"}}})))});
  EXPECT_EQ(check_plugin("weixin")["bound_account_ids"], json::array({"a1", "b2"}));
}

// The version to install comes from the loopback registry, asked with the real npm; the
// installed OpenClaw is the fake's `--version`.
TEST_F(PluginsTest, InstallRepliesByOutcome) {
  // Real npm asks this registry for published versions while the fake answers list, --version and
  // install. dingtalk 0.3.0 is published alongside the standard channel plugins.
  testing_support::NpmRegistry registry;
  ASSERT_TRUE(registry.ok());
  registry.use_in_environment(m_root / "npm-cache");
  ASSERT_EQ(registry.publish_channel_plugins(), "");
  testing_support::NpmPackageSpec dingtalk;
  dingtalk.name = "@pellandor/ddingtalk";
  dingtalk.version = "0.3.0";
  dingtalk.plugin_id = "ddingtalk";
  ASSERT_EQ(registry.publish(dingtalk), "");

  const std::string qq_listed = list_output(json::array({{{"id", "qqbot"}, {"name", "QQ Official"}}}));
  const std::string empty = list_output(json::array());
  struct Case {
    std::string name;
    std::string plugin;
    std::string openclaw_version;
    std::string spec;
    std::string list;
    int install_exit;
    bool ok;
    std::string want;
    std::size_t installs;
    // The stderr a failing install prints; cases override it with OpenClaw's TypeScript refusal or
    // its review prompt.
    std::string install_err = "npm error 404";
  };
  const std::string typescript_only =
      "package install requires compiled runtime output for TypeScript entry ./index.ts: expected "
      "./dist/index.js, ./dist/index.mjs, ./dist/index.cjs, ./index.js, ./index.mjs, ./index.cjs";
  // An already listed plugin runs no install. An exit 0 that leaves the plugin unlisted fails,
  // with an extra hint for dingtalk. A nonzero exit returns stderr plus a manual command pinned to
  // the chosen spec. The host version is read from the --version text, so 2026.6.2 selects weixin
  // 2.4.6, and empty output stops before installing. A TypeScript refusal names 2026.5.12 while an
  // older version was chosen, but gives only the raw error once the newest was. The review prompt
  // yields a --force command for the user.
  const Case cases[] = {
      {"already installed runs no install", "qqbot", "OpenClaw 2026.5.7 (eeef486)", "@openclaw/qqbot@2026.6.11",
       qq_listed, 0, true, "QQ Bot 插件已安装: QQ Official", 0},
      {"installed but still missing", "weixin", "OpenClaw 2026.5.7 (eeef486)",
       "@tencent-weixin/openclaw-weixin@2.1.3", empty, 0, false,
       "安装命令执行成功但插件未找到，请检查 openclaw 版本", 1},
      {"DingTalk still missing", "dingtalk", "OpenClaw 2026.5.7 (eeef486)", "@pellandor/ddingtalk@0.3.0", empty,
       0, false, "安装命令执行成功但插件未找到，请检查 openclaw 版本或社区插件发布状态", 1},
      {"install exits 1", "weixin", "OpenClaw 2026.5.7 (eeef486)", "@tencent-weixin/openclaw-weixin@2.1.3",
       empty, 1, false,
       "安装微信插件失败: npm error 404\n\n请手动执行: openclaw plugins install "
       "@tencent-weixin/openclaw-weixin@2.1.3",
       1},
      {"no Feishu version fits", "feishu", "OpenClaw 2026.5.7 (eeef486)", "@openclaw/feishu@2026.6.11", empty,
       0, false, "飞书 插件需要 OpenClaw 2026.6.11 或更高版本（当前 2026.5.7）", 0},
      {"a newer OpenClaw takes the newer WeChat plugin", "weixin", "OpenClaw 2026.6.2",
       "@tencent-weixin/openclaw-weixin@2.4.6", empty, 1, false,
       "安装微信插件失败: npm error 404\n\n请手动执行: openclaw plugins install "
       "@tencent-weixin/openclaw-weixin@2.4.6",
       1},
      {"QQ Bot install exits 1", "qqbot", "OpenClaw 2026.6.11", "@openclaw/qqbot@2026.6.11", empty, 1, false,
       "安装 QQ Bot 插件失败: npm error 404\n\n请手动执行: openclaw plugins install @openclaw/qqbot@2026.6.11",
       1},
      {"no OpenClaw version", "qqbot", "", "@openclaw/qqbot@2026.6.11", empty, 0, false,
       "无法读取 OpenClaw 版本，不能选择QQ Bot 插件的版本: ", 0},
      {"a TypeScript-only version names the OpenClaw the newest one needs", "weixin",
       "OpenClaw 2026.5.7 (eeef486)", "@tencent-weixin/openclaw-weixin@2.1.3", empty, 1, false,
       "微信插件需要 OpenClaw 2026.5.12 或更高版本，请先在仪表盘更新 OpenClaw", 1, typescript_only},
      {"a TypeScript-only newest version offers no command", "weixin", "OpenClaw 2026.6.2",
       "@tencent-weixin/openclaw-weixin@2.4.6", empty, 1, false, "安装微信插件失败: " + typescript_only, 1,
       typescript_only},
      {"a source to review is left to the user", "qqbot", "OpenClaw 2026.9.6 (0d5a2c1)",
       "@openclaw/qqbot@2026.6.11", empty, 1, false,
       "OpenClaw 要求先审阅 QQ Bot 插件的源码再安装，应用不会替你跳过这一步。请审阅 @openclaw/qqbot@2026.6.11 "
       "的源码，确认无误后手动执行: openclaw plugins install @openclaw/qqbot@2026.6.11 --force",
       1, "Install cancelled; rerun with --force after reviewing the source."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Deleting the record resets runs_of, so installs counts only this case's calls.
    fs::remove(m_record, ec);
    const std::vector<std::string> run = {"plugins", "install", c.spec};
    script_openclaw({answer(kList, c.list), answer({"--version"}, c.openclaw_version),
                     {{"args", run}, {"stderr", c.install_exit ? c.install_err : ""},
                      {"exit", c.install_exit}}});
    const Answer answer = install_plugin(c.plugin);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(text_of(answer), c.want);
    EXPECT_EQ(runs_of(run), c.installs);
  }

  // The registry is asked once per package and OpenClaw version.
  const auto asked = [&](const std::string& path) {
    const auto paths = registry.requested_paths();
    return std::count(paths.begin(), paths.end(), path);
  };
  // Several cases share host 2026.5.7, yet only two weixin lookups are made, so a repeated host is
  // answered without asking again. The extra install below must leave the count unchanged.
  const auto weixin_asks = asked("/@tencent-weixin/openclaw-weixin");
  EXPECT_EQ(weixin_asks, 2) << "2026.5.7 and 2026.6.2";
  script_openclaw({answer(kList, empty), answer({"--version"}, "OpenClaw 2026.5.7 (eeef486)")});
  EXPECT_FALSE(install_plugin("weixin").ok);
  EXPECT_EQ(asked("/@tencent-weixin/openclaw-weixin"), weixin_asks);
}

// Only the standard channel plugins are published, so the dingtalk package is absent. The answer
// names it, and no recorded call has install as its second argument.
TEST_F(PluginsTest, PackageMissingFromTheRegistryIsSaidPlainly) {
  testing_support::NpmRegistry registry;
  ASSERT_TRUE(registry.ok());
  registry.use_in_environment(m_root / "npm-cache");
  ASSERT_EQ(registry.publish_channel_plugins(), "");
  script_openclaw({answer(kList, list_output(json::array())), answer({"--version"}, "OpenClaw 2026.5.7")});
  const Answer answer = install_plugin("dingtalk");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer), "钉钉 插件的安装包 @pellandor/ddingtalk 未在 npm 仓库中发布，无法安装");
  for (const auto& call : openclaw_calls()) {
    EXPECT_NE(call.size() > 1 ? call[1] : "", "install");
  }
}

TEST_F(PluginsTest, AVersionThatIsNoVersionInstallsNothing) {
  for (const std::string forged : {"0.3.0; touch ~/pwned", "0.3.0\nopenclaw plugins install evil"}) {
    SCOPED_TRACE(forged);
    testing_support::NpmRegistry registry;
    ASSERT_TRUE(registry.ok());
    // Each pass gets its own registry and a cache folder named by the string's length, which
    // differs between the two, so the first pass's npm cache cannot serve the second.
    registry.use_in_environment(m_root / ("npm-cache-" + std::to_string(forged.size())));
    // Published as 0.3.0, the version inside naming something else.
    testing_support::NpmPackageSpec dingtalk;
    dingtalk.name = "@pellandor/ddingtalk";
    dingtalk.version = "0.3.0";
    dingtalk.plugin_id = "ddingtalk";
    dingtalk.package_extra = {{"version", forged}};
    ASSERT_EQ(registry.publish(dingtalk), "");
    std::error_code ec;
    fs::remove(m_record, ec);
    script_openclaw({answer(kList, list_output(json::array())), answer({"--version"}, "OpenClaw 2026.5.7")});
    const Answer answer = install_plugin("dingtalk");
    EXPECT_FALSE(answer.ok);
    // The registry's answer fails the semantic version check, so the install stops at the version
    // query, and its message carries the parser's fixed error.
    EXPECT_EQ(text_of(answer), "查询 @pellandor/ddingtalk 的发布版本失败: registry answered an invalid version");
    for (const auto& call : openclaw_calls()) {
      EXPECT_NE(call.size() > 1 ? call[1] : "", "install");
    }
  }
}

// The fake sleeps 60 seconds before answering, far past the one-second limit both messages report,
// so each call must return at its deadline. The check logs the timeout and reports not installed.
// The install fails as early as reading the OpenClaw version.
TEST_F(PluginsTest, HangingListIsStoppedAtItsDeadline) {
  fake_openclaw_answers("", 0);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  LogCapture capture;
  const channels::ChannelPluginStatus status =
      channels::check_channel_plugin(ChannelPluginKind::feishu, {1, 1});
  EXPECT_FALSE(status.installed);
  EXPECT_NE(capture.text().find("[飞书插件] 检查插件列表失败: 执行 openclaw 超时（1秒）"),
            std::string::npos)
      << capture.text();
  const auto installed = channels::install_channel_plugin(ChannelPluginKind::weixin, {1, 1});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "无法读取 OpenClaw 版本，不能选择微信 插件的版本: 执行 openclaw 超时（1秒）");
}

}  // namespace
