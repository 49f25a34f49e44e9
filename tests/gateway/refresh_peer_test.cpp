// The refresh after a save against the real OpenClaw gateway started by the manager: a new
// default provider reaches the running gateway's agent turns, by its own file watcher and,
// with that watcher's reloads switched off, by the restart the manager asks for.

#include <iostream>

#include "gateway/peer_gateway_fixture.h"
#include "gateway/refresh.h"
#include "logs/operation_log.h"
#include "runner/runner.h"
#include "support/model_stub.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

class RefreshPeerTest : public gateway_testing::PeerGatewayTest {
 protected:
  void TearDown() override {
    gateway::wait_gateway_refresh_idle();
    PeerGatewayTest::TearDown();
  }

  /// Starts the gateway through the manager on a fresh configuration with token authentication
  /// (and `reload` as its gateway.reload when given), and waits until its file watcher is armed.
  void start_gateway(const json& reload = nullptr) {
    json config = base_config();
    config["gateway"] = {{"port", m_port}, {"mode", "local"}, {"bind", "loopback"},
                         {"auth", {{"mode", "token"}, {"token", "refresh-peer-token-0123456789abcdef"}}}};
    if (!reload.is_null()) {
      config["gateway"]["reload"] = reload;
    }
    write_file(config_path(), config.dump(2));
    const auto started = gateway::start_gateway_service();
    ASSERT_TRUE(started) << started.error() << gateway_logs();
    // Its file watcher is armed a moment after it says ready.
    ASSERT_TRUE(testing_support::wait_file_watched(config_path())) << gateway_logs();
  }

  /// Stops the gateway through the manager; prints how long it took.
  void stop_gateway() {
    const auto started = Clock::now();
    const auto stopped = gateway::stop_gateway_service();
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, "服务已停止");
    std::cout << "stop took " << seconds_since(started) << " s\n";
    EXPECT_EQ(read_file(logs::manager_log_path()).find("openclaw gateway stop"), std::string::npos);
  }

  static double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  /// Saves the provider "fresh" with `key` and makes its model the default, as the models page
  /// does; prints how long each command took to answer.
  void save_default_provider(const testing_support::ModelStub& stub, const std::string& key) {
    auto started = Clock::now();
    const auto saved = call_command("save_provider", {{"providerName", "fresh"},
                                                      {"baseUrl", stub.base_url()},
                                                      {"apiKey", key},
                                                      {"apiType", "openai-completions"},
                                                      {"models", json::array({{{"id", "m1"}, {"name", "M1"}}})}});
    ASSERT_TRUE(saved.ok) << saved.json_text;
    std::cout << "save_provider answered in " << seconds_since(started) << " s\n";
    started = Clock::now();
    const auto primary = call_command("set_primary_model", {{"modelId", "fresh/m1"}});
    ASSERT_TRUE(primary.ok) << primary.json_text;
    std::cout << "set_primary_model answered in " << seconds_since(started) << " s\n";
  }

  /// One agent turn through the running gateway; the authorization the stub saw last.
  std::string agent_turn_authorization(const testing_support::ModelStub& stub) {
    const auto out = runner::run_openclaw_with_timeout({"agent", "--agent", "main", "-m", "hi", "--json"}, 150);
    EXPECT_TRUE(out) << out.error();
    const auto requests = stub.requests();
    return requests.empty() ? std::string() : requests.back().headers.at("authorization");
  }
};

TEST_F(RefreshPeerTest, NewDefaultProviderIsHotAppliedByTheRunningGateway) {
  testing_support::ModelStub stub("pong");
  ASSERT_TRUE(stub.ok());
  start_gateway();
  const auto pid = gateway::first_port_listener(m_port);
  ASSERT_TRUE(pid);

  const std::size_t before = read_file(logs::manager_log_path()).size();
  const auto saved_at = Clock::now();
  save_default_provider(stub, "sk-fresh-key");
  gateway::wait_gateway_refresh_idle();
  const std::string log = read_file(logs::manager_log_path()).substr(before);
  std::cout << "refresh log:\n" << log;
  EXPECT_NE(log.find("[服务] Gateway 已热加载新配置"), std::string::npos) << log << gateway_logs();
  EXPECT_EQ(log.find("openclaw gateway restart"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIGUSR1"), std::string::npos) << log;
  EXPECT_EQ(agent_turn_authorization(stub), "Bearer sk-fresh-key") << gateway_logs();
  std::cout << "the agent turn reached the stub " << seconds_since(saved_at) << " s after the save\n";
  EXPECT_EQ(gateway::first_port_listener(m_port), pid) << "hot-applied, no restart";
  stop_gateway();
}

TEST_F(RefreshPeerTest, AChangeTheGatewayDoesNotApplyItselfIsAppliedByARestart) {
  // Its reloads switched off, the gateway only notes the change and is sent SIGUSR1. In a
  // container OpenClaw restarts in-process on the configuration it already holds, so the manager
  // stops and starts it; elsewhere it respawns and reads the file.
  testing_support::ModelStub stub("pong");
  ASSERT_TRUE(stub.ok());
  start_gateway({{"mode", "off"}});

  const std::size_t before = read_file(logs::manager_log_path()).size();
  const auto saved_at = Clock::now();
  save_default_provider(stub, "sk-second-key");
  gateway::wait_gateway_refresh_idle();
  const std::string log = read_file(logs::manager_log_path()).substr(before);
  std::cout << "refresh log with reloads off:\n" << log;
  EXPECT_NE(log.find("发送 SIGUSR1 请其重启"), std::string::npos) << log << gateway_logs();
  const bool respawned = log.find("[服务] Gateway 已按 SIGUSR1 重启并读取新配置") != std::string::npos;
  const bool restarted = log.find("在进程内重启，沿用已加载的配置") != std::string::npos &&
                         log.find("[服务] 已通过本地停止并重新启动刷新 Gateway 配置") != std::string::npos;
  EXPECT_TRUE(respawned || restarted) << log << gateway_logs();
  EXPECT_EQ(agent_turn_authorization(stub), "Bearer sk-second-key") << gateway_logs();
  std::cout << "the agent turn reached the stub " << seconds_since(saved_at) << " s after the save\n";
  stop_gateway();
}

}  // namespace
