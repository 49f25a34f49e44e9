// The OpenClaw package a command runs, the version `openclaw --version` tells, and the npm
// range of Node.js versions a package declares.

#include "runner/openclaw_package.h"

#include <gtest/gtest.h>

#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;
using runner::NodeVersion;

TEST(NodeRange, AnswersAsNpmReadsTheRange) {
  struct Case {
    const char* range;
    NodeVersion version;
    std::optional<bool> want;
  };
  // node_range_allows gives nullopt for a range it cannot read. In these cases || means or,
  // blank-separated comparators must all hold, and missing parts act as x, so >22 excludes all of
  // 22. ~ holds the minor and ^ holds the first nonzero part. Hyphen ranges include both ends and
  // widen a partial upper bound. * or an empty range allows anything, and a -0 suffix is ignored.
  const std::vector<Case> cases = {
      // What OpenClaw declares: 2026.5.7, then 2026.9.6.
      {">=22.14.0", {22, 14, 0}, true},
      {">=22.14.0", {22, 13, 9}, false},
      {">=24.16.0 <25 || >=26.1.0", {22, 14, 0}, false},
      {">=24.16.0 <25 || >=26.1.0", {24, 16, 0}, true},
      {">=24.16.0 <25 || >=26.1.0", {24, 99, 1}, true},
      {">=24.16.0 <25 || >=26.1.0", {25, 0, 0}, false},
      {">=24.16.0 <25 || >=26.1.0", {26, 0, 9}, false},
      {">=24.16.0 <25 || >=26.1.0", {26, 1, 0}, true},
      // Partial versions and the other operators.
      {">=24.16", {24, 16, 0}, true},
      {">= 22", {22, 0, 0}, true},
      {">22", {22, 9, 9}, false},
      {">22", {23, 0, 0}, true},
      {">22.1.2", {22, 1, 3}, true},
      {"<=22", {22, 99, 0}, true},
      {"<=22", {23, 0, 0}, false},
      {"<=22.1.2", {22, 1, 2}, true},
      {"<22.1", {22, 0, 99}, true},
      {"<22.1", {22, 1, 0}, false},
      {"22", {22, 5, 0}, true},
      {"=22.1", {22, 2, 0}, false},
      {"22.1.2", {22, 1, 2}, true},
      {"v22.x", {22, 3, 1}, true},
      {"22.x", {23, 0, 0}, false},
      {"~22.4.1", {22, 4, 9}, true},
      {"~22.4.1", {22, 5, 0}, false},
      {"~22", {22, 9, 0}, true},
      {"^22.4.1", {22, 99, 0}, true},
      {"^22.4.1", {23, 0, 0}, false},
      {"^0.4.1", {0, 5, 0}, false},
      {"^0.0.4", {0, 0, 5}, false},
      {"22.1 - 24", {24, 9, 9}, true},
      {"22.1 - 24", {25, 0, 0}, false},
      {"22.1.0 - 24.2.0", {24, 2, 1}, false},
      {">=24.0.0-0", {24, 0, 0}, true},
      {"*", {1, 0, 0}, true},
      {"", {1, 0, 0}, true},
      {"<* || >=22", {22, 0, 0}, true},
      {"<*", {22, 0, 0}, false},
      // Nothing to go by.
      {">=abc", {22, 0, 0}, std::nullopt},
      {"22.1.2.3", {22, 0, 0}, std::nullopt},
      {">=22 ||| <1", {22, 0, 0}, std::nullopt},
      {"22.", {22, 0, 0}, std::nullopt},
  };
  // The trace prints the range and version, since several cases share a range.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " for " + std::to_string(c.version.major) + "." +
                 std::to_string(c.version.minor) + "." + std::to_string(c.version.patch));
    EXPECT_EQ(runner::node_range_allows(c.range, c.version), c.want);
  }
}

