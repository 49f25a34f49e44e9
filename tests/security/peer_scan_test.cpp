// The scan and its fixes on configurations the real OpenClaw wrote, and the fixed file read
// back by OpenClaw.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner/process.h"
#include "security/fix.h"
#include "security/security_fixture.h"
#include "store/store_fixture.h"
#include "support/peer.h"

namespace {

using namespace security_testing;
using nlohmann::json;
using Ids = std::vector<std::string>;

// Only loopback and a private address, so public_ip never appears in these scans.
constexpr const char* kPrivateListing = "127.0.0.1\n192.168.1.20\n";

class PeerScanTest : public SecurityTest {
 protected:
  // After a skip from the base fixture or a missing peer, nothing else is set. The variables below
  // are set for the whole process before any peer run.
  void SetUp() override {
    // Before the fixture moves HOME: the peer's default folder is found through it.
    m_peer = testing_support::find_peer();
    SecurityTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!m_peer) {
      GTEST_SKIP() << "the OpenClaw peer is not installed";
    }
    for (const auto& [name, value] :
         {std::pair{"CI", "true"}, {"OPENCLAW_NO_AUTO_UPDATE", "1"}, {"DO_NOT_TRACK", "1"},
          {"OPENCLAW_DISABLE_BONJOUR", "1"}}) {
      ::setenv(name, value, 1);
    }
  }

  /// A fresh state folder holding the test configuration, then `sets` written by OpenClaw.
  void use_fresh_state(const std::string& name, const json& sets) {
    // Both variables point the peer and the scan at this folder. The starting file turns mDNS
    // discovery and the update check off, then one batch set applies sets, and the peer must
    // report Updated.
    const fs::path state = m_root / name;
    ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", (state / "openclaw.json").c_str(), 1);
    write_file(state / "openclaw.json",
               R"({"discovery":{"mdns":{"mode":"off"}},"update":{"checkOnStart":false}})");
    const std::string out = peer({"config", "set", "--batch-json", sets.dump()});
    ASSERT_NE(out.find("Updated"), std::string::npos) << out;
  }

  /// Runs the peer's command line; its standard output, or the failure with its error text.
  std::string peer(const std::vector<std::string>& args, bool expect_success = true) {
    // PATH is limited to the peer's node folder and the system bin folders, with a 120-second
    // limit. A failed start records a failure and returns empty text. Otherwise the exit status is
    // checked against expect_success and stdout and stderr come back joined.
    runner::PreparedCommand command{m_peer->openclaw_bin.string(), args,
                                    {{"PATH", m_peer->node_bin.string() + ":/usr/bin:/bin"}}, m_root};
    const auto outcome = runner::run_process(command, {.limit = std::chrono::seconds(120)});
    EXPECT_TRUE(outcome) << outcome.error();
    if (!outcome) {
      return {};
    }
    EXPECT_EQ(outcome->status.success(), expect_success) << outcome->out << outcome->err;
    return outcome->out + outcome->err;
  }

  /// Installs the peer as the managed runtime, which the scan's search finds first.
  void install_peer_runtime() { testing_support::build_managed_layout(*m_peer, m_home); }

  // Both read the variables use_fresh_state sets, so they are valid only after it has run.
  fs::path config_file() const { return std::getenv("OPENCLAW_CONFIG_PATH"); }
  fs::path env_file() const { return fs::path(std::getenv("OPENCLAW_STATE_DIR")) / "env"; }

  // Empty when no peer is found; SetUp then skips, so test bodies may dereference it.
  std::optional<testing_support::Peer> m_peer;
};

