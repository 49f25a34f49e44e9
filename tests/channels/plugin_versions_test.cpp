// Choosing a channel plugin's version from what the registry publishes: the minimum a range
// states, npm's view output, and the newest version the installed OpenClaw meets.

#include "channels/plugin_versions.h"

#include <gtest/gtest.h>

namespace {

using channels::PublishedVersion;

// range_minimum yields the lowest version a range allows, or nullopt when the range has no lower
// bound. ">=2026.3.22 <2027.0.0" keeps only its lower bound, and "<2027" and "*" have none. Across
// "||" alternatives the smallest bound wins, 2026.3.22 over 2026.5.12, but one unbounded
// alternative makes the whole range unbounded. Caret, tilde, a bare version and a leading v all
// give the version itself.
TEST(PluginVersions, RangeMinimum) {
  struct Case {
    const char* range;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {">=2026.3.22", "2026.3.22"},
      {">= 2026.5.12", "2026.5.12"},
      {"^2026.3.22", "2026.3.22"},
      {"~2.4.0", "2.4.0"},
      {"2026.6.11", "2026.6.11"},
      {">=2026.3.22 <2027.0.0", "2026.3.22"},
      {"<2027", std::nullopt},
      {">=2026.5.12 || >=2026.3.22 <2026.4", "2026.3.22"},
      {">=2026.5.12 || *", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
      {"v2026.1.2", "2026.1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(channels::range_minimum(c.range), c.want);
  }
}

TEST(PluginVersions, NpmViewOutput) {
  // Elements that are not objects or lack a version are dropped, so five elements go in and three
  // come out. min_host is the stricter minimum of minHostVersion and peerDependencies.openclaw, or
  // nullopt when neither is stated.
  const auto many = channels::parse_published_versions(R"([
    {"version": "2.1.0", "openclaw.install.minHostVersion": ">=2026.3.22", "peerDependencies.openclaw": ">=2026.3.22"},
    {"version": "2.4.6", "openclaw.install.minHostVersion": ">=2026.3.22", "peerDependencies.openclaw": ">=2026.5.12"},
    {"version": "1.0.0"},
    {"openclaw.install.minHostVersion": ">=1.0"},
    5
  ])");
  ASSERT_TRUE(many) << many.error();
  ASSERT_EQ(many->size(), 3u);
  EXPECT_EQ((*many)[0].version, "2.1.0");
  EXPECT_EQ((*many)[0].min_host, "2026.3.22");
  EXPECT_EQ((*many)[1].min_host, "2026.5.12") << "the stricter of the two counts";
  EXPECT_EQ((*many)[2].min_host, std::nullopt);

  // One matching version: npm prints the object alone.
  const auto one = channels::parse_published_versions(
      "npm warn something\n{\"version\": \"2026.6.11\", \"peerDependencies.openclaw\": \">=2026.6.11\"}\n");
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  // Only the peer dependency states a minimum here, so it alone sets min_host; the warning line
  // before the object is skipped.
  EXPECT_EQ((*one)[0].min_host, "2026.6.11");

  // One version stating neither field: npm prints the version alone.
  const auto bare = channels::parse_published_versions("\"0.3.0\"\n");
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(bare->size(), 1u);
  EXPECT_EQ((*bare)[0].version, "0.3.0");
  EXPECT_EQ((*bare)[0].min_host, std::nullopt);

  // Output with no JSON at all, and JSON cut off mid-object, are both errors rather than an empty
  // list.
  EXPECT_FALSE(channels::parse_published_versions("npm error code E404\n"));
  EXPECT_FALSE(channels::parse_published_versions("{\"version\": "));
}

// is_semantic_version accepts MAJOR.MINOR.PATCH with an optional pre-release of letters, digits,
// dots and hyphens. It rejects build metadata, a leading v, a leading zero, whitespace and shell
// characters. Length is capped: "1.0.0-" plus 250 letters is 256 characters and passes, while plus
// 251 is 257 and fails.
TEST(PluginVersions, OnlySemanticVersionsAreTakenFromTheRegistry) {
  struct Case {
    const char* name;
    std::string version;  // as the registry names it
    bool valid;
  };
  const Case cases[] = {
      {"plain", "2.1.3", true},
      {"date-like", "2026.6.11", true},
      {"zeros", "0.0.0", true},
      {"pre-release", "2.5.0-beta.1", true},
      {"pre-release with hyphens", "1.0.0-rc-1.x-Y", true},
      {"a command after it", "1.0.0; touch ~/pwned", false},
      {"a line feed after it", "1.0.0\n", false},
      {"a line feed inside the pre-release", "1.0.0-a\nrm -rf ~", false},
      {"a space", "1.0.0 ", false},
      {"a shell substitution", "1.0.0-$(id)", false},
      {"a quote", "1.0.0-'x'", false},
      {"build metadata", "1.0.0+build.5", false},
      {"a leading v", "v1.0.0", false},
      {"two places", "1.0", false},
      {"four places", "1.0.0.0", false},
      {"a leading zero", "01.0.0", false},
      {"an empty pre-release", "1.0.0-", false},
      {"empty", "", false},
      {"past npm's length", "1.0.0-" + std::string(251, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::is_semantic_version(c.version), c.valid);
    // Any invalid version in the answer, bare or in an object, fails the whole answer.
    const std::string object_list =
        nlohmann::json::array({{{"version", "2.1.0"}}, {{"version", c.version}}}).dump();
    const std::string bare = nlohmann::json(c.version).dump();
    for (const std::string& output : {object_list, bare}) {
      const auto parsed = channels::parse_published_versions(output);
      if (c.valid) {
        EXPECT_TRUE(parsed) << output;
      } else {
        ASSERT_FALSE(parsed) << output;
        // The error text is fixed, and the install tests expect it verbatim inside their own
        // failure message.
        EXPECT_EQ(parsed.error(), "registry answered an invalid version");
      }
    }
  }
  EXPECT_TRUE(channels::is_semantic_version("1.0.0-" + std::string(250, 'a')));
}

// choose_plugin_version takes the highest version whose min_host is at most the host, comparing
// numerically and skipping pre-releases. On 2026.5.7, 2.1.10 beats 2.1.3, 2.4.6 needs 2026.5.12,
// and 2.5.0-beta.1 is passed over. A version with no minimum fits any host. When none fits,
// lowest_needed is the smallest published min_host, so the weixin list on 2026.3.1 gives
// 2026.3.22.
TEST(PluginVersions, NewestThatFitsTheInstalledOpenClaw) {
  const std::vector<PublishedVersion> weixin = {{"2.1.0", "2026.3.22"},
                                                {"2.1.10", "2026.3.22"},
                                                {"2.1.3", "2026.3.22"},
                                                {"2.4.6", "2026.5.12"},
                                                {"2.5.0-beta.1", "2026.3.22"}};
  // Each feishu version needs a host as new as itself, so on 2026.5.7 nothing fits and the lowest
  // needed is 2026.6.11.
  const std::vector<PublishedVersion> feishu = {{"2026.6.11", "2026.6.11"}, {"2026.7.1", "2026.7.1"}};
  struct Case {
    const char* name;
    std::vector<PublishedVersion> versions;
    const char* host;
    std::optional<std::string> version;
    std::optional<std::string> lowest_needed;
  };
  const Case cases[] = {
      {"2.1.x on 2026.5.7, by version order, no prerelease", weixin, "2026.5.7", "2.1.10", std::nullopt},
      {"the minimum itself fits", weixin, "2026.5.12", "2.4.6", std::nullopt},
      {"too old for everything", weixin, "2026.3.1", std::nullopt, "2026.3.22"},
      {"the lowest minimum is named", feishu, "2026.5.7", std::nullopt, "2026.6.11"},
      {"a version stating no minimum fits", {{"0.3.0", std::nullopt}}, "2026.5.7", "0.3.0", std::nullopt},
      {"nothing published", {}, "2026.5.7", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = channels::choose_plugin_version(c.versions, c.host);
    EXPECT_EQ(choice.version, c.version);
    EXPECT_EQ(choice.lowest_needed, c.lowest_needed);
  }
}

}  // namespace
