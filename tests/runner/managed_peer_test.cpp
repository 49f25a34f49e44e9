// The managed-runtime road with the real OpenClaw: the installer's layout built from
// the peer, then `openclaw --version` through the runners.

#include <gtest/gtest.h>

#include "runner/locate.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "support/peer.h"

namespace {

using namespace runner_testing;

class ManagedPeerTest : public RunnerTest {
 protected:
  void SetUp() override {
    // Before the fixture moves HOME: the peer's default folder is found through it.
    m_peer = testing_support::find_peer();
    RunnerTest::SetUp();
    if (!m_peer) {
      GTEST_SKIP() << "the OpenClaw peer is not installed";
    }
    for (const auto& [name, value] :
         {std::pair{"CI", "true"}, {"OPENCLAW_NO_AUTO_UPDATE", "1"}, {"DO_NOT_TRACK", "1"},
          {"OPENCLAW_DISABLE_BONJOUR", "1"}}) {
      ::setenv(name, value, 1);
    }
    ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);
    write_file(config_path(),
               R"({"discovery":{"mdns":{"mode":"off"}},"update":{"checkOnStart":false}})");
    testing_support::build_managed_layout(*m_peer, m_home);
  }

  std::optional<testing_support::Peer> m_peer;
};

TEST_F(ManagedPeerTest, VersionThroughTheManagedRuntime) {
  EXPECT_EQ(runner::check_managed_runtime(), std::nullopt);
  auto command = runner::build_openclaw_command({"--version"});
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->program, (m_home / "openclaw/.runtime/node/bin/node").string());
  EXPECT_EQ(command->cwd, m_home / "openclaw");

  auto version = runner::run_openclaw({"--version"});
  ASSERT_TRUE(version) << version.error();
  EXPECT_NE(version->find("2026.5.7"), std::string::npos) << *version;

  auto timed = runner::run_openclaw_with_timeout({"--version"}, 60);
  ASSERT_TRUE(timed) << timed.error();
  EXPECT_EQ(*timed, *version);
}

TEST_F(ManagedPeerTest, UnknownCommandFailsWithItsOwnText) {
  auto result = runner::run_openclaw({"vexlan-no-such-subcommand"});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("vexlan-no-such-subcommand"), std::string::npos) << result.error();
}

}  // namespace