// Each scenario in a fresh state folder; OpenClaw is off the search path, so the skills check
// reports itself unfinished and only the configuration decides the rest.
TEST_F(PeerScanTest, BindingsAndTokensWrittenByOpenClaw) {
  struct Case {
    const char* name;
    json sets;
    Ids want;
  };
  const std::string token = kToken48;
  const json with_token = {{{"path", "gateway.auth.mode"}, {"value", "token"}},
                           {{"path", "gateway.auth.token"}, {"value", token}}};
  // Prepends the token-mode settings, so among the cases only password mode lacks a valid token.
  const auto plus = [&](json more) {
    json all = with_token;
    for (auto& item : more) {
      all.push_back(item);
    }
    return all;
  };
  const std::vector<Case> cases = {
      {"bind lan", plus({{{"path", "gateway.bind"}, {"value", "lan"}}}), {"port_bind_all", "no_https"}},
      {"custom 192.168.1.5",
       plus({{{"path", "gateway.bind"}, {"value", "custom"}},
             {{"path", "gateway.customBindHost"}, {"value", "192.168.1.5"}}}),
       {"port_bind_all", "no_https"}},
      {"custom 127.0.0.1",
       plus({{{"path", "gateway.bind"}, {"value", "custom"}},
             {{"path", "gateway.customBindHost"}, {"value", "127.0.0.1"}}}),
       {"no_https"}},
      {"password mode",
       json{{{"path", "gateway.auth.mode"}, {"value", "password"}}, {{"path", "gateway.bind"}, {"value", "loopback"}}},
       {"no_gateway_token", "no_https"}},
      {"token mode on loopback", plus({{{"path", "gateway.bind"}, {"value", "loopback"}}}), {"no_https"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_fresh_state("state-" + std::to_string(n++), c.sets);
    Ids want = c.want;
    // Every want ends with no_https and has no env finding, so the unfinished skills id goes
    // second to last.
    want.insert(want.end() - 1, "skills_check_incomplete");
    EXPECT_EQ(ids_of(scan_with(kPrivateListing)), want);
  }
}

// The peer writes a lan bind, password mode and port 19123. The env file is then opened to others,
// and the peer becomes the managed runtime so the skills check gets a real list.
TEST_F(PeerScanTest, ScanAndFixAPeerConfiguration) {
  use_fresh_state("state", json{{{"path", "gateway.bind"}, {"value", "lan"}},
                                {{"path", "gateway.auth.mode"}, {"value", "password"}},
                                {{"path", "gateway.port"}, {"value", 19123}}});
  write_file(env_file(), "export OPENAI_API_KEY=\"sk-test\"\n");
  ASSERT_EQ(::chmod(env_file().c_str(), 0644), 0);
  install_peer_runtime();

  // The word rule applied to OpenClaw's own list.
  const json listed = json::parse(peer({"skills", "list", "--json"}), nullptr, false);
  Ids want_skills;
  if (listed.is_object() && listed.contains("skills")) {
    for (const json& skill : listed["skills"]) {
      std::string text = skill.value("name", "unknown") + " " + skill.value("description", "");
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
      for (const char* word : {"shell", "exec", "sudo", "admin", "root", "system", "eval", "rm", "delete"}) {
        if (text.find(word) != std::string::npos) {
          std::string id = skill.value("name", "unknown");
          std::replace_if(id.begin(), id.end(), [](char c) { return c == '/' || c == '@' || c == ' '; }, '_');
          want_skills.push_back("skill_risk_" + id);
          break;
        }
      }
    }
  }
  // The comparison only means something if the peer reports at least one flagged skill.
  ASSERT_FALSE(want_skills.empty()) << listed.dump().substr(0, 400);

  const auto issues = scan_with(kPrivateListing);
  // Scan order is exposure, token, skills, env file, then no_https. The first description must
  // carry the configured port after 0.0.0.0.
  Ids want = {"port_bind_all", "no_gateway_token"};
  want.insert(want.end(), want_skills.begin(), want_skills.end());
  want.insert(want.end(), {"env_file_perms", "no_https"});
  EXPECT_EQ(ids_of(issues), want);
  EXPECT_NE(issues.front().description.find("0.0.0.0:19123"), std::string::npos);

  const json before = json::parse(read_file(config_file()));
  // port_bind_all cannot be fixed, so the result is partial and the manual text uses 19123.
  const auto result = security::fix_security_issues({"no_gateway_token", "env_file_perms", "port_bind_all"});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "已修复 2 个问题，1 个需手动处理");
  EXPECT_EQ(result.fixed_ids, (Ids{"no_gateway_token", "env_file_perms"}));
  EXPECT_EQ(result.failed_ids, Ids{"port_bind_all"});
  EXPECT_EQ(result.manual_instructions, security::manual_security_instructions(19123));
  EXPECT_NE(result.manual_instructions->find("限制 19123 端口"), std::string::npos);
  EXPECT_EQ(store_testing::file_mode(env_file()), 0600u);

  // Dropping the token and setting mode in the before copy proves the fix changed nothing else in
  // the peer-written file.
  json after = json::parse(read_file(config_file()));
  const std::string new_token = after["gateway"]["auth"].value("token", "");
  EXPECT_TRUE(std::regex_match(new_token, std::regex("[0-9a-f]{48}"))) << new_token;
  EXPECT_EQ(after["gateway"]["auth"]["mode"], "token");
  after["gateway"]["auth"].erase("token");
  json want_after = before;
  want_after["gateway"]["auth"]["mode"] = "token";
  EXPECT_EQ(after, want_after);

  // The peer itself must accept the rewritten file and read token mode back.
  EXPECT_NE(peer({"config", "validate"}).find("Config valid"), std::string::npos);
  const std::string mode = peer({"config", "get", "gateway.auth.mode"});
  EXPECT_NE(mode.find("token"), std::string::npos) << mode;

  // Rescanned, the repaired findings are gone.
  const Ids rescanned = ids_of(scan_with(kPrivateListing));
  EXPECT_EQ(std::count(rescanned.begin(), rescanned.end(), "no_gateway_token"), 0);
  EXPECT_EQ(std::count(rescanned.begin(), rescanned.end(), "env_file_perms"), 0);
}

}  // namespace
