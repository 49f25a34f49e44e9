// The gateway probes: configured port, listeners, ps measures, TCP and HTTP answers, and the
// status query's owner-record side effects, against real sockets and small fakes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "gateway/owner_record.h"
#include "gateway/probes.h"
#include "gateway/status.h"
#include "gateway/tiny_server.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gateway_testing::TinyServer;
using nlohmann::json;
using store_testing::call_command;
using store_testing::write_file;

// Only an integer gateway.port from 1 to 65535 is used. Zero, negatives, 70000, fractions,
// strings, null, a missing port, a non-object gateway or a non-object root all fall back to 18789.
TEST(GatewayProbes, PortValues) {
  struct Case {
    const char* config;
    std::uint16_t want;
  };
  const Case cases[] = {
      {R"({"gateway": {"port": 0}})", 18789},       {R"({"gateway": {"port": -1}})", 18789},
      {R"({"gateway": {"port": 70000}})", 18789},   {R"({"gateway": {"port": 18789.5}})", 18789},
      {R"({"gateway": {"port": "18790"}})", 18789}, {R"({"gateway": {"port": null}})", 18789},
      {R"({"gateway": {}})", 18789},                {R"({"gateway": 5})", 18789},
      {R"([])", 18789},                             {R"({"gateway": {"port": 18790}})", 18790},
      {R"({"gateway": {"port": 1}})", 1},           {R"({"gateway": {"port": 65535}})", 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(gateway::gateway_port_of(json::parse(c.config)), c.want);
  }
}

// Reads one pid per line, trimming spaces and accepting a leading plus. Non-numbers and values
// beyond 32 bits (4294967296) are dropped, and repeats are dropped while first-seen order is kept.
TEST(GatewayProbes, ListenerOutput) {
  EXPECT_EQ(gateway::parse_listener_pids("1234\n1234\n5678\n"), (std::vector<std::uint32_t>{1234, 5678}));
  EXPECT_EQ(gateway::parse_listener_pids(" 42 \nnot a pid\n+7\n\n4294967296\n42\n9"),
            (std::vector<std::uint32_t>{42, 7, 9}));
  EXPECT_TRUE(gateway::parse_listener_pids("").empty());
}

// Only the first non-blank line is read, as RSS in KiB, CPU percent and elapsed time. 81234 KiB /
// 1024 gives 79.330078125 MB. Elapsed time 2-03:04:05 is 2*86400 + 3*3600 + 4*60 + 5 = 183845, and
// 05:07 is 307. A bad CPU or elapsed field nulls only that field, while a non-numeric RSS nulls
// all three.
TEST(GatewayProbes, PsMeasures) {
  struct Case {
    const char* output;
    std::optional<double> memory_mb;
    std::optional<double> cpu;
    std::optional<std::uint64_t> uptime;
  };
  const Case cases[] = {
      {"81234 2.5 01:02:03", 79.330078125, 2.5, 3723},
      {"\n  \n 81234   2.5   2-03:04:05\n1 1 1", 79.330078125, 2.5, 183845},
      {"1024 0.0 05:07", 1.0, 0.0, 307},
      {"1024 0.0 1:2:3:4", 1.0, 0.0, std::nullopt},
      {"1024 0.0 x-01:02", 1.0, 0.0, std::nullopt},
      {"1024 0.0 1:x", 1.0, 0.0, std::nullopt},
      {"1024 n/a 05:07", 1.0, std::nullopt, 307},
      {"1024", 1.0, std::nullopt, std::nullopt},
      {"RSS 2.5 01:02:03", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto m = gateway::parse_ps_measures(c.output);
    EXPECT_EQ(m.memory_mb, c.memory_mb);
    EXPECT_EQ(m.cpu_percent, c.cpu);
    EXPECT_EQ(m.uptime_seconds, c.uptime);
  }
  // Ten days plus one second is 864000 + 1, with surrounding spaces trimmed.
  EXPECT_EQ(gateway::parse_elapsed_time(" 10-00:00:01 "), 864001u);
}

// SetUp saves PATH so that blind_lsof can put a directory in front of it.
class GatewayStatusTest : public runner_testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    m_path = ::getenv("PATH");
  }
  void use_port(std::uint16_t port) {
    write_file(config_path(), json{{"gateway", {{"port", port}}}}.dump());
  }
  void TearDown() override {
    gateway::set_lsof_listeners_for_tests(false);
    RunnerTest::TearDown();
  }
  // Where /proc/net cannot be read, with a stand-in `lsof` first on PATH that sees no listener.
  void blind_lsof() {
    gateway::set_lsof_listeners_for_tests(true);
    const fs::path bin = m_root / "blind-bin";
    fs::create_directories(bin);
    runner_testing::make_executable_script(bin / "lsof", "#!/bin/sh\nexit 1\n");
    ::setenv("PATH", (bin.string() + ":" + m_path).c_str(), 1);
  }
  std::string m_path;
};

// The default 18789 is used both when the file is missing and when it does not parse.
TEST_F(GatewayStatusTest, ConfiguredPortFromTheFile) {
  EXPECT_EQ(gateway::configured_gateway_port(), 18789) << "no file";
  use_port(18790);
  EXPECT_EQ(gateway::configured_gateway_port(), 18790);
  write_file(config_path(), "{ not json");
  EXPECT_EQ(gateway::configured_gateway_port(), 18789);
}

