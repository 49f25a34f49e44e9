/*
 * Tests the version probes: node_version_supported's major-version rule against a table of inputs,
 * then managed_node_present, managed_node_version and openclaw_cli_version against shell scripts
 * written into the managed layout under the fixture's home. CachedVersionTest installs a node
 * script that appends its arguments to a log file on every run, so counting log lines shows how
 * many runs each probe made. Together the tests show that a result is reused while the node binary
 * (and, for the CLI, its package.json) is unchanged, that any change triggers a new run, and that
 * failed runs are never kept.
 */
#include "install/version_probes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;

// Rule as the cases show: leading 'v' characters are skipped, then at most one '+', then the major
// digits must fit in 32 bits and be at least 22. For example, "v+22.1" gives 22 and is accepted,
// "++22" and "-22" are rejected, and "4294967296.0" is rejected instead of wrapping. A leading
// blank or an empty major also fails.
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
  // Path where the probes look for the managed node binary, under the fixture's home.
  fs::path managed_node() const { return m_home / "openclaw" / ".runtime" / "node" / "bin" / "node"; }
};

// Output is trimmed. For the node probe, output made only of blanks counts as no version
// (nullopt), unlike openclaw_cli_version, which returns an empty string.
TEST_F(VersionProbeTest, ManagedNodePrintingOnlyBlanksGivesNothing) {
  make_executable_script(managed_node(), "#!/bin/sh\nprintf '  \\n\\t\\n'\n");
  EXPECT_TRUE(install::managed_node_present());
  EXPECT_EQ(install::managed_node_version(), std::nullopt);

  make_executable_script(managed_node(), "#!/bin/sh\nprintf ' v22.3.0 \\n'\n");
  EXPECT_EQ(install::managed_node_version(), "v22.3.0");
}

// A symlink to a missing file is not present, so presence depends on the link's target, not on the
// link.
TEST_F(VersionProbeTest, ManagedNodeLinkToNothingIsAbsent) {
  fs::create_directories(managed_node().parent_path());
  fs::create_symlink(m_root / "missing-node", managed_node());
  EXPECT_FALSE(install::managed_node_present());
  EXPECT_EQ(install::managed_node_version(), std::nullopt);
}

// Three outcomes: trimmed text on success, "" for a successful run with no output, and nullopt for
// a nonzero exit even when something was printed.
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

// The managed runtime with a stand-in node that notes each run: "--version" alone prints its
// own version, the entry with "--version" the version in the package.json beside the entry.
class CachedVersionTest : public VersionProbeTest {
 protected:
  // Writes a node that reports v22.9.0, a package.json holding 2026.5.7, and the entry file beside
  // it. Asking for the CLI version therefore runs this node with the entry as its first argument,
  // and sed reads the version from that package.json.
  void SetUp() override {
    VersionProbeTest::SetUp();
    write_node("v22.9.0");
    write_file(entry().parent_path() / "package.json", R"({"name": "openclaw", "version": "2026.5.7"})");
    write_file(entry(), "// entry\n");
  }
  fs::path entry() const { return m_home / "openclaw" / "openclaw.mjs"; }
  fs::path runs() const { return m_root / "runs"; }
  // Rewrites the script in place with a new version. Each rewrite changes the binary, which is
  // what the cache checks.
  void write_node(const std::string& version) {
    fs::create_directories(managed_node().parent_path());
    make_executable_script(managed_node(),
                           "#!/bin/sh\necho \"$*\" >> '" + runs().string() + "'\n"
                           "[ -n \"$STAND_IN_FAILS\" ] && exit 1\n"
                           "if [ \"$1\" = --version ]; then echo " + version + "; exit 0; fi\n"
                           "sed -n 's/.*\"version\": \"\\([^\"]*\\)\".*/\\1/p' \"$(dirname \"$1\")/package.json\"\n");
  }
  // Each run appends one line holding its arguments, so newlines count runs; a missing log reads
  // as zero.
  int run_count() const {
    const std::string text = read_file(runs());
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

// The second call reuses the first answer (one run). Rewriting the binary forces a second run.
TEST_F(CachedVersionTest, NodeAskedOncePerStateOfItsBinary) {
  EXPECT_EQ(install::managed_node_version(), "v22.9.0");
  EXPECT_EQ(install::managed_node_version(), "v22.9.0");
  EXPECT_EQ(run_count(), 1);
  write_node("v22.10.0");
  EXPECT_EQ(install::managed_node_version(), "v22.10.0");
  EXPECT_EQ(run_count(), 2);

  // The copy keeps the size (both version strings are eight characters) and the modification time.
  // Because the rename still triggers a new answer, the cache key must hold more than size and
  // time.
  SCOPED_TRACE("a binary replaced by another of the same size and time is still seen");
  const fs::path other = m_root / "other-node";
  fs::copy_file(managed_node(), other);
  write_file(other, read_file(other).replace(read_file(other).find("v22.10.0"), 8, "v22.11.0"));
  fs::permissions(other, fs::perms::owner_all);
  fs::last_write_time(other, fs::last_write_time(managed_node()));
  fs::rename(other, managed_node());
  EXPECT_EQ(install::managed_node_version(), "v22.11.0");
}

// The CLI answer is kept per state of package.json and also per node binary: changing either one
// costs exactly one more run, for a total of three.
TEST_F(CachedVersionTest, OpenclawAskedOncePerStateOfItsPackage) {
  EXPECT_EQ(install::openclaw_cli_version(), "2026.5.7");
  EXPECT_EQ(install::openclaw_cli_version(), "2026.5.7");
  EXPECT_EQ(run_count(), 1);
  write_file(entry().parent_path() / "package.json", R"({"name": "openclaw", "version": "2026.6.10"})");
  EXPECT_EQ(install::openclaw_cli_version(), "2026.6.10");
  EXPECT_EQ(run_count(), 2);
  write_node("v24.0.0");
  EXPECT_EQ(install::openclaw_cli_version(), "2026.6.10");
  EXPECT_EQ(run_count(), 3) << "another Node.js runs it";

  // With no package.json beside the entry, nothing is cached, so both calls run: 3 + 2 = 5.
  SCOPED_TRACE("without a package beside the entry every call asks");
  fs::remove(entry().parent_path() / "package.json");
  (void)install::openclaw_cli_version();
  (void)install::openclaw_cli_version();
  EXPECT_EQ(run_count(), 5);
}

// While STAND_IN_FAILS is set both probes fail and return nullopt. Nothing is cached, so the next
// two calls run again: 2 failed runs plus 2 successful runs make 4.
TEST_F(CachedVersionTest, AFailedRunIsAskedAgain) {
  ::setenv("STAND_IN_FAILS", "1", 1);
  EXPECT_EQ(install::openclaw_cli_version(), std::nullopt);
  EXPECT_EQ(install::managed_node_version(), std::nullopt);
  ::unsetenv("STAND_IN_FAILS");
  EXPECT_EQ(install::openclaw_cli_version(), "2026.5.7");
  EXPECT_EQ(install::managed_node_version(), "v22.9.0");
  EXPECT_EQ(run_count(), 4);
}

}  // namespace
