/*
 * Tests how dashboard links are built from the gateway configuration. The local link and the
 * shareable link take their host and port from it, and the share link asks a LAN-address probe
 * only when it needs one. The token is added as one percent-encoded query value and is cut from
 * any link that is logged. The command-level tests write a configuration and an env file into the
 * store fixture's temporary home, then go through `get_dashboard_url`, `get_dashboard_share_url`
 * and `call_command`.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "device/dashboard_links.h"
#include "store/paths.h"
#include "store/store_fixture.h"

namespace {

using namespace device;
using nlohmann::json;
using store_testing::write_file;

// The address the stub probe returns, so a share link that used the probe can be recognised by
// this text.
const std::string kLan = "10.20.30.40";

TEST(DashboardLinks, HostsAndPortsOfBothLinks) {
  struct Case {
    const char* name;
    const char* config;
    std::string local;
    std::string share;
  };
  const std::vector<Case> cases = {
      {"empty configuration", "{}", "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {"custom bind on every address", R"({"gateway":{"bind":"custom","customBindHost":"0.0.0.0"}})",
       "http://127.0.0.1:18789", "http://" + kLan + ":18789"},
      {"custom bind on one address",
       R"({"gateway":{"bind":"custom","customBindHost":" 192.168.5.9 "}})", "http://192.168.5.9:18789",
       "http://192.168.5.9:18789"},
      {"custom with blanks is custom only for sharing",
       R"({"gateway":{"bind":" custom ","customBindHost":"192.168.5.9"}})", "http://127.0.0.1:18789",
       "http://192.168.5.9:18789"},
      {"custom without a host", R"({"gateway":{"bind":"custom","customBindHost":"  "}})",
       "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {"lan bind", R"({"gateway":{"bind":"lan"}})", "http://127.0.0.1:18789", "http://" + kLan + ":18789"},
      {"explicit host for every address", R"({"gateway":{"host":"0.0.0.0","bind":"loopback"}})",
       "http://127.0.0.1:18789", "http://" + kLan + ":18789"},
      {"explicit host wins over the bind", R"({"gateway":{"host":" mac.local ","bind":"lan"}})",
       "http://127.0.0.1:18789", "http://mac.local:18789"},
      {"configured port", R"({"gateway":{"port":18800}})", "http://127.0.0.1:18800",
       "http://127.0.0.1:18800"},
      {"fraction port", R"({"gateway":{"port":18800.5}})", "http://127.0.0.1:18789",
       "http://127.0.0.1:18789"},
      {"negative port", R"({"gateway":{"port":-1}})", "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {"port as text", R"({"gateway":{"port":"18800"}})", "http://127.0.0.1:18789",
       "http://127.0.0.1:18789"},
      {"port zero unchanged", R"({"gateway":{"port":0}})", "http://127.0.0.1:0", "http://127.0.0.1:0"},
      {"port above range unchanged", R"({"gateway":{"port":70000}})", "http://127.0.0.1:70000",
       "http://127.0.0.1:70000"},
      {"gateway not an object", R"({"gateway":[1]})", "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json config = json::parse(c.config);
    int probes = 0;
    // The counter records how many times the probe was asked.
    auto lan = [&] {
      ++probes;
      return kLan;
    };
    EXPECT_EQ(dashboard_local_url(config, std::nullopt), c.local);
    EXPECT_EQ(dashboard_share_url(config, std::nullopt, lan), c.share);
    // The probe must run exactly once when the share link holds the LAN address, and never
    // otherwise.
    EXPECT_EQ(probes, c.share.find(kLan) != std::string::npos ? 1 : 0) << "probed only when needed";
  }
}

// Letters, digits and "-_.~" stay as they are. Every other byte becomes %XX with upper-case hex,
// and each UTF-8 byte is escaped on its own, so the two-character token gives six escapes.
TEST(DashboardLinks, TheTokenIsOneQueryComponent) {
  struct Case {
    std::string token;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"a+b", "a%2Bb"},
      {"a&b=c#d", "a%26b%3Dc%23d"},
      {"sp ace/%?", "sp%20ace%2F%25%3F"},
      {"令牌", "%E4%BB%A4%E7%89%8C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(dashboard_local_url(json::object(), c.token), "http://127.0.0.1:18789?token=" + c.query);
  }
}

TEST(DashboardLinks, LoggedLinksStopBeforeTheTokenAndAtFiftyCharacters) {
  EXPECT_EQ(loggable_link("http://127.0.0.1:18789?token=secret"), "http://127.0.0.1:18789");
  const std::string long_host = "http://" + std::string(30, 'h') + "终端主机名字很长很长很长.local:18789";
  const std::string logged = loggable_link(long_host);
  EXPECT_EQ(logged, "http://" + std::string(30, 'h') + "终端主机名字很长很长很长.");
}

// The probe's answer must parse as IPv4, and it may be a loopback address only when it is exactly
// 127.0.0.1.
TEST(DashboardLinks, TheLanProbeGivesAnIpv4Address) {
  const std::string address = detect_lan_ipv4();
  in_addr parsed{};
  ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_TRUE(address == "127.0.0.1" || address.rfind("127.", 0) != 0) << address;
}

// Store fixture with a helper that writes the configuration file in the temporary home.
class DashboardLinkCommands : public store_testing::StoreTest {
 protected:
  void write_config(const std::string& text) { write_file(config_path(), text); }
};

// The token comes from the configuration, with blanks trimmed. When that is missing or blank, it
// comes from an `export` line in the env file. Only when the trimmed auth mode is "token" is it
// added to the link.
TEST_F(DashboardLinkCommands, TokenFromTheConfigurationOrTheEnvFile) {
  struct Case {
    const char* name;
    const char* config;
    const char* env_file;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"configured token", R"({"gateway":{"auth":{"mode":"token","token":" tok-1 "}}})", nullptr,
       "http://127.0.0.1:18789?token=tok-1"},
      {"token mode with blanks", R"({"gateway":{"auth":{"mode":" token ","token":"tok-2"}}})", nullptr,
       "http://127.0.0.1:18789?token=tok-2"},
      {"token from the env file", R"({"gateway":{"auth":{"mode":"token"}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"env+tok\"\n", "http://127.0.0.1:18789?token=env%2Btok"},
      {"blank token falls back to the env file", R"({"gateway":{"auth":{"mode":"token","token":"  "}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"env-tok\"\n", "http://127.0.0.1:18789?token=env-tok"},
      {"password mode has no query", R"({"gateway":{"auth":{"mode":"password","token":"tok-3"}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"env-tok\"\n", "http://127.0.0.1:18789"},
      {"no mode has no query", R"({"gateway":{"auth":{"token":"tok-4"}}})", nullptr,
       "http://127.0.0.1:18789"},
      {"token mode without any token", R"({"gateway":{"auth":{"mode":"token"}}})", nullptr,
       "http://127.0.0.1:18789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.config);
    // Removed on every pass, so one case's env file cannot supply the token for the next.
    std::filesystem::remove(state_dir() / "env");
    if (c.env_file) {
      write_file(state_dir() / "env", c.env_file);
    }
    auto local = get_dashboard_url();
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(*local, c.local);
    // The loopback case of the shareable link needs no LAN address.
    auto share = get_dashboard_share_url();
    ASSERT_TRUE(share) << share.error();
    EXPECT_EQ(*share, c.local);
  }
}

// Both commands report the configuration's parse error. The share command's failure, read through
// `call_command`, is the same text as the local one's.
TEST_F(DashboardLinkCommands, ABrokenConfigurationIsTheFailure) {
  write_config("{ not json");
  auto local = get_dashboard_url();
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().rfind("解析配置文件失败: ", 0), 0u) << local.error();
  auto share = store_testing::call_command("get_dashboard_share_url", json::object());
  EXPECT_FALSE(share.ok);
  EXPECT_EQ(json::parse(share.json_text).get<std::string>(), local.error());
}

// The token contains '+', '&' and '#', so its raw and percent-encoded forms differ and both can be
// searched for in the captured log.
TEST_F(DashboardLinkCommands, NoLogLineHoldsAnyPartOfTheToken) {
  const std::string token = "Zq8xK2mP9vLw4RtY+&#";
  write_config(R"({"gateway":{"bind":"custom","customBindHost":"127.0.0.1","auth":{"mode":"token","token":")" +
               token + R"("}}})");
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  auto logger = logs::get(logs::kConfig);
  // The extra sink is removed and the level restored right after the two calls, before any
  // assertion, so a failing check cannot leave the logger changed.
  logger->sinks().push_back(sink);
  const auto level = logger->level();
  logger->set_level(spdlog::level::trace);
  auto local = store_testing::call_command("get_dashboard_url", json::object());
  auto share = store_testing::call_command("get_dashboard_share_url", json::object());
  logger->sinks().pop_back();
  logger->set_level(level);

  ASSERT_TRUE(local.ok && share.ok);
  EXPECT_EQ(json::parse(local.json_text), "http://127.0.0.1:18789?token=Zq8xK2mP9vLw4RtY%2B%26%23");
  const std::string log = captured.str();
  // The logged links end in "..." where the query was cut.
  EXPECT_NE(log.find("[Dashboard URL] ✓ URL: http://127.0.0.1:18789..."), std::string::npos) << log;
  EXPECT_NE(log.find("[Dashboard URL] ✓ Share URL: http://127.0.0.1:18789..."), std::string::npos) << log;
  const std::string encoded = "Zq8xK2mP9vLw4RtY%2B%26%23";
  for (const std::string& secret : {token, encoded}) {
    // Every 8-character window of both forms must be absent from the log. The 19-character token
    // gives 12 windows, and the 25-character encoded form gives 18.
    for (std::size_t i = 0; i + 8 <= secret.size(); ++i) {
      EXPECT_EQ(log.find(secret.substr(i, 8)), std::string::npos) << secret.substr(i, 8);
    }
  }
}

}  // namespace
