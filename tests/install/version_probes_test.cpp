#include "install/version_probes.h"

#include <gtest/gtest.h>

#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;

TEST(NodeVersionSupported, MajorVersionRule) {
  struct Case {
    const char* name;
    std::optional<std::string_view> version;
    bool want;
  };
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"empty", "", false},
      {"full version", "22.1.0", true},
      {"with v", "v22.1.0", true},
      {"two v", "vv22.1.0", true},
      {"major only", "22", true},
      {"major only with v", "v22", true},
      {"first supported", "22.0.0", true},
      {"last unsupported", "21.99.0", false},
      {"older line", "v21.7.3", false},
      {"newer line", "v24.3.0", true},
      {"plus sign", "+22", true},
      {"plus sign after v", "v+22.1", true},
      {"lone plus", "+", false},
      {"two plus signs", "++22", false},
      {"minus sign", "-22", false},
      {"lone v", "v", false},
      {"letter in the major", "v2a.1.0", false},
      {"leading blank", " 22.1.0", false},
      {"empty major", ".22", false},
      {"largest 32-bit value", "4294967295.0", true},
      {"past 32 bits", "4294967296.0", false},
      {"far past 32 bits", "99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::node_version_supported(c.version), c.want);
  }
}

class VersionProbeTest : public RunnerTest {
 protected:
  fs::path managed_node() const { return m_home / "openclaw" / ".runtime" / "node" / "bin" / "node"; }
};

TEST_F(VersionProbeTest, ManagedNodePrintingOnlyBlanksGivesNothing) {
  make_executable_script(managed_node(), "#!/bin/sh\nprintf '  \\n\\t\\n'\n");
  EXPECT_TRUE(install::managed_node_present());
  EXPECT_EQ(install::managed_node_version(), std::nullopt);

  make_executable_script(managed_node(), "#!/bin/sh\nprintf ' v22.3.0 \\n'\n");
  EXPECT_EQ(install::managed_node_version(), "v22.3.0");
}

TEST_F(VersionProbeTest, ManagedNodeLinkToNothingIsAbsent) {
  fs::create_directories(managed_node().parent_path());
  fs::create_symlink(m_root / "missing-node", managed_node());
  EXPECT_FALSE(install::managed_node_present());
  EXPECT_EQ(install::managed_node_version(), std::nullopt);
}

TEST_F(VersionProbeTest, OpenclawVersionIsTrimmedAndMayBeEmpty) {
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_STDOUT", "  OpenClaw 1.4.2 (abc)\n", 1);
  EXPECT_EQ(install::openclaw_cli_version(), "OpenClaw 1.4.2 (abc)");

  // A run that succeeds without output is an empty version, not a missing one.
  ::unsetenv("FAKE_OPENCLAW_STDOUT");
  EXPECT_EQ(install::openclaw_cli_version(), "");

  ::setenv("FAKE_OPENCLAW_STDOUT", "OpenClaw 1.4.2\n", 1);
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  EXPECT_EQ(install::openclaw_cli_version(), std::nullopt);
}

}  // namespace
