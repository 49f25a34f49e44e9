// The status query and the readiness probe against the real OpenClaw gateway.

#include <gtest/gtest.h>

#include "gateway/owner_record.h"
#include "gateway/probes.h"
#include "gateway/ps_compare.h"
#include "gateway/status.h"
#include "runner/runner_fixture.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// Starts a real gateway child on a free loopback port with token authentication, then checks the
// readiness probe and the status command while it runs and again after it stops. The configuration
// is written before the child starts, and the port reported after the stop still equals the
// configured one. While it runs, the reported pid is checked three ways: against the first
// listener on the port, against the child's own pid, and against two separate ways of listing
// listeners. The child must also measure the same as ps. Just before stopping, an owner record
// naming the live pid is written, and the status query afterwards must remove it.
class StatusPeerTest : public runner_testing::PeerRunnerTest {};

TEST_F(StatusPeerTest, RunningGatewayThenStopped) {
  // This number goes into the configuration and is checked against the port the status reports.
  const int port = testing_support::free_port();
  json config = base_config();
  config["gateway"] = {{"mode", "local"},
                       {"bind", "loopback"},
                       {"port", port},
                       {"auth", {{"mode", "token"}, {"token", "status-test-token-0123456789"}}}};
  write_file(config_path(), config.dump(2));
  testing_support::ChildProcess gateway;
  // If the start fails, the gateway log is shown so the reason is visible.
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *m_peer, port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");

  // The probe answers with the JSON text of a boolean, so it is compared with the string true.
  EXPECT_EQ(call_command("probe_service_ready", json::object()).json_text, "true");
  auto answer = call_command("get_service_status", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json status = json::parse(answer.json_text);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["port"], port);
  // The first process listening on the port; the test stops here if none is found, before it is
  // dereferenced.
  const auto listener = gateway::first_port_listener(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(listener);
  EXPECT_EQ(status["pid"], *listener);
  EXPECT_EQ(*listener, static_cast<std::uint32_t>(gateway.pid())) << "the gateway listens itself";
  // The program's own list of listeners must agree with the one read through lsof.
  EXPECT_EQ(gateway::list_port_listeners(static_cast<std::uint16_t>(port)),
            gateway::lsof_port_listeners(static_cast<std::uint16_t>(port)));
  // A live Node.js process: its resident size may move by a few pages between the readings.
  gateway_testing::expect_measures_as_ps(*listener, 4096);
  // The reported memory is only checked to be above 10, since a live process grows and shrinks.
  EXPECT_GT(status["memory_mb"].get<double>(), 10.0);
  EXPECT_TRUE(status["cpu_percent"].is_number());
  EXPECT_TRUE(status["uptime_seconds"].is_number_unsigned());

  // This record names a process that is about to exit, so the query below meets a record whose
  // owner is gone.
  ASSERT_TRUE(gateway::write_gateway_owner(static_cast<std::uint16_t>(port), *listener));
  gateway.stop();
  const auto stopped = gateway::query_service_status();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.pid, std::nullopt);
  EXPECT_EQ(stopped.port, port);
  // Reading the status of a stopped gateway deletes its owner record as a side effect.
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path())) << "the record of a stopped gateway is removed";
  // With nothing listening any more, the probe turns to false.
  EXPECT_EQ(call_command("probe_service_ready", json::object()).json_text, "false");
}

}  // namespace
