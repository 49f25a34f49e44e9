// The service commands against the real OpenClaw gateway.

#include <signal.h>

#include <iostream>

#include "config/save_pipeline.h"
#include "gateway/owner_record.h"
#include "gateway/peer_gateway_fixture.h"
#include "gateway/probes.h"
#include "gateway/service_ops.h"
#include "gateway/start_stop.h"
#include "logs/operation_log.h"
#include "runner/node_probe.h"
#include "runner/runner_fixture.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "support/load_limit.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

class StartPeerTest : public gateway_testing::PeerGatewayTest {
 protected:
  void write_config(json gateway_member) {
    json config = base_config();
    gateway_member["port"] = m_port;
    config["gateway"] = std::move(gateway_member);
    write_file(config_path(), config.dump(2));
  }

  // Runs a background command to its end; the manager.log lines it added.
  std::string run_in_background(const std::string& command) {
    const std::size_t before = read_file(logs::manager_log_path()).size();
    const auto answer = call_command(command, json::object());
    EXPECT_EQ(answer.json_text, "\"服务正在后台继续启动，我会继续等待它就绪。\"");
    while (gateway::background_service_busy()) {
      std::this_thread::sleep_for(50ms);
    }
    return read_file(logs::manager_log_path()).substr(before);
  }
};

TEST_F(StartPeerTest, StartStatusSecondStartStopRestartAndVersion) {
  write_config({{"mode", "local"}, {"bind", "loopback"}, {"auth", {{"mode", "token"}, {"token", "start-peer-token-0123456789"}}}});

  std::string log = run_in_background("start_service");
  const auto listener = gateway::first_port_listener(m_port);
  ASSERT_TRUE(listener) << log << gateway_logs();
  EXPECT_NE(log.find("[服务] 后台启动完成: 服务已启动"), std::string::npos) << log;

  const json status = json::parse(call_command("get_service_status", json::object()).json_text);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["pid"], *listener);
  // A start that met the open port before lsof saw the listener wrote no pid; the status
  // query has filled it in since.
  const auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, *listener) << "the owner record names the listener";

  log = run_in_background("start_service");
  EXPECT_NE(log.find("[服务] 后台启动失败: 服务已在运行中"), std::string::npos) << log;
  EXPECT_EQ(log.find("使用后台 gateway 进程启动"), std::string::npos) << "nothing was spawned";
  EXPECT_EQ(gateway::first_port_listener(m_port), listener);

  const std::size_t before_stop = read_file(logs::manager_log_path()).size();
  const auto stopped = call_command("stop_service", json::object());
  ASSERT_TRUE(stopped.ok) << stopped.json_text;
  EXPECT_EQ(stopped.json_text, "\"服务已停止\"");
  EXPECT_TRUE(gateway::list_port_listeners(m_port).empty());
  EXPECT_FALSE(gateway::is_port_reachable(m_port));
  // What the peer answers to `gateway stop` for a gateway run as a plain child.
  std::cout << "stop log:\n" << read_file(logs::manager_log_path()).substr(before_stop);

  log = run_in_background("restart_service");
  EXPECT_NE(log.find("[服务] 后台重启完成: 服务已启动"), std::string::npos) << log << gateway_logs();
  EXPECT_TRUE(gateway::first_port_listener(m_port));

  const json version = json::parse(call_command("get_openclaw_version", json::object()).json_text);
  ASSERT_TRUE(version.is_string());
  EXPECT_NE(version.get<std::string>().find("2026.5.7"), std::string::npos) << version;
}

// A gateway left to make its own token rewrites openclaw.json at its start and then fails the
// in-process restart that a later change needs; the start's token keeps it answering.
TEST_F(StartPeerTest, GatewayStartedWithoutATokenSurvivesARestartingChange) {
  write_config({{"mode", "local"}});
  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error() << gateway_logs();
  const json saved = json::parse(read_file(config_path()));
  EXPECT_EQ(saved["gateway"]["auth"]["mode"], "token");
  EXPECT_TRUE(saved["gateway"]["auth"]["token"].is_string());

  // Saves may be refused while the gateway writes the file itself: it is done once it watches
  // the file it wrote.
  ASSERT_TRUE(testing_support::wait_file_watched(config_path())) << gateway_logs();
  {
    store::ConfigWriteLock lock;
    auto document = store::read_openclaw_config();
    ASSERT_TRUE(document) << document.error();
    (*document)["gateway"]["bind"] = "loopback";
    ASSERT_TRUE(config::save_openclaw_config(*document));
  }
  // The gateway notices the change within about 2 s and restarts in its own process; ready
  // again, it answers.
  EXPECT_TRUE(testing_support::wait_restart_done([this] { return gateway_logs(); })) << gateway_logs();
  bool answers = false;
  for (const testing_support::LoadLimit limit(20000); !answers && !limit.passed();) {
    answers = gateway::probe_gateway_http(m_port, "/health");
    if (!answers) {
      std::this_thread::sleep_for(500ms);
    }
  }
  EXPECT_TRUE(answers) << gateway_logs();
  EXPECT_EQ(gateway_logs().find("config changed since last load"), std::string::npos) << gateway_logs();
}

