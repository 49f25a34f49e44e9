// The owner record: its file form, strict reading, the match rule and the refresh.

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "base/local_time.h"
#include "gateway/owner_record.h"
#include "runner/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using gateway::GatewayOwnerRecord;
using gateway::OwnerPaths;
using store_testing::read_file;
using store_testing::write_file;

// Builds a time point from UTC fields: timegm ignores TZ, and the nanoseconds are cast to the
// clock's resolution. For example, utc(2026, 5, 7, 10, 4, 5, 250'000'000) is 10:04:05.25 UTC.
std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s, long nanos) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(::timegm(&tm)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos));
}

// Each case sets TZ and calls tzset so local-time conversion uses that zone; TearDown unsets TZ
// and calls tzset again so later tests see the default zone.
class ZoneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
};

// POSIX TZ signs are west-positive, so "XST-8" is UTC+8 and 10:04:05 UTC shows as 18:04:05+08:00,
// while "XST+5:30" turns 03:00 UTC on Jan 1 into 21:30 on Dec 31 at -05:30. The fraction takes 3,
// 6 or 9 digits, the fewest that stay exact: .250, .123400, .000000001, and none at all for zero.
TEST_F(ZoneTest, StartedAtIsLocalRfc3339WithTheFewestExactDigits) {
  struct Case {
    const char* tz;
    std::chrono::system_clock::time_point when;
    const char* want;
  };
  const Case cases[] = {
      {"XST-8", utc(2026, 5, 7, 10, 4, 5, 250'000'000), "2026-05-07T18:04:05.250+08:00"},
      {"XST-8", utc(2026, 5, 7, 10, 4, 5, 0), "2026-05-07T18:04:05+08:00"},
      {"UTC0", utc(2026, 5, 7, 10, 4, 5, 0), "2026-05-07T10:04:05+00:00"},
      {"UTC0", utc(2026, 5, 7, 10, 4, 5, 123'400'000), "2026-05-07T10:04:05.123400+00:00"},
      {"UTC0", utc(2026, 5, 7, 10, 4, 5, 1), "2026-05-07T10:04:05.000000001+00:00"},
      {"XST+5:30", utc(2026, 1, 1, 3, 0, 0, 0), "2025-12-31T21:30:00-05:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    zone(c.tz);
    EXPECT_EQ(local_time::rfc3339(c.when), c.want);
  }
  // log_stamp drops the fraction without rounding: 10:04:05.9 UTC in XST-8 gives 18:04:05.
  zone("XST-8");
  EXPECT_EQ(local_time::log_stamp(utc(2026, 5, 7, 10, 4, 5, 900'000'000)), "2026-05-07 18:04:05");
}

// Reading is strict. Exactly one object is allowed, followed only by white space. Members inside
// an unknown member are ignored even when they repeat, but a repeated top-level port fails. Port
// must be an integer within 16 bits, and pid a non-negative integer. cli_path, openclaw_version
// and launch must be strings when present, with openclaw_version also allowed to be null;
// started_by may not be null, and invalid UTF-8 or empty text fails.
TEST(OwnerRecordParse, StrictReads) {
  const std::string full = R"({"pid": 1234, "port": 18789, "install_dir": "/h/openclaw", "config_dir": "/h/.openclaw",
      "cli_path": "/usr/local/bin/openclaw", "started_at": "2026-05-07T18:04:05+08:00", "started_by": "vexlan-manager"})";
  struct Case {
    std::string name;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"the full record", full, true},
      {"white space after it", full + " \n\t", true},
      {"an unknown member", R"({"extra": {"port": 1, "port": 2}, )" + full.substr(1), true},
      {"two objects in a row", full + full, false},
      {"text after it", full + " x", false},
      {"a repeated port", R"({"port": 1, )" + full.substr(1), false},
      {"no port", R"({"install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "vexlan-manager"})", false},
      {"a port too large", R"({"port": 70000, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})", false},
      {"a port as text", R"({"port": "18789", "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})", false},
      {"a negative pid", R"({"pid": -1, "port": 1, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})", false},
      {"a fractional pid", R"({"pid": 1.5, "port": 1, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})", false},
      {"cli_path a number", R"({"cli_path": 5, "port": 1, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})", false},
      {"started_by null", R"({"port": 1, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": null})", false},
      {"openclaw_version a number", R"({"openclaw_version": 2026, )" + full.substr(1), false},
      {"openclaw_version null", R"({"openclaw_version": null, )" + full.substr(1), true},
      {"launch a number", R"({"launch": 7, )" + full.substr(1), false},
      {"an array", "[" + full + "]", false},
      {"invalid UTF-8", "{\"port\": 1, \"install_dir\": \"/\xff\", \"config_dir\": \"/b\", \"started_at\": \"t\", \"started_by\": \"x\"}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gateway::parse_gateway_owner(c.text).has_value(), c.valid);
  }

  auto record = gateway::parse_gateway_owner(full);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, 1234u);
  EXPECT_EQ(record->port, 18789);
  EXPECT_EQ(record->cli_path, "/usr/local/bin/openclaw");
  // Omits pid, cli_path and openclaw_version; each reads back as nullopt instead of failing.
  auto bare = gateway::parse_gateway_owner(
      R"({"port": 1, "install_dir": "/a", "config_dir": "/b", "started_at": "t", "started_by": "x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->pid, std::nullopt) << "a missing pid reads as null";
  EXPECT_EQ(bare->cli_path, std::nullopt);
  EXPECT_EQ(bare->openclaw_version, std::nullopt) << "a record of an older manager has no version";
}

