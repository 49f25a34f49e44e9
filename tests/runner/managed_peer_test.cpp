// The managed-runtime road with the real OpenClaw: the installer's layout built from
// the peer, then `openclaw --version` through the runners.

#include <gtest/gtest.h>

#include "runner/locate.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;

class ManagedPeerTest : public PeerRunnerTest {
 protected:
  // m_peer is dereferenced only when the base SetUp did not skip the test.
  void SetUp() override {
    PeerRunnerTest::SetUp();
    if (!IsSkipped()) {
      testing_support::build_managed_layout(*m_peer, m_home);
    }
  }
};

TEST_F(ManagedPeerTest, VersionThroughTheManagedRuntime) {
  EXPECT_EQ(runner::check_managed_runtime(), std::nullopt);
  auto command = runner::build_openclaw_command({"--version"});
  ASSERT_TRUE(command) << command.error();
  // With the managed layout in place, the command runs the bundled node from ~/openclaw.
  EXPECT_EQ(command->program, (m_home / "openclaw/.runtime/node/bin/node").string());
  EXPECT_EQ(command->cwd, m_home / "openclaw");

  auto version = runner::run_openclaw({"--version"});
  ASSERT_TRUE(version) << version.error();
  EXPECT_NE(version->find("2026.5.7"), std::string::npos) << *version;

  // The timed runner, given 60, must return the same text as the plain run.
  auto timed = runner::run_openclaw_with_timeout({"--version"}, 60);
  ASSERT_TRUE(timed) << timed.error();
  EXPECT_EQ(*timed, *version);
}

TEST_F(ManagedPeerTest, UnknownCommandFailsWithItsOwnText) {
  auto result = runner::run_openclaw({"vexlan-no-such-subcommand"});
  ASSERT_FALSE(result);
  // The error text must name the unknown subcommand.
  EXPECT_NE(result.error().find("vexlan-no-such-subcommand"), std::string::npos) << result.error();
}

}  // namespace
