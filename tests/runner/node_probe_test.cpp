// Which Node.js runs an OpenClaw command, and what version it answers.

#include "runner/node_probe.h"

#include <gtest/gtest.h>

#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;

TEST(ParseNodeVersion, ReadsWhatNodePrints) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<runner::NodeVersion> want;
  };
  // A leading v is optional, missing minor and patch become 0, and a -pre-release or +build suffix
  // is ignored. Other trailing text, or a part too large to hold, gives nullopt.
  const std::vector<Case> cases = {
      {"release", "v20.20.2\n", runner::NodeVersion{20, 20, 2}},
      {"no v", "22.12.0", runner::NodeVersion{22, 12, 0}},
      {"major only", "v23", runner::NodeVersion{23, 0, 0}},
      {"pre-release", "v22.0.0-rc.1", runner::NodeVersion{22, 0, 0}},
      {"nightly build", "v24.1.0+nightly", runner::NodeVersion{24, 1, 0}},
      {"empty", "", std::nullopt},
      {"words", "OpenClaw 2026.5.7 extra", std::nullopt},
      {"trailing text", "v22.1.0 beta", std::nullopt},
      {"too large", "v99999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::parse_node_version(c.text), c.want);
  }
  // Versions compare part by part, so 22.11.9 sorts before 22.12.0.
  EXPECT_LT((runner::NodeVersion{22, 11, 9}), (runner::NodeVersion{22, 12, 0}));
}

class NodeRunningTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    m_bin = m_root / "bin";
    // This node prints a fixed version, which node_version_text is checked against at the end.
    make_executable_script(m_bin / "node", "#!/bin/sh\necho v20.11.1\n");
  }
  runner::PreparedCommand command(const std::string& program) const {
    // The command carries its own PATH, m_root/empty then m_bin, and bare names resolve through
    // that PATH rather than the test process's.
    return {program, {"gateway"}, {{"PATH", (m_root / "empty").string() + ":" + m_bin.string()}}, std::nullopt};
  }
  fs::path m_bin;
};

TEST_F(NodeRunningTest, TheInterpreterOfTheOpenclawScript) {
  const std::string node = (m_bin / "node").string();
  struct Case {
    const char* name;
    const char* first_line;
    std::optional<std::string> want;
  };
  // The #! line decides the result: env followed by node, even after options, resolves node on the
  // command's PATH, and an absolute node path is returned as written. Other interpreters, or a
  // file with no #! line, give nullopt.
  const std::vector<Case> cases = {
      {"env node, as npm links it", "#!/usr/bin/env node", node},
      {"env with options", "#!/usr/bin/env -S NODE_OPTIONS=x node --no-warnings", node},
      {"node by path", "#!/opt/node/bin/node", "/opt/node/bin/node"},
      {"a shell wrapper", "#!/bin/sh", std::nullopt},
      {"env running something else", "#!/usr/bin/env bash", std::nullopt},
      {"no first line of its own", "\x7f" "ELF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_executable_script(m_root / "openclaw", std::string(c.first_line) + "\nconsole.log(1)\n");
    EXPECT_EQ(runner::node_running(command((m_root / "openclaw").string())), c.want);
  }
  // The program itself is a node (the managed runtime), or a bare name found on the PATH.
  EXPECT_EQ(runner::node_running(command(node)), node);
  make_executable_script(m_bin / "openclaw", "#!/usr/bin/env node\n");
  EXPECT_EQ(runner::node_running(command("openclaw")), node);
  EXPECT_EQ(runner::node_running(command((m_root / "missing").string())), std::nullopt);

  // The version text has the trailing newline removed; a node that exits nonzero gives nullopt.
  EXPECT_EQ(runner::node_version_text(node), "v20.11.1");
  make_executable_script(m_bin / "node", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(runner::node_version_text(node), std::nullopt);
}

}  // namespace