// The file form is two-space indented, with members in declaration order, null written for a
// missing pid or cli_path, and no final newline. openclaw_version and launch are left out while
// nullopt and follow started_by once set.
TEST(OwnerRecordParse, FileFormKeepsTheDeclaredOrder) {
  GatewayOwnerRecord record{std::nullopt, 18790, "/h/openclaw", "/h/.openclaw", std::nullopt,
                            "2026-05-07T18:04:05.250+08:00", "vexlan-manager", std::nullopt, std::nullopt};
  EXPECT_EQ(gateway::serialize_gateway_owner(record),
            "{\n"
            "  \"pid\": null,\n"
            "  \"port\": 18790,\n"
            "  \"install_dir\": \"/h/openclaw\",\n"
            "  \"config_dir\": \"/h/.openclaw\",\n"
            "  \"cli_path\": null,\n"
            "  \"started_at\": \"2026-05-07T18:04:05.250+08:00\",\n"
            "  \"started_by\": \"vexlan-manager\"\n"
            "}");
  // The version of the OpenClaw the start launched and the start's launch mark follow, and
  // read back.
  record.pid = 4242;
  record.openclaw_version = "2026.5.7";
  record.launch = "VEXLAN_GATEWAY_LAUNCH=ab12";
  const std::string text = gateway::serialize_gateway_owner(record);
  EXPECT_TRUE(text.ends_with("  \"started_by\": \"vexlan-manager\",\n  \"openclaw_version\": \"2026.5.7\",\n"
                             "  \"launch\": \"VEXLAN_GATEWAY_LAUNCH=ab12\"\n}"))
      << text;
  const auto back = gateway::parse_gateway_owner(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->openclaw_version, "2026.5.7");
  EXPECT_EQ(back->launch, "VEXLAN_GATEWAY_LAUNCH=ab12");
}

class OwnerRecordTest : public runner_testing::RunnerTest {};

// A record matches only when started_by is "vexlan-manager", the port and config_dir are equal,
// and install_dir resolves through links to the current folder (a folder that is gone or now
// resolves elsewhere fails). A pid or cli_path breaks the match only when both sides know it and
// the two differ.
TEST_F(OwnerRecordTest, MatchTable) {
  const fs::path real = m_root / "real-openclaw";
  const fs::path other = m_root / "other-openclaw";
  fs::create_directories(real);
  fs::create_directories(other);
  fs::create_directory_symlink(real, m_root / "link-to-real");
  fs::create_directory_symlink(other, m_root / "moved-link");
  // The current install folder is held in canonical form, so a record's linked path is compared
  // after resolving.
  const OwnerPaths current{gateway::canonical_path_text(real), "/h/.openclaw", "/h/bin/openclaw"};
  const GatewayOwnerRecord base{1234, 18789, current.install_dir, "/h/.openclaw", "/h/bin/openclaw", "t",
                                "vexlan-manager", std::nullopt, std::nullopt};

  struct Case {
    std::string name;
    GatewayOwnerRecord record;
    std::uint16_t port;
    std::optional<std::uint32_t> pid;
    OwnerPaths now;
    bool want;
  };
  // Copies base and applies one change, so each case differs from the matching record in a single
  // member.
  auto with = [&](auto change) {
    GatewayOwnerRecord r = base;
    change(r);
    return r;
  };
  OwnerPaths no_cli = current;
  no_cli.cli_path.reset();
  OwnerPaths other_cli = current;
  other_cli.cli_path = "/opt/openclaw";
  const std::vector<Case> cases = {
      {"the same listener", base, 18789, 1234, current, true},
      {"a pid found by neither side", with([](auto& r) { r.pid.reset(); }), 18789, std::nullopt, current, true},
      {"a listener whose pid was not found", base, 18789, std::nullopt, current, true},
      {"another listener", base, 18789, 5678, current, false},
      {"a record without pid and a listener", with([](auto& r) { r.pid.reset(); }), 18789, 5678, current, true},
      {"another product", with([](auto& r) { r.started_by = "other-manager"; }), 18789, 1234, current, false},
      {"another port", base, 18790, 1234, current, false},
      {"the install folder through a link",
       with([&](auto& r) { r.install_dir = (m_root / "link-to-real").string(); }), 18789, 1234, current, true},
      {"a folder that now resolves elsewhere",
       with([&](auto& r) { r.install_dir = (m_root / "moved-link").string(); }), 18789, 1234, current, false},
      {"a folder that no longer exists",
       with([&](auto& r) { r.install_dir = (m_root / "gone").string(); }), 18789, 1234, current, false},
      {"another state folder", with([](auto& r) { r.config_dir = "/elsewhere"; }), 18789, 1234, current, false},
      {"cli_path null in the record", with([](auto& r) { r.cli_path.reset(); }), 18789, 1234, other_cli, true},
      {"no command found now", base, 18789, 1234, no_cli, true},
      {"another command now", base, 18789, 1234, other_cli, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gateway::gateway_owner_matches(c.record, c.port, c.pid, c.now), c.want);
  }
}

