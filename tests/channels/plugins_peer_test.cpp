// Channel plugins against the real OpenClaw command line, offline: installs fetch from the
// loopback npm registry.

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"
#include "support/npm_registry.h"
#include "support/peer.h"

namespace {

using namespace channels_testing;

class PluginsPeerTest : public ChannelsPeerTestBase {
 protected:
  void SetUp() override {
    ChannelsPeerTestBase::SetUp();
    if (IsSkipped()) {
      return;
    }
    ASSERT_TRUE(m_registry.ok());
    m_registry.use_in_environment(m_root / "npm-cache");
  }

  testing_support::NpmRegistry m_registry;
};

TEST_F(PluginsPeerTest, FeishuInstallsFromTheRegistryAndIsFoundAfterwards) {
  testing_support::NpmPackageSpec spec;
  spec.name = "@openclaw/feishu";
  spec.version = "2026.5.7";
  spec.plugin_id = "feishu";
  spec.manifest_extra = {{"name", "Feishu Test Plugin"}};
  ASSERT_EQ(m_registry.publish(spec), "");

  EXPECT_EQ(check_plugin("feishu")["installed"], false);
  const Answer installed = install_plugin("feishu");
  ASSERT_TRUE(installed.ok) << installed.json_text;
  EXPECT_EQ(text_of(installed), "飞书插件安装成功: Feishu Test Plugin");
  EXPECT_EQ(check_plugin("feishu"), json({{"installed", true}, {"version", "2026.5.7"},
                                   {"plugin_name", "Feishu Test Plugin"}}));
  const auto paths = m_registry.requested_paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/@openclaw/feishu"), paths.end());
}

TEST_F(PluginsPeerTest, DingTalkPackageIsFoundThroughItsSecondId) {
  testing_support::NpmPackageSpec spec;
  spec.name = "@pellandor/ddingtalk";
  spec.version = "0.3.0";
  spec.plugin_id = "ddingtalk";
  ASSERT_EQ(m_registry.publish(spec), "");
  const Answer installed = install_plugin("dingtalk");
  ASSERT_TRUE(installed.ok) << installed.json_text;
  EXPECT_TRUE(text_of(installed).starts_with("钉钉插件安装成功: ")) << installed.json_text;
  EXPECT_EQ(config()["plugins"]["entries"]["ddingtalk"]["enabled"], true);
}

TEST_F(PluginsPeerTest, RegistryWithoutThePackageGivesTheManualCommand) {
  const Answer installed = install_plugin("feishu");
  ASSERT_FALSE(installed.ok);
  const std::string text = text_of(installed);
  EXPECT_TRUE(text.starts_with("安装飞书插件失败: ")) << text;
  EXPECT_TRUE(text.ends_with("请手动执行: openclaw plugins install @openclaw/feishu@2026.5.7"))
      << text;
}

}  // namespace
