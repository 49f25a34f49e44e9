// The channel records against the real OpenClaw: what its own command line writes, what its
// validator accepts, and a running gateway picking a saved channel up.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/channels_fixture.h"
#include "gateway/probes.h"
#include "runner/runner.h"
#include "support/load_limit.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

using namespace channels_testing;
using namespace std::chrono_literals;

// Fixed token handed to `openclaw channels add`; the tests look for it in the listed config and
// require that it never shows up in the gateway log.
constexpr char kBotToken[] = "123456:peer-test-token";

// Adds one helper that runs the real OpenClaw validator over the configuration the test has
// written.
class ChannelsPeerTest : public ChannelsPeerTestBase {
 protected:
  /// `openclaw config validate --json`: its output, or the failure text.
  static Result<std::string> validate() {
    // Stdin is the null device, so any read by the command sees end of input at once; the result
    // holds the validator's output on success and its failure text otherwise.
    return runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120,
                                             runner::Stdin::null_device);
  }
};

// The channel is written by OpenClaw's own command line, not by this program. The test then checks
// that the listing reads it, that a save in the page's shape moves it into the default account,
// and that OpenClaw still accepts the file.
TEST_F(ChannelsPeerTest, TelegramAddedByOpenClawListsAndSavesIntoTheDefaultAccount) {
  auto added = runner::run_openclaw_with_timeout(
      {"channels", "add", "--channel", "telegram", "--token", kBotToken}, 120,
      runner::Stdin::null_device);
  ASSERT_TRUE(added) << added.error();
  const json listed_config = listed("telegram")["config"];
  // Searches the dumped text rather than one key, so the token counts wherever OpenClaw chose to
  // put it.
  ASSERT_NE(listed_config.dump().find(kBotToken), std::string::npos) << listed_config.dump();

  // The page's shape of it: the card in the default account, nulls for the top-level keys.
  const Answer saved = save("telegram", {{"accounts",
                                          {{"default",
                                            {{"name", "默认账号"},
                                             {"enabled", true},
                                             {"botToken", kBotToken},
                                             {"dmPolicy", "pairing"},
                                             {"groupPolicy", "allowlist"}}}}},
                                         {"defaultAccount", "default"},
                                         {"botToken", nullptr},
                                         {"dmPolicy", nullptr},
                                         {"groupPolicy", nullptr}});
  ASSERT_TRUE(saved.ok) << saved.json_text;
  const json telegram = channels()["telegram"];
  EXPECT_EQ(telegram["accounts"]["default"]["botToken"], kBotToken) << telegram.dump();
  // The page sends null for the top-level keys. A saved null must remove the key, not store a
  // null, so `botToken` is absent afterwards.
  EXPECT_FALSE(telegram.contains("botToken")) << telegram.dump();
  auto valid = validate();
  EXPECT_TRUE(valid) << valid.error();
}

// Saves each of the nine channel types in turn, then clears one, and has the real validator judge
// the result.
TEST_F(ChannelsPeerTest, AllNineChannelsSavedAndOneClearedValidate) {
  const std::pair<std::string, json> sections[] = {
      {"telegram", {{"botToken", kBotToken}, {"dmPolicy", "pairing"}}},
      {"discord", {{"token", "discord-token"}}},
      {"slack", {{"mode", "socket"}, {"botToken", "xoxb-1"}, {"appToken", "xapp-1"}}},
      {"feishu", {{"appId", "cli_test"}, {"appSecret", "feishu-secret"}}},
      {"whatsapp", {{"dmPolicy", "pairing"}}},
      {"imessage", {{"cliPath", "/usr/local/bin/imsg"}}},
      {"openclaw-weixin", json::object()},
      {"dingtalk", {{"clientId", "ding-id"}, {"clientSecret", "ding-secret"}}},
      {"qqbot", {{"appId", "1024"}, {"clientSecret", "qq-secret"}}},
  };
  // SCOPED_TRACE names the channel, and the ASSERT stops at the first refused save.
  for (const auto& [id, section] : sections) {
    SCOPED_TRACE(id);
    const Answer saved = save(id, section);
    ASSERT_TRUE(saved.ok) << saved.json_text;
  }
  ASSERT_TRUE(clear("discord").ok);
  const json document = config();
  // Nine saved minus the cleared discord leaves 8, so clearing removed only its own key.
  EXPECT_EQ(document["channels"].size(), 8u);
  // Saving channels also sets `plugins.bundledDiscovery` to "compat", and clearing one leaves it
  // in place.
  EXPECT_EQ(document["plugins"]["bundledDiscovery"], "compat");
  auto valid = validate();
  EXPECT_TRUE(valid) << valid.error() << "\n" << document.dump(2);
}

TEST_F(ChannelsPeerTest, RunningGatewayRestartsItselfOnATelegramSave) {
  ::setenv("OPENCLAW_SKIP_CHANNELS", "1", 1);
  // The whole gateway object is replaced here. The fixture's write_config then adds `gateway.port`
  // set to m_port, so the gateway listens on the port the saves refresh.
  json document = base_config();
  document["gateway"] = {{"mode", "local"},
                         {"bind", "loopback"},
                         {"auth", {{"mode", "token"}, {"token", "channels-peer-token-0123456789"}}}};
  write_config(document);
  testing_support::ChildProcess gateway;
  // Every failure message below prints this log so the gateway's own account of events is visible.
  const fs::path log = m_root / "gateway.log";
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *m_peer, m_port, log)) << read_file(log);
  // Saves may be refused while the gateway writes the file itself: it is done once it watches
  // the file it wrote.
  ASSERT_TRUE(testing_support::wait_file_watched(config_path())) << read_file(log);
  // Only the log text written after this offset is searched for the restart, so startup lines
  // cannot satisfy the wait.
  const std::size_t before = read_file(log).size();
  const Answer saved = save("telegram", {{"botToken", kBotToken}});
  ASSERT_TRUE(saved.ok) << saved.json_text;

  // It restarts in its own process; ready again, it answers.
  EXPECT_TRUE(testing_support::wait_restart_done([&] { return read_file(log).substr(before); }))
      << read_file(log).substr(before);
  // Polls `/health` until it answers or the LoadLimit of 20000 has passed, sleeping 500ms after
  // each miss.
  bool answers = false;
  for (const testing_support::LoadLimit limit(20000); !answers && !limit.passed();) {
    answers = gateway::probe_gateway_http(static_cast<std::uint16_t>(m_port), "/health");
    if (!answers) {
      std::this_thread::sleep_for(500ms);
    }
  }
  EXPECT_TRUE(answers) << read_file(log);
  // The log must never report that the configuration changed since it was last loaded.
  EXPECT_EQ(read_file(log).find("config changed since last load"), std::string::npos);
  // The saved token must not be written to the gateway's log.
  EXPECT_EQ(read_file(log).find(kBotToken), std::string::npos);
}

}  // namespace