// write_gateway_owner stores the canonical install folder, ~/.openclaw as config_dir and an RFC
// 3339 started_at with 0, 3, 6 or 9 fraction digits. The record then matches its own pid but not
// another one.
TEST_F(OwnerRecordTest, WriteReadMatchAndRemove) {
  // ~/openclaw is a link: the record holds the resolved folder and still matches.
  fs::create_directories(m_home / "openclaw-real");
  fs::create_directory_symlink(m_home / "openclaw-real", m_home / "openclaw");
  ASSERT_TRUE(gateway::write_gateway_owner(18790, 4321));

  const std::string text = read_file(gateway::gateway_owner_path());
  EXPECT_EQ(gateway::gateway_owner_path(), state_dir() / "gateway-owner.json");
  EXPECT_TRUE(text.starts_with("{\n  \"pid\": 4321,\n  \"port\": 18790,\n")) << text;
  EXPECT_TRUE(text.ends_with("\"started_by\": \"vexlan-manager\"\n}")) << "no final newline";

  auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->install_dir, fs::canonical(m_home / "openclaw-real").string());
  EXPECT_EQ(record->config_dir, (m_home / ".openclaw").string());
  EXPECT_TRUE(std::regex_match(record->started_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
      << record->started_at;
  EXPECT_TRUE(gateway::gateway_owner_matches(*record, 18790, 4321));
  EXPECT_FALSE(gateway::gateway_owner_matches(*record, 18790, 1));

  // With an openclaw found now, a record of that command matches and another one does not.
  install_fake_openclaw();
  ASSERT_TRUE(gateway::write_gateway_owner(18790, 4321));
  record = gateway::read_gateway_owner();
  ASSERT_TRUE(record && record->cli_path);
  EXPECT_EQ(*record->cli_path, fs::canonical(VEXLAN_FAKE_OPENCLAW).string());
  EXPECT_TRUE(gateway::gateway_owner_matches(*record, 18790, 4321));
  record->cli_path = "/usr/bin/true";
  EXPECT_FALSE(gateway::gateway_owner_matches(*record, 18790, 4321));

  // Two objects in the file make the read fail, just as in the strict parse of text.
  write_file(gateway::gateway_owner_path(), "{\"port\": 1} {}");
  EXPECT_EQ(gateway::read_gateway_owner(), std::nullopt);
  gateway::remove_gateway_owner();
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
  // Removing a record that is already gone is tolerated, and a missing file reads as nullopt.
  gateway::remove_gateway_owner();
  EXPECT_EQ(gateway::read_gateway_owner(), std::nullopt);
}

// Refresh rewrites only a matching record whose pid is known on one side: the listener's pid, or
// null, replaces the stored one. Equal pids and non-matches leave the file untouched byte for
// byte.
TEST_F(OwnerRecordTest, RefreshRewritesOnlyAPidKnownOnOneSide) {
  ASSERT_TRUE(gateway::write_gateway_owner(18790, 1234));
  const auto record = *gateway::read_gateway_owner();
  const std::string written = read_file(gateway::gateway_owner_path());

  gateway::refresh_gateway_owner(record, 18790, 1234);  // both known and equal
  gateway::refresh_gateway_owner(record, 18790, 5678);  // no match
  gateway::refresh_gateway_owner(record, 18791, std::nullopt);  // no match
  EXPECT_EQ(read_file(gateway::gateway_owner_path()), written);

  // The record knows 1234 but the listener pid is unknown, which still matches, so the pid is
  // rewritten to null. Next, the null record meets listener 999 and takes 999.
  gateway::refresh_gateway_owner(record, 18790, std::nullopt);
  auto refreshed = gateway::read_gateway_owner();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->pid, std::nullopt);
  gateway::refresh_gateway_owner(*refreshed, 18790, 999);
  EXPECT_EQ(gateway::read_gateway_owner()->pid, 999u);
}

}  // namespace
