// Channel plugins against the real OpenClaw command line, offline: installs fetch from the
// loopback npm registry.

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"
#include "support/npm_registry.h"
#include "runner/runner.h"
#include "support/peer.h"

namespace {

using namespace channels_testing;

// Adds a loopback npm registry to the peer fixture. SetUp returns before touching the registry
// when the base skipped the test. Otherwise it requires the registry to be up and gives it an npm
// cache folder inside the test root.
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

// The registry as OpenClaw 2026.5.7 met it: the WeChat plugin 2.1.x fits, 2.4.6 and every
// Feishu version need a later OpenClaw.
TEST_F(PluginsPeerTest, NewestFittingVersionInstallsAndNoneFitsInstallsNothing) {
  // publish returns its error text, so an empty string means the packages are in the registry. The
  // manifest name given here is what the success message repeats.
  ASSERT_EQ(m_registry.publish_channel_plugins({{"name", "Published Test Plugin"}}), "");

  const Answer feishu = install_plugin("feishu");
  ASSERT_FALSE(feishu.ok);
  // No feishu version fits 2026.5.7, so the answer names the lowest minimum, 2026.6.11, beside the
  // current version.
  EXPECT_EQ(text_of(feishu), "飞书 插件需要 OpenClaw 2026.6.11 或更高版本（当前 2026.5.7）");
  // Only tarball requests count, so the metadata lookups made to choose a version do not register
  // as a download.
  const auto fetched = [&](const std::string& needle) {
    for (const std::string& path : m_registry.requested_paths()) {
      if (path.ends_with(".tgz") && path.find(needle) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(fetched("feishu")) << "nothing is fetched for a version that does not fit";
  EXPECT_EQ(check_plugin("feishu")["installed"], false);

  const Answer weixin = install_plugin("weixin");
  ASSERT_TRUE(weixin.ok) << weixin.json_text;
  EXPECT_EQ(text_of(weixin), "微信插件安装成功: Published Test Plugin");
  // 2.1.3 is the weixin version chosen for 2026.5.7, and 2.4.6, which needs a later host, is never
  // downloaded.
  EXPECT_TRUE(fetched("openclaw-weixin-2.1.3.tgz"));
  EXPECT_FALSE(fetched("openclaw-weixin-2.4.6.tgz"));
  EXPECT_EQ(check_plugin("weixin")["version"], "2.1.3");

  auto listed = runner::run_openclaw_with_timeout({"plugins", "list", "--json"}, 180, runner::Stdin::null_device);
  ASSERT_TRUE(listed) << listed.error();
  // The list output may carry log text before its JSON, so parsing starts at the first brace and
  // does not throw on bad input.
  const json plugins = json::parse(listed->substr(listed->find('{')), nullptr, false)["plugins"];
  bool enabled = false;
  // enabled stays false unless an openclaw-weixin entry is found, so a plugin missing from the
  // list also fails the check below.
  for (const json& plugin : plugins) {
    if (plugin.value("id", "") == "openclaw-weixin") {
      enabled = plugin.value("enabled", false);
      EXPECT_EQ(plugin.value("version", ""), "2.1.3") << plugin.dump();
    }
  }
  EXPECT_TRUE(enabled) << plugins.dump();
}

// Every WeChat version that fits 2026.5.7 ships TypeScript only, which it refuses; the first
// compiled one needs a later OpenClaw. The answer names that OpenClaw and no command that
// fails the same way.
TEST_F(PluginsPeerTest, TypeScriptOnlyVersionNamesTheOpenClawTheNewestNeeds) {
  // spec is reused for the second publish, so typescript_only and package_extra are set anew for
  // each version. 2.1.6 fits the host's 2026.5.7 through its 2026.3.22 minimum.
  testing_support::NpmPackageSpec spec;
  spec.name = "@tencent-weixin/openclaw-weixin";
  spec.plugin_id = "openclaw-weixin";
  spec.version = "2.1.6";
  spec.typescript_only = true;
  spec.package_extra = testing_support::openclaw_host_requirement("2026.3.22");
  ASSERT_EQ(m_registry.publish(spec), "");
  spec.version = "2.4.6";
  spec.typescript_only = false;
  spec.package_extra = testing_support::openclaw_host_requirement("2026.5.12");
  ASSERT_EQ(m_registry.publish(spec), "");

  const Answer installed = install_plugin("weixin");
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(text_of(installed), "微信插件需要 OpenClaw 2026.5.12 或更高版本，请先在仪表盘更新 OpenClaw");
  EXPECT_EQ(check_plugin("weixin")["installed"], false);
}

// Of the two feishu versions only 2026.5.7, which needs 2026.3.22, fits the peer's host.
// Afterwards check_plugin reports that version and the manifest name, and the registry log shows
// the package's metadata path was asked for.
TEST_F(PluginsPeerTest, FeishuInstallsFromTheRegistryAndIsFoundAfterwards) {
  testing_support::NpmPackageSpec spec;
  spec.name = "@openclaw/feishu";
  spec.version = "2026.5.7";
  spec.plugin_id = "feishu";
  spec.manifest_extra = {{"name", "Feishu Test Plugin"}};
  spec.package_extra = testing_support::openclaw_host_requirement("2026.3.22");
  ASSERT_EQ(m_registry.publish(spec), "");
  spec.version = "2026.6.11";
  spec.package_extra = testing_support::openclaw_host_requirement("2026.6.11");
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

// The package's plugin id is ddingtalk, so the install is only found under the second id, and the
// enable flag lands in plugins.entries under ddingtalk.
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

// Nothing is published in this test, so the install stops with a message naming the package the
// registry lacks.
TEST_F(PluginsPeerTest, RegistryWithoutThePackageSaysSo) {
  const Answer installed = install_plugin("feishu");
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(text_of(installed), "飞书 插件的安装包 @openclaw/feishu 未在 npm 仓库中发布，无法安装");
}

}  // namespace