TEST_F(StartPeerTest, HeadlessLoginStartStartsAStoppedGatewayThenKeepsIt) {
  write_config({{"mode", "local"}, {"bind", "loopback"}, {"auth", {{"mode", "token"}, {"token", "headless-token-0123456789"}}}});
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    env.emplace_back(*e);
  }
  auto run_headless = [&] {
    testing_support::ChildProcess app;
    EXPECT_TRUE(app.start({VEXLAN_BINARY, "--vexlan-autostart-service"}, env, m_root / "headless.log"));
    return app.wait_exit(60000);
  };

  EXPECT_EQ(run_headless(), 0) << read_file(m_root / "headless.log");
  const auto listener = gateway::first_port_listener(m_port);
  ASSERT_TRUE(listener) << read_file(m_root / "headless.log") << gateway_logs();
  std::string log = read_file(logs::manager_log_path());
  EXPECT_NE(log.find("[服务] 开机自启动触发，准备启动 OpenClaw 服务"), std::string::npos) << log;
  EXPECT_NE(log.find("[服务] 开机自启动完成: 服务已启动"), std::string::npos) << log;

  const std::size_t before = log.size();
  EXPECT_EQ(run_headless(), 0) << read_file(m_root / "headless.log");
  log = read_file(logs::manager_log_path()).substr(before);
  EXPECT_NE(log.find("[服务] 开机自启动完成: 服务已在运行中"), std::string::npos) << log;
  EXPECT_EQ(log.find("使用后台 gateway 进程启动"), std::string::npos) << "nothing was spawned";
  EXPECT_EQ(gateway::first_port_listener(m_port), listener);
}

// An `openclaw` installed for an old Node.js, with that Node.js the nvm default: first on the
// child's PATH, and no managed runtime.
class OldNodeStartTest : public StartPeerTest {
 protected:
  void SetUp() override {
    StartPeerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto text = runner::node_version_text("/usr/bin/node");
    const auto version = text ? runner::parse_node_version(*text) : std::nullopt;
    if (!version || *version >= runner::NodeVersion{22, 12, 0}) {
      GTEST_SKIP() << "no Node.js older than 22.12 at /usr/bin/node";
    }
    m_old_version = *text;
    m_bin = m_home / ".nvm" / "versions" / "node" / m_old_version / "bin";
    fs::create_directories(m_bin);
    fs::create_symlink("/usr/bin/node", m_bin / "node");
    write_file(m_home / ".nvm" / "alias" / "default", m_old_version);
    fs::remove(m_home / ".npm-global" / "bin" / "openclaw");
    write_config({{"mode", "local"}, {"bind", "loopback"}, {"auth", {{"mode", "token"}, {"token", "old-node-token-0123456789"}}}});
  }

  std::string m_old_version;
  fs::path m_bin;
};

TEST_F(OldNodeStartTest, TheStartRefusesBeforeSpawningAndNamesBothVersions) {
  // As npm links it: the package's entry, run through `env node`.
  fs::create_symlink(m_peer->openclaw_pkg / "openclaw.mjs", m_bin / "openclaw");
  const std::string log = run_in_background("start_service");
  // The range is the one the package's engines.node declares.
  const std::string want = "[服务] 后台启动失败: 启动服务失败: OpenClaw 2026.5.7 需要 Node.js >=22.14.0，当前使用的是 " +
                           (m_bin / "node").string() + " 的 Node.js " + m_old_version +
                           "，请在“环境与依赖”中点击“一键处理”安装内置 Node.js Runtime";
  EXPECT_NE(log.find(want), std::string::npos) << log;
  EXPECT_EQ(read_file(state_dir() / "logs" / "gateway.err.log"), "") << "nothing was started";
}

TEST_F(OldNodeStartTest, AGatewayEndedByItsNodeCheckEndsTheStartAtOnceWithItsWords) {
  // A wrapper the check cannot see through: OpenClaw itself refuses the old Node.js.
  write_file(m_bin / "openclaw", "#!/bin/sh\nexec node '" + (m_peer->openclaw_pkg / "openclaw.mjs").string() + "' \"$@\"\n");
  fs::permissions(m_bin / "openclaw", fs::perms::owner_all);
  const std::string log = run_in_background("start_service");
  const std::string want = "[服务] 后台启动失败: 启动服务失败: gateway 进程在启动中退出，gateway.err.log: openclaw: Node.js v22.12+ "
                           "is required (current: " + m_old_version + ").";
  EXPECT_NE(log.find(want), std::string::npos) << log << gateway_logs();
  EXPECT_EQ(log.find("服务启动超时"), std::string::npos) << "ended before the poll ran out";
}

}  // namespace
