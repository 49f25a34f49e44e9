// save_config against the real OpenClaw gateway: the refresh after the save, and the stopped
// gateway left alone.

#include <iostream>

#include "app/save_config.h"
#include "gateway/peer_gateway_fixture.h"
#include "gateway/refresh.h"
#include "logs/operation_log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

class SaveConfigPeerTest : public gateway_testing::PeerGatewayTest {
 protected:
  /// The view as the page has it, with `minutes` as the gateway's channel health interval (a
  /// setting the gateway applies while it runs) and `hidden` as the one hidden skill.
  json edited_view(int minutes, const std::string& hidden) const {
    json view = json::parse(call_command("get_config", json::object()).json_text);
    view["gateway"]["channelHealthCheckMinutes"] = minutes;
    view["meta"]["manager"]["skills"]["hiddenSkillIds"] = json::array({hidden});
    return view;
  }
};

TEST_F(SaveConfigPeerTest, SavedChangeRefreshesTheRunningGatewayAndLeavesAStoppedOneAlone) {
  json config = base_config();
  config["gateway"] = {{"port", m_port}, {"mode", "local"}, {"bind", "loopback"},
                       {"auth", {{"mode", "token"}, {"token", "save-config-peer-token-0123456789"}}}};
  write_file(config_path(), config.dump(2));
  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error() << gateway_logs();
  // Its file watcher is armed a moment after it says ready; a save before is applied by a restart.
  ASSERT_TRUE(testing_support::wait_file_watched(config_path())) << gateway_logs();

  const std::size_t before = read_file(logs::manager_log_path()).size();
  const auto answer = call_command("save_config", {{"config", edited_view(7, "first")}});
  ASSERT_TRUE(answer.ok) << answer.json_text << gateway_logs();
  EXPECT_EQ(answer.json_text, "\"配置已保存\"");
  EXPECT_EQ(json::parse(read_file(config_path()))["gateway"]["channelHealthCheckMinutes"], 7);
  EXPECT_EQ(json::parse(read_file(settings_path()))["skills"]["hiddenSkillIds"], json::array({"first"}));
  gateway::wait_gateway_refresh_idle();
  const std::string log = read_file(logs::manager_log_path()).substr(before);
  EXPECT_NE(log.find("[服务] 通用配置 已保存，正在刷新运行中的 Gateway 配置"), std::string::npos) << log;
  EXPECT_NE(log.find("[服务] Gateway 已热加载新配置"), std::string::npos) << log << gateway_logs();
  EXPECT_EQ(log.find("openclaw gateway restart"), std::string::npos) << log;
  std::cout << "refresh log:\n" << log;

  // The gateway's own file watcher applied the change, and it keeps answering.
  EXPECT_NE(gateway_logs().find("config change detected"), std::string::npos) << gateway_logs();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool answers = false;
  while (!answers && std::chrono::steady_clock::now() < deadline) {
    answers = gateway::probe_gateway_http(m_port, "/health");
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(answers) << gateway_logs();
  EXPECT_EQ(gateway_logs().find("config changed since last load"), std::string::npos) << gateway_logs();
  std::cout << "gateway log after the save:\n" << gateway_logs();

  ASSERT_TRUE(gateway::stop_gateway_service());
  const std::string stopped_log = read_file(logs::manager_log_path());
  const auto again = call_command("save_config", {{"config", edited_view(9, "second")}});
  ASSERT_TRUE(again.ok) << again.json_text;
  gateway::wait_gateway_refresh_idle();
  EXPECT_EQ(json::parse(read_file(config_path()))["gateway"]["channelHealthCheckMinutes"], 9);
  EXPECT_EQ(json::parse(read_file(settings_path()))["skills"]["hiddenSkillIds"], json::array({"second"}));
  EXPECT_EQ(read_file(logs::manager_log_path()), stopped_log) << "a stopped gateway gets only a console line";
}

}  // namespace
