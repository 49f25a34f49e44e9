// The gateway refresh after a configuration save, with the fake openclaw as the gateway and a
// clock the test moves.

#include "gateway/refresh.h"

#include <fmt/format.h>

#include "gateway/gateway_fixture.h"

namespace {

using namespace gateway_testing;

class RefreshTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    record_into_file();
    write_local_config();
    ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
    gateway::set_refresh_clock_for_tests([this] { return m_now; });
  }

  void TearDown() override {
    gateway::set_refresh_clock_for_tests(std::nullopt);
    gateway::set_refresh_restart_limit_for_tests(std::nullopt);
    GatewayTest::TearDown();
  }

  std::size_t runs_of(const std::vector<std::string>& args) const {
    std::size_t n = 0;
    const std::string text = read_file(m_record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("--end--\n", start)) != std::string::npos; start = end + 8) {
      const auto argv = runner_testing::parse_record(text.substr(start, end - start)).argv;
      n += std::vector<std::string>(argv.begin() + 1, argv.end()) == args ? 1 : 0;
    }
    return n;
  }
  std::size_t restarts() const { return runs_of({"gateway", "restart"}); }

  std::uint32_t start_gateway() {
    const auto started = gateway::start_gateway_service();
    EXPECT_TRUE(started) << started.error();
    const auto listener = gateway::first_port_listener(m_port);
    EXPECT_TRUE(listener);
    return listener.value_or(0);
  }

  std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point() + 1h;
};

TEST_F(RefreshTest, StoppedGatewayRunsNothingAndWritesNoOperationLog) {
  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置"));
  EXPECT_FALSE(fs::exists(m_record)) << "no openclaw ran";
  EXPECT_FALSE(fs::exists(gateway::manager_log_path()));
}

TEST_F(RefreshTest, RestartThenSkipWithinTheWindowThenRestartAgain) {
  start_gateway();
  script_answers(json::array({{{"args", {"gateway", "restart"}}, {"stdout", "  Restarted gateway\n"}}}));
  const std::size_t before = manager_log().size();

  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置"));
  EXPECT_EQ(restarts(), 1u);
  const std::string log = manager_log().substr(before);
  EXPECT_NE(log.find("[服务] 通用配置 已保存，正在刷新运行中的 Gateway 配置\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: Restarted gateway\n"),
            std::string::npos)
      << log;

  m_now += 1s;
  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("AI Provider 配置"));
  EXPECT_EQ(restarts(), 1u) << "skipped within 2.5 s";
  EXPECT_EQ(manager_log().find("AI Provider 配置"), std::string::npos) << "a skip goes to the console only";

  m_now += 2s;
  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("渠道配置"));
  EXPECT_EQ(restarts(), 2u) << "3 s after the last refresh";

  // A blank answer leaves the output off the line.
  script_answers(json::array({{{"args", {"gateway", "restart"}}, {"stdout", " \n"}}}));
  m_now += 3s;
  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置"));
  EXPECT_NE(manager_log().find("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置\n"), std::string::npos);
}

TEST_F(RefreshTest, FailedRestartFallsBackToTheManagersOwnStopAndStart) {
  struct Case {
    const char* name;
    json restart_answer;
    std::string want_reason;
  };
  const std::vector<Case> cases = {
      {"non-zero exit", {{"args", {"gateway", "restart"}}, {"stderr", "boom\n"}, {"exit", 1}}, "boom"},
      {"past the limit", {{"args", {"gateway", "restart"}}, {"sleep_ms", 10000}}, "执行 openclaw 超时（1秒）"},
  };
  gateway::set_refresh_restart_limit_for_tests(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t first = start_gateway();
    // `gateway stop` failing sends the stop straight to the port clean-up.
    script_answers(json::array({c.restart_answer, {{"args", {"gateway", "stop"}}, {"exit", 1}}}));
    const std::size_t before = manager_log().size();
    const std::size_t starts = gateway_runs().size();
    m_now += 10s;

    const auto refreshed = gateway::refresh_gateway_after_config_save("通用配置");
    ASSERT_TRUE(refreshed) << refreshed.error();
    const std::string log = manager_log().substr(before);
    EXPECT_NE(log.find("[服务] 官方 Gateway 重启失败，回退到本地重启: " + c.want_reason), std::string::npos) << log;
    EXPECT_NE(log.find("[服务] 开始重启 OpenClaw 服务"), std::string::npos) << log;
    EXPECT_EQ(gateway_runs().size(), starts + 1) << "the gateway was started again";
    const auto listener = gateway::first_port_listener(m_port);
    ASSERT_TRUE(listener);
    EXPECT_NE(*listener, first);

    // The fallback's success starts the window too.
    const std::size_t restarts_before = restarts();
    m_now += 1s;
    ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置"));
    EXPECT_EQ(restarts(), restarts_before);

    ASSERT_TRUE(gateway::stop_gateway_service());
  }
}

TEST_F(RefreshTest, FailedFallbackIsTheFailureAndStartsNoWindow) {
  start_gateway();
  script_answers(json::array({{{"args", {"gateway", "restart"}}, {"exit", 1}},
                      {{"args", {"gateway", "stop"}}, {"exit", 1}}}));
  gateway::set_kill_for_tests([](std::uint32_t, bool) {});  // the gateway outlives its clean-up

  const auto refreshed = gateway::refresh_gateway_after_config_save("通用配置");
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().rfind(fmt::format("端口 {} 仍被占用，无法自动清理，残留进程: ", m_port), 0), 0u)
      << refreshed.error();
  EXPECT_EQ(restarts(), 1u);

  m_now += 1s;
  EXPECT_FALSE(gateway::refresh_gateway_after_config_save("通用配置"));
  EXPECT_EQ(restarts(), 2u) << "a failed refresh records no instant";
}

}  // namespace