// Readiness needs an HTTP status line of any code (404, HTTP/1.0 500). An SSH banner, a silent
// peer or a closed port answers false, and the silent peer is waited on for at least 1.1 s.
TEST_F(GatewayStatusTest, HttpProbeAnswers) {
  TinyServer http404("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  use_port(http404.port());
  EXPECT_TRUE(call_command("probe_service_ready", json::object()).json_text == "true");

  TinyServer ssh("SSH-2.0-x\r\n");
  use_port(ssh.port());
  EXPECT_EQ(call_command("probe_service_ready", json::object()).json_text, "false");
  EXPECT_FALSE(gateway::probe_gateway_http(ssh.port(), "/health"));

  TinyServer http10("HTTP/1.0 500");
  EXPECT_TRUE(gateway::probe_gateway_http(http10.port(), "/")) << "any status counts";

  TinyServer silent(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gateway::probe_gateway_http(silent.port(), "/health"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 1100ms);
  use_port(silent.port());
  EXPECT_EQ(call_command("probe_service_ready", json::object()).json_text, "false");

  use_port(static_cast<std::uint16_t>(testing_support::free_port()));
  EXPECT_EQ(call_command("probe_service_ready", json::object()).json_text, "false");
}

// The listener search finds exactly this process. The status JSON keeps its member order, and the
// owner record written without a pid on a matching port gains this pid.
TEST_F(GatewayStatusTest, ThisProcessListeningIsFoundWithItsMeasures) {
  TinyServer server("HTTP/1.1 200 OK\r\n\r\n");
  use_port(server.port());
  EXPECT_EQ(gateway::list_port_listeners(server.port()), std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});
  ASSERT_TRUE(gateway::write_gateway_owner(server.port(), std::nullopt));

  auto answer = call_command("get_service_status", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const auto status = nlohmann::ordered_json::parse(answer.json_text);
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "pid", "port", "uptime_seconds", "memory_mb", "cpu_percent"}));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["pid"], ::getpid());
  EXPECT_EQ(status["port"], server.port());
  EXPECT_TRUE(status["memory_mb"].is_number() && status["memory_mb"].get<double>() > 0);
  EXPECT_TRUE(status["cpu_percent"].is_number());
  EXPECT_TRUE(status["uptime_seconds"].is_number_unsigned());
  // The matching record without a pid learns the listener's.
  EXPECT_EQ(gateway::read_gateway_owner()->pid, static_cast<std::uint32_t>(::getpid()));
}

// The port answers, so the status is running, but with no visible listener the pid, memory and
// uptime stay null. The record's 1234, known only on its side, is rewritten to null.
TEST_F(GatewayStatusTest, AnAnsweringPortWithoutAVisibleListenerRunsWithoutPid) {
  TinyServer server("HTTP/1.1 200 OK\r\n\r\n");
  use_port(server.port());
  blind_lsof();
  ASSERT_TRUE(gateway::write_gateway_owner(server.port(), 1234));
  const auto status = gateway::query_service_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, std::nullopt);
  EXPECT_EQ(status.memory_mb, std::nullopt);
  EXPECT_EQ(status.uptime_seconds, std::nullopt);
  auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, std::nullopt) << "the matching record is rewritten with a null pid";
}

// A silent port gives the stopped JSON with nulls for every measure and deletes the owner record.
// With only lsof to ask, at least 300 ms pass between the two connects.
TEST_F(GatewayStatusTest, NothingListeningRemovesTheOwnerRecord) {
  const auto port = static_cast<std::uint16_t>(testing_support::free_port());
  use_port(port);
  const std::string stopped = R"({"running":false,"pid":null,"port":)" + std::to_string(port) +
                              R"(,"uptime_seconds":null,"memory_mb":null,"cpu_percent":null})";
  ASSERT_TRUE(gateway::write_gateway_owner(port, 1234));
  EXPECT_EQ(call_command("get_service_status", json::object()).json_text, stopped);
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));

  SCOPED_TRACE("where only lsof can tell, the port is tried twice");
  blind_lsof();
  ASSERT_TRUE(gateway::write_gateway_owner(port, 1234));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call_command("get_service_status", json::object()).json_text, stopped);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "the pause between the two connects";
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
}

// Only port 18789 runs `openclaw health --timeout 2000` and answers by its exit status. Other
// ports are judged by a TCP connect alone, where even a silent server counts as in use. A missing
// port or 70000 is an error.
TEST_F(GatewayStatusTest, PortCheckAsksOpenClawOnlyForTheDefaultPort) {
  install_fake_openclaw();
  write_free_gateway_port();
  record_into_file();
  EXPECT_EQ(call_command("check_port_in_use", {{"port", 18789}}).json_text, "true");
  const auto argv = recorded().argv;
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"health", "--timeout", "2000"}));
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  EXPECT_EQ(call_command("check_port_in_use", {{"port", 18789}}).json_text, "false");
  ::unsetenv("FAKE_OPENCLAW_EXIT");

  fs::remove(m_record);
  TinyServer server(std::nullopt);
  EXPECT_EQ(call_command("check_port_in_use", {{"port", server.port()}}).json_text, "true");
  EXPECT_EQ(call_command("check_port_in_use", {{"port", testing_support::free_port()}}).json_text, "false");
  EXPECT_FALSE(fs::exists(m_record)) << "other ports only connect";

  EXPECT_FALSE(call_command("check_port_in_use", json::object()).ok);
  EXPECT_FALSE(call_command("check_port_in_use", {{"port", 70000}}).ok);
}

}  // namespace
