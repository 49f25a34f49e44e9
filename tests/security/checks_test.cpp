/*
 * Table-driven tests of the pure check helpers in security. They cover whether a parsed
 * configuration exposes the gateway port and which port it resolves to, whether an address listing
 * holds a public IPv4 address, and when a gateway token counts as missing. They also cover how
 * skill lists are read and flagged, which env file modes are too loose, and when file access
 * counts as unrestricted. The helpers take documents or text directly, and each table case runs
 * under SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/interface_addresses.h"
#include "security/checks.h"

namespace {

using nlohmann::json;

TEST(SecurityChecks, PortBinding) {
  struct Case {
    const char* name;
    json document;
    bool want;
  };
  const std::vector<Case> cases = {
      {"no gateway", json::object(), false},
      {"gateway not an object", {{"gateway", "lan"}}, false},
      {"no bind and no host", {{"gateway", {{"port", 18789}}}}, false},
      {"bind lan", {{"gateway", {{"bind", "lan"}}}}, true},
      {"bind loopback", {{"gateway", {{"bind", "loopback"}}}}, false},
      {"bind with blanks", {{"gateway", {{"bind", " localhost "}}}}, false},
      {"empty bind counts as loopback", {{"gateway", {{"bind", "  "}}}}, false},
      {"bind not a string", {{"gateway", {{"bind", 1}}}}, false},
      {"host 0.0.0.0 with blanks beats a loopback bind",
       {{"gateway", {{"host", " 0.0.0.0 "}, {"bind", "loopback"}}}}, true},
      {"host other than 0.0.0.0", {{"gateway", {{"host", "192.168.1.5"}}}}, false},
      {"custom to loopback", {{"gateway", {{"bind", "custom"}, {"customBindHost", "127.0.0.1"}}}}, false},
      {"custom to a LAN address", {{"gateway", {{"bind", "custom"}, {"customBindHost", "192.168.1.5"}}}}, true},
      {"custom without a host", {{"gateway", {{"bind", "custom"}}}}, false},
      {"custom with a blank host", {{"gateway", {{"bind", "custom"}, {"customBindHost", " "}}}}, false},
      {"tailnet", {{"gateway", {{"bind", "tailnet"}}}}, true},
      {"auto", {{"gateway", {{"bind", "auto"}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::port_binding_exposed(c.document), c.want);
  }
  // No value passes through as no value, and localhost is matched case-sensitively, so the
  // upper-case spelling counts as non-loopback.
  EXPECT_EQ(security::is_non_loopback_host(std::nullopt), std::nullopt);
  EXPECT_EQ(security::is_non_loopback_host("localhost"), false);
  EXPECT_EQ(security::is_non_loopback_host("LOCALHOST"), true);
}

// Anything but an integer from 1 to 65535 falls back to 18789, including a quoted number, which is
// never converted.
TEST(SecurityChecks, GatewayPort) {
  struct Case {
    const char* name;
    json document;
    std::uint16_t want;
  };
  const std::vector<Case> cases = {
      {"configured", {{"gateway", {{"port", 19001}}}}, 19001},
      {"missing", json::object(), 18789},
      {"zero", {{"gateway", {{"port", 0}}}}, 18789},
      {"too large", {{"gateway", {{"port", 65536}}}}, 18789},
      {"negative", {{"gateway", {{"port", -5}}}}, 18789},
      {"a fraction", {{"gateway", {{"port", 18000.5}}}}, 18789},
      {"a text", {{"gateway", {{"port", "19001"}}}}, 18789},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::gateway_port_of(c.document), c.want);
  }
}

TEST(SecurityChecks, PublicAddressesInListings) {
  struct Case {
    const char* name;
    std::string listing;
    bool want;
  };
  const std::vector<Case> cases = {
      {"private and loopback only", "127.0.0.1\n10.1.2.3\n172.20.0.4\n192.168.1.5\n169.254.3.3\n", false},
      {"a public address", "127.0.0.1\n203.0.113.5\n", true},
      {"prefix lengths never read", "inet 203.0.113.5/24 brd 203.0.113.255 scope global eth0\n", true},
      {"prefix-only list", "    inet 127.0.0.1/8 scope host lo\n    inet 203.0.113.5/24 scope global eth0\n", false},
      {"ifconfig addr: prefix", "inet addr:8.8.4.4  Bcast:8.8.4.255  Mask:255.255.255.0\n", true},
      {"repeated addr: prefix", "addr:addr:1.1.1.1", true},
      {"edge of 172.16/12", "172.32.0.1", true},
      {"0.0.0.0 is not public", "0.0.0.0", false},
      {"other special ranges count as public", "100.64.0.1", true},
      {"leading zeros do not read", "010.1.1.1 08.8.8.8", false},
      {"out of range part", "256.1.1.1 1.2.3", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::listing_has_public_address(c.listing), c.want);
  }
}

// Absent, blank, or equal to kDefaultGatewayToken after trimming spaces and a newline all count as
// missing. The size check pins that default's length.
TEST(SecurityChecks, GatewayToken) {
  EXPECT_TRUE(security::gateway_token_missing(std::nullopt));
  EXPECT_TRUE(security::gateway_token_missing("  "));
  EXPECT_TRUE(security::gateway_token_missing(std::string(security::kDefaultGatewayToken)));
  EXPECT_TRUE(security::gateway_token_missing(" " + std::string(security::kDefaultGatewayToken) + "\n"));
  EXPECT_FALSE(security::gateway_token_missing("0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(security::kDefaultGatewayToken.size(), 23u);
}

// Entries come from a skills or installed array, or a bare array; a skills object or plain text
// gives none. The name falls back to id, then unknown, also for a null name or a non-object
// element. Words match as case-insensitive substrings of name plus description: Formatter yields
// rm, and notes yields sudo though root also appears, so list order decides.
TEST(SecurityChecks, SkillList) {
  const json root = json::parse(R"({"skills":[
      {"name":"weather","description":"Forecasts"},
      {"name":"Formatter","description":"Tidy code"},
      {"id":"by-id","description":"Runs SHELL lines"},
      {"name":null,"id":"ignored"},
      "not an object",
      {"name":"@scope/my skill"},
      {"name":"notes","description":"ROOT notes and SUDO use"}
  ]})");
  const auto entries = security::skill_entries(root);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  std::vector<std::string> words;
  for (const auto& entry : *entries) {
    names.push_back(entry.name);
    words.emplace_back(security::risky_skill_word(entry).value_or("-"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"weather", "Formatter", "by-id", "unknown", "unknown",
                                             "@scope/my skill", "notes"}));
  EXPECT_EQ(words, (std::vector<std::string>{"-", "rm", "shell", "-", "-", "-", "sudo"}));
  // Each @, / and space becomes an underscore.
  EXPECT_EQ(security::clean_skill_id("@scope/my skill"), "_scope_my_skill");

  EXPECT_TRUE(security::skill_entries(json::parse(R"([{"name":"a"}])")));
  EXPECT_EQ(security::skill_entries(json::parse(R"({"installed":[{"name":"a"}]})"))->size(), 1u);
  EXPECT_FALSE(security::skill_entries(json::parse(R"({"skills":{"a":1}})")));
  EXPECT_FALSE(security::skill_entries(json::parse(R"("text")")));
}

// The trimmed mode is returned when others hold permissions, as in 644, 604 and 777. A four-digit
// 0644 and empty output give no value.
TEST(SecurityChecks, EnvFileModes) {
  struct Case {
    const char* name;
    std::string stat_output;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"644", "644\n", "644"}, {"640", "640", std::nullopt}, {"600", "600", std::nullopt},
      {"700", "700", std::nullopt}, {"0644", "0644", std::nullopt}, {"604", "604", "604"},
      {"777", "777", "777"},   {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::loose_env_file_mode(c.stat_output), c.want);
  }
}

// Only exact lowercase full and unrestricted count. A non-object permissions or root is false.
TEST(SecurityChecks, FileAccess) {
  struct Case {
    const char* name;
    json document;
    bool want;
  };
  const std::vector<Case> cases = {
      {"full", {{"permissions", {{"fileAccess", "full"}}}}, true},
      {"unrestricted", {{"permissions", {{"fileAccess", "unrestricted"}}}}, true},
      {"capital Full", {{"permissions", {{"fileAccess", "Full"}}}}, false},
      {"blanks are not trimmed", {{"permissions", {{"fileAccess", " full"}}}}, false},
      {"restricted", {{"permissions", {{"fileAccess", "restricted"}}}}, false},
      {"permissions not an object", {{"permissions", "full"}}, false},
      {"root not an object", json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::file_access_unrestricted(c.document), c.want);
  }
}

TEST(SecurityChecks, MacAddressListingLineKeptAsData) {
  EXPECT_EQ(platform::address_listing_shell_line(), "ip addr 2>/dev/null || ifconfig 2>/dev/null");
}

}  // namespace
