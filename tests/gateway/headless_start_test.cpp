// The real headless login start (vexlan-helper --vexlan-autostart-service) with the fake gateway;
// the real gateway's case is among the peer tests.

#include <signal.h>

#include "gateway/gateway_fixture.h"
#include "gateway/owner_record.h"

namespace {

using namespace gateway_testing;
using testing_support::ChildProcess;

// The fixture itself adds nothing; the test relies on the members and helpers of GatewayTest.
class HeadlessStartTest : public GatewayTest {};

// The fake OpenClaw gateway is started outside the manager on the configured port, and no owner
// record is written, so the headless start must treat it as a foreign listener: end it, start its
// own gateway and log the cleanup with the foreign pid.
TEST_F(HeadlessStartTest, FreesAnotherOpenClawGatewayOfTheUserAndStarts) {
  install_fake_openclaw();
  write_local_config();
  ChildProcess foreign;
  std::vector<std::string> env = current_environment(false);
  env.emplace_back("FAKE_OPENCLAW_LISTEN_AFTER_MS=0");
  ASSERT_TRUE(foreign.start({fake_named("openclaw").string(), "gateway", "--port", std::to_string(m_port)}, env,
                            m_root / "foreign.log"));
  // Polls up to 200 times 20 ms, about 4 s, for the foreign fake to start listening before the
  // headless start runs.
  for (int i = 0; i < 200 && gateway::list_port_listeners(m_port).empty(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(gateway::list_port_listeners(m_port).empty());
  // With no owner record, nothing ties the listener on the port to this manager.
  ASSERT_FALSE(gateway::read_gateway_owner());

  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  EXPECT_EQ(run_headless(), 0) << headless_output();
  EXPECT_TRUE(foreign.wait_exit(1000).has_value()) << "the foreign listener was ended";
  const auto listener = gateway::first_port_listener(m_port);
  ASSERT_TRUE(listener);
  // The port is still served afterwards, but by a process other than the foreign one.
  EXPECT_NE(*listener, static_cast<std::uint32_t>(foreign.pid()));
  const std::string log = manager_log();
  EXPECT_NE(log.find("[服务] 检测到端口 " + std::to_string(m_port) + " 被占用，准备清理进程: [" +
                     std::to_string(foreign.pid()) + "]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[服务] 开机自启动完成: 服务已启动"), std::string::npos) << log;
}

}  // namespace
