#pragma once
// The real OpenClaw with its command where the search finds it, a free port for its gateway,
// a start poll long enough for a loaded machine, and every gateway left on the port stopped.

#include <signal.h>

#include <chrono>
#include <thread>

#include "gateway/probes.h"
#include "gateway/service_ops.h"
#include "gateway/start_stop.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace gateway_testing {

class PeerGatewayTest : public runner_testing::PeerRunnerTest {
 protected:
  void SetUp() override {
    PeerRunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_port = static_cast<std::uint16_t>(testing_support::free_port());
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
    // A loaded machine may take the gateway past the 15 s the poll gives it.
    gateway::set_start_poll_interval_for_tests(std::chrono::seconds(2));
  }

  void TearDown() override {
    while (gateway::background_service_busy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    gateway::set_start_poll_interval_for_tests(std::nullopt);
    if (m_port != 0) {
      for (std::uint32_t pid : gateway::list_port_listeners(m_port)) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (std::uint32_t pid : gateway::list_port_listeners(m_port)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
    PeerRunnerTest::TearDown();
  }

  std::string gateway_logs() const {
    return store_testing::read_file(state_dir() / "logs" / "gateway.log") +
           store_testing::read_file(state_dir() / "logs" / "gateway.err.log");
  }

  std::uint16_t m_port = 0;
};

}  // namespace gateway_testing