TEST(OpenclawVersionIn, TakesTheFirstVersionWord) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // The first word shaped like major.minor.patch is returned without a leading v and keeps a
  // pre-release suffix; a two-part version does not count.
  const std::vector<Case> cases = {
      {"OpenClaw 2026.5.7 (eeef486)\n", "2026.5.7"},
      {"2026.9.6", "2026.9.6"},
      {"v2026.5.12-beta.1", "2026.5.12-beta.1"},
      {"OpenClaw (dev)", std::nullopt},
      {"OpenClaw 2026.5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runner::openclaw_version_in(c.text), c.want);
  }
}

class OpenclawPackageTest : public RunnerTest {
 protected:
  // Makes m_root/<name>/openclaw with the given package.json and an owner-executable openclaw.mjs,
  // and returns that folder.
  fs::path package(const std::string& name, const std::string& manifest) {
    const fs::path dir = m_root / name / "openclaw";
    write_file(dir / "package.json", manifest);
    write_file(dir / "openclaw.mjs", "#!/usr/bin/env node\n");
    fs::permissions(dir / "openclaw.mjs", fs::perms::owner_all);
    return dir;
  }
};

TEST_F(OpenclawPackageTest, TheEntryItsLinkOrItsNodeRunFindsThePackage) {
  const fs::path dir = package("lib", R"({"name":"openclaw","version":"2026.9.6","engines":{"node":">=24.16.0 <25 || >=26.1.0"}})");
  fs::create_directories(m_root / "bin");
  // bin/openclaw is a symlink to the entry, as npm installs it, so finding the package needs the
  // link resolved.
  fs::create_symlink(dir / "openclaw.mjs", m_root / "bin" / "openclaw");
  const fs::path node = m_root / "node" / "bin" / "node";
  write_file(node, "#!/bin/sh\n");
  fs::permissions(node, fs::perms::owner_all);

  struct Case {
    const char* name;
    runner::PreparedCommand command;
    bool found;
  };
  // The package is found from the link, from node given the entry after other options, or from a
  // relative script resolved against cwd. Node with only --version, or with no arguments, finds
  // none.
  const std::vector<Case> cases = {
      {"npm's link to the entry", {(m_root / "bin" / "openclaw").string(), {"gateway"}, {}, {}}, true},
      {"Node.js on the entry", {node.string(), {"--no-warnings", (dir / "openclaw.mjs").string(), "gateway"}, {}, {}}, true},
      {"Node.js on the entry, relative to the working folder", {node.string(), {"openclaw.mjs"}, {}, dir}, true},
      {"Node.js with no script", {node.string(), {"--version"}, {}, {}}, false},
      {"a program outside any package", {node.string(), {}, {}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = runner::openclaw_package_of(c.command);
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      // The folder reported is the canonical path, so links are resolved before comparing.
      EXPECT_EQ(found->dir, fs::canonical(dir));
      EXPECT_EQ(found->version, "2026.9.6");
      EXPECT_EQ(found->node_range, ">=24.16.0 <25 || >=26.1.0");
    }
  }
}

TEST_F(OpenclawPackageTest, OnlyAPackageNamedOpenclawWithAVersionCounts) {
  struct Case {
    const char* name;
    const char* manifest;
    bool found;
    std::optional<std::string> range;
  };
  // A manifest counts only when its name is exactly openclaw and it has a version. A missing or
  // non-text engines.node leaves node_range empty but still counts, and text that is not JSON
  // finds nothing.
  const std::vector<Case> cases = {
      {"no engines", R"({"name":"openclaw","version":"2026.5.7"})", true, std::nullopt},
      {"engines.node not text", R"({"name":"openclaw","version":"2026.5.7","engines":{"node":22}})", true, std::nullopt},
      {"another package", R"({"name":"openclaw-notes","version":"1.0.0"})", false, std::nullopt},
      {"no version", R"({"name":"openclaw"})", false, std::nullopt},
      {"not JSON", "{", false, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, p1, p2 and so on, so an earlier manifest is never picked up
    // again.
    const fs::path dir = package("p" + std::to_string(++n), c.manifest);
    // The command runs the entry script directly, with no arguments, environment or working
    // folder.
    const auto found = runner::openclaw_package_of({(dir / "openclaw.mjs").string(), {}, {}, {}});
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->node_range, c.range);
    }
  }
}

}  // namespace
