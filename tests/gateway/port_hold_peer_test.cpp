// The gateway's port while the real OpenClaw command line boots before it connects (`cron list`,
// `doctor`, `health`): another user's program that takes the port at the spawn gets nothing, and
// a start, stop or restart of ours waits for the command.

#include <gtest/gtest.h>

#include <future>

#include "cron/runner.h"
#include "gateway/peer_gateway_fixture.h"
#include "gateway/start_stop.h"
#include "logs/operation_log.h"
#include "support/other_user_listener.h"

namespace {

using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

constexpr char kToken[] = "port-hold-token-0123456789";

class PortHoldPeerTest : public gateway_testing::PeerGatewayTest {
 protected:
  void SetUp() override {
    PeerGatewayTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    cron::set_cli_limit_floor_for_tests(120);
    write_config();
  }

  void TearDown() override {
    cron::set_cli_limit_floor_for_tests(std::nullopt);
    PeerGatewayTest::TearDown();
  }

  void write_config() {
    json config = base_config();
    config["gateway"] = {{"mode", "local"},
                         {"port", m_port},
                         {"bind", "loopback"},
                         {"auth", {{"mode", "token"}, {"token", kToken}}}};
    write_file(config_path(), config.dump(2));
  }

  // `openclaw cron list` answered as with nothing on the port: it aimed at the port and failed.
  bool listed_as_with_nothing(const Answer& answer) const {
    const std::string text = answer.ok ? std::string() : json::parse(answer.json_text).get<std::string>();
    return text.find("gateway closed") != std::string::npos &&
           text.find("Gateway target: ws://127.0.0.1:" + std::to_string(m_port)) != std::string::npos;
  }

  // The other user's program received nothing: no request, no token.
  static void expect_nothing_sent(const testing_support::OtherUserListener& stranger) {
    const std::string sent = stranger.record();
    EXPECT_EQ(sent.find(kToken), std::string::npos) << sent;
    EXPECT_EQ(sent.find("REQUEST"), std::string::npos) << "nothing connected to it:\n" << sent;
  }
};

// The command line boots for seconds before it connects: another user's program that watches for
// its spawn and takes 127.0.0.1 of the port then finds it held, and the command answers as with
// nothing there.
TEST_F(PortHoldPeerTest, AnotherUsersProgramTakingThePortAtTheSpawnGetsNothing) {
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  struct Case {
    const char* name;
    const char* command;
    json args;
    std::vector<std::string> words;  // in the spawned command line's arguments
    std::function<bool(const Answer&)> as_with_nothing;
  };
  const std::string target = "Gateway target: ws://127.0.0.1:" + std::to_string(m_port);
  const Case cases[] = {
      {"cron list", "list_cron_jobs", json::object(), {"cron", "list"},
       [this](const Answer& answer) { return listed_as_with_nothing(answer); }},
      {"doctor", "run_doctor", json::object(), {"doctor"},
       [&target](const Answer& answer) {
         const json checks = json::parse(answer.json_text);
         const std::string message = checks.size() == 5 ? checks.back().value("message", "") : "";
         return message.find("Gateway not running.") != std::string::npos &&
                message.find(target) != std::string::npos;
       }},
      // `openclaw health` is asked only for 18789, of the configured port.
      {"health", "check_port_in_use", {{"port", 18789}}, {"health"},
       [](const Answer& answer) { return answer.ok && answer.json_text == "false"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::OtherUserListener stranger;
    ASSERT_TRUE(stranger.start_on_spawn(m_port, c.words)) << stranger.log();
    const Answer answer = call_command(c.command, c.args);
    EXPECT_EQ(stranger.wait_attempt(), "NOT TAKEN EADDRINUSE") << stranger.log();
    EXPECT_TRUE(c.as_with_nothing(answer)) << answer.json_text;
    expect_nothing_sent(stranger);
  }
}

// Commands at once share the one socket that holds the port (a second bind would fail).
TEST_F(PortHoldPeerTest, CommandsAtOnceShareTheHold) {
  std::vector<std::future<Answer>> lists;
  for (int i = 0; i < 2; ++i) {
    lists.push_back(std::async(std::launch::async, [] { return call_command("list_cron_jobs", json::object()); }));
  }
  for (auto& list : lists) {
    const Answer answer = list.get();
    EXPECT_TRUE(listed_as_with_nothing(answer)) << answer.json_text;
  }
}

// A start, stop or restart of ours while such a command runs waits for it, then acts: the
// command meets the gateway that was there at its spawn, or nothing, and another user's program
// watching for the spawn never gets the port.
TEST_F(PortHoldPeerTest, StartStopAndRestartWaitForTheCommand) {
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  struct Case {
    const char* name;
    bool running;  // our gateway, before the command
    Result<std::string> (*change)();
    std::string outcome;  // what the change answers, up to the pid
  };
  const Case cases[] = {
      {"start while the command holds the port", false, gateway::start_gateway_service, "服务已启动，PID: "},
      {"stop while the command is connected", true, gateway::stop_gateway_service, "服务已停止"},
      {"restart while the command is connected", true, gateway::restart_gateway_service, "服务已启动，PID: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A port of its own: a closed connection's TIME_WAIT would keep the next hold off.
    m_port = static_cast<std::uint16_t>(testing_support::free_port());
    write_config();
    if (c.running) {
      const auto started = gateway::start_gateway_service();
      ASSERT_TRUE(started) << started.error() << gateway_logs();
    }
    testing_support::OtherUserListener stranger;
    ASSERT_TRUE(stranger.start_on_spawn(m_port, {"cron", "list"})) << stranger.log();
    auto listed = std::async(std::launch::async, [] { return call_command("list_cron_jobs", json::object()); });
    EXPECT_EQ(stranger.wait_attempt(), "NOT TAKEN EADDRINUSE") << stranger.log();
    const std::size_t log_before = read_file(logs::manager_log_path()).size();
    const auto changed = c.change();
    const Answer answer = listed.get();

    ASSERT_TRUE(changed) << changed.error() << gateway_logs();
    EXPECT_TRUE(changed->starts_with(c.outcome)) << *changed;
    EXPECT_NE(read_file(logs::manager_log_path()).find("等待正在连接 Gateway 的 OpenClaw 命令结束", log_before),
              std::string::npos);
    if (c.running) {
      EXPECT_TRUE(answer.ok) << "the gateway it connected to stayed: " << answer.json_text;
    } else {
      EXPECT_TRUE(listed_as_with_nothing(answer)) << answer.json_text;
    }
    expect_nothing_sent(stranger);
    (void)gateway::stop_gateway_service();
  }
}

}  // namespace
