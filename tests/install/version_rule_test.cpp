/*
 * Tests the pure version rule in two table-driven tests. parse_version takes the first run of
 * ASCII digits and dots that contains a dot, drops empty pieces and pieces that overflow 32 bits,
 * and fails when no pieces remain. compare_versions parses both texts, pads the shorter one with
 * zeros, and reports how the second version stands against the first, or not_comparable when
 * either side fails to parse.
 */
#include "install/version_rule.h"

#include <gtest/gtest.h>

namespace {

using install::compare_versions;
using install::parse_version;
using install::VersionOrder;
using Numbers = std::vector<std::uint32_t>;

// A run without a dot, such as the "7" in "build 7 of 1.3", is passed over and the scan goes on.
// The first run that holds a dot ends the scan even if it yields nothing: "x . 1.2" fails at " .
// ". In "4294967296.1" the first piece overflows and is dropped, leaving {1}. The scan stops at
// '-', and full-width digits are not ASCII, so they are skipped.
TEST(ParseVersion, FirstRunOfDigitsAndDotsHoldingADot) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<Numbers> want;
  };
  const Case cases[] = {
      {"plain", "1.4.2", Numbers{1, 4, 2}},
      {"words around", "OpenClaw 1.4.2 (build 7)", Numbers{1, 4, 2}},
      {"the peer's answer", "OpenClaw 2026.5.7 (eeef486)", Numbers{2026, 5, 7}},
      {"leading v", "v22.12.0", Numbers{22, 12, 0}},
      {"several v and blanks", "  vvv1.2 \n", Numbers{1, 2}},
      {"no dot", "22", std::nullopt},
      {"no dot then a version", "build 7 of 1.3", Numbers{1, 3}},
      {"no digits", "latest", std::nullopt},
      {"empty", "", std::nullopt},
      {"only v", "vv", std::nullopt},
      {"only blanks", " \t ", std::nullopt},
      {"empty piece skipped", "1..2", Numbers{1, 2}},
      {"leading and trailing dots", ".1.2.", Numbers{1, 2}},
      {"dots only", "...", std::nullopt},
      {"dots only stop the scan", "x . 1.2", std::nullopt},
      {"piece past 32 bits skipped", "4294967296.1", Numbers{1}},
      {"largest 32-bit piece", "4294967295.1", Numbers{4294967295u, 1}},
      {"far past 32 bits", "99999999999999999999.3", Numbers{3}},
      {"all pieces past 32 bits", "4294967296.4294967296", std::nullopt},
      {"four places", "v2026.5.7.0", Numbers{2026, 5, 7, 0}},
      {"pre-release tail", "2026.5.7-beta.1", Numbers{2026, 5, 7}},
      {"full-width digits and dot are no version", "１．２ 3.4", Numbers{3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_version(c.text), c.want);
  }
}

TEST(CompareVersions, SecondRelativeToFirst) {
  struct Case {
    const char* name;
    std::string_view first;
    std::string_view second;
    VersionOrder want;
  };
  const Case cases[] = {
      {"upgrade", "1.4.2", "1.4.3", VersionOrder::second_newer},
      {"rollback", "1.4.3", "1.4.2", VersionOrder::second_older},
      {"same with v and a zero place", "1.4.2", "v1.4.2.0", VersionOrder::same},
      {"missing place is 0", "1.2", "1.2.0", VersionOrder::same},
      {"longer and newer", "1.2", "1.2.0.1", VersionOrder::second_newer},
      {"longer first and older second", "1.2.0.1", "1.2", VersionOrder::second_older},
      {"numbers, not text", "1.9", "1.10", VersionOrder::second_newer},
      {"first place wins", "2.0.0", "1.99.99", VersionOrder::second_older},
      {"peer output against the manifest", "OpenClaw 2026.5.7 (eeef486)", "2026.5.8",
       VersionOrder::second_newer},
      {"peer output against an older manifest", "OpenClaw 2026.5.7 (eeef486)", "2026.4.29",
       VersionOrder::second_older},
      {"first unparsable", "", "1.0", VersionOrder::not_comparable},
      {"second unparsable", "1.0", "latest", VersionOrder::not_comparable},
      {"major only is unparsable", "22", "22.0", VersionOrder::not_comparable},
      {"top 32-bit places", "4294967295.0", "4294967295.1", VersionOrder::second_newer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_versions(c.first, c.second), c.want);
  }
}

}  // namespace
