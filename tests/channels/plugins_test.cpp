#include "channels/plugins.h"

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"

namespace {

using namespace channels_testing;
using channels::ChannelPluginKind;

const std::vector<std::string> kList = {"plugins", "list", "--json"};

std::string list_output(const json& plugins) {
  return json{{"plugins", plugins}}.dump();
}

class PluginsTest : public ChannelsTest {
 protected:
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
  struct Case {
    std::string name;
    std::string output;
    int exit;
    std::string package;  // extensions/feishu/package.json, when not empty
    json want;
  };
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
      {"no plugins array", R"({"items": []})", 0, "",
       {{"installed", false}, {"version", nullptr}, {"plugin_name", nullptr}}},
      {"not listed", list_output(json::array({{{"id", "other"}}})), 0, "",
       {{"installed", false}, {"version", nullptr}, {"plugin_name", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_openclaw({answer(kList, c.output, c.exit)});
    std::error_code ec;
    fs::remove_all(m_home / "openclaw", ec);
    if (!c.package.empty()) {
      write_file(m_home / "openclaw" / "extensions" / "feishu" / "package.json", c.package);
    }
    EXPECT_EQ(check_plugin("feishu"), c.want);
  }
}

TEST_F(PluginsTest, SecondIdIsLookedUpWithASecondRun) {
  script_openclaw({answer(kList, list_output(json::array({{{"id", "ddingtalk"}}})))});
  EXPECT_EQ(check_plugin("dingtalk"), json({{"installed", true}, {"version", nullptr},
                                     {"plugin_name", "ddingtalk"}}));
  EXPECT_EQ(runs_of(kList), 2u);
}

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

TEST_F(PluginsTest, InstallRepliesByOutcome) {
  const std::string qq_listed = list_output(json::array({{{"id", "qqbot"}, {"name", "QQ Official"}}}));
  const std::string empty = list_output(json::array());
  struct Case {
    std::string name;
    std::string plugin;
    std::string spec;
    std::string list;
    int install_exit;
    bool ok;
    std::string want;
    std::size_t installs;
  };
  const Case cases[] = {
      {"already installed runs no install", "qqbot", "@openclaw/qqbot", qq_listed, 0, true,
       "QQ Bot 插件已安装: QQ Official", 0},
      {"installed but still missing", "feishu", "@openclaw/feishu@2026.5.7", empty, 0, false,
       "安装命令执行成功但插件未找到，请检查 openclaw 版本", 1},
      {"DingTalk still missing", "dingtalk", "@pellandor/ddingtalk", empty, 0, false,
       "安装命令执行成功但插件未找到，请检查 openclaw 版本或社区插件发布状态", 1},
      {"install exits 1", "feishu", "@openclaw/feishu@2026.5.7", empty, 1, false,
       "安装飞书插件失败: npm error 404\n\n请手动执行: openclaw plugins install "
       "@openclaw/feishu@2026.5.7",
       1},
      {"QQ Bot install exits 1", "qqbot", "@openclaw/qqbot", empty, 1, false,
       "安装 QQ Bot 插件失败: npm error 404\n\n请手动执行: openclaw plugins install @openclaw/qqbot",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(m_record, ec);
    const std::vector<std::string> run = {"plugins", "install", c.spec};
    script_openclaw({answer(kList, c.list),
                     {{"args", run}, {"stderr", c.install_exit ? "npm error 404" : ""},
                      {"exit", c.install_exit}}});
    const Answer answer = install_plugin(c.plugin);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(text_of(answer), c.want);
    EXPECT_EQ(runs_of(run), c.installs);
  }
}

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
  EXPECT_TRUE(installed.error().starts_with("安装微信插件失败: 执行 openclaw 超时（1秒）"))
      << installed.error();
}

}  // namespace
