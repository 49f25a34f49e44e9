// The manager's device and OpenClaw's command-line device against the real gateway.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "device/device_pairing.h"
#include "runner/process.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using store_testing::read_file;
using store_testing::write_file;

// Written into gateway.auth.token in SetUp; gateway_token() is expected to return it unchanged.
constexpr const char* kToken = "device-test-token-1";

class DevicePeerTest : public runner_testing::PeerRunnerTest {
 protected:
  void SetUp() override {
    PeerRunnerTest::SetUp();
    // A skipped base setup means no peer installation, so no configuration is written.
    if (IsSkipped()) {
      return;
    }
    // The gateway listens only on loopback at a free port with token auth, and the client below
    // connects to that port.
    m_port = testing_support::free_port();
    json config = base_config();
    config["gateway"] = {
        {"mode", "local"},
        {"port", m_port},
        {"bind", "loopback"},
        {"auth", {{"mode", "token"}, {"token", kToken}}}};
    write_file(config_path(), config.dump(2));
  }

  bool start_gateway() {
    return testing_support::start_peer_gateway(m_gateway, *m_peer, m_port, m_root / "gateway.log");
  }

  /// The manager's origins in the configuration and its device in paired.json, as the command
  /// makes them.
  void grant_manager_access() {
    // Goes through the command table, as the manager does, so both the origins and the pairing are
    // written by the real command.
    const auto answer = store_testing::call_command("ensure_gateway_operator_access", json::object());
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }

  /// The token as the memory page gets it.
  std::string gateway_token() {
    const auto answer = store_testing::call_command("get_or_create_gateway_token", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    // The command's answer is a JSON string, so it is parsed to get the bare token.
    return json::parse(answer.json_text).get<std::string>();
  }

  /// run_client_once until the gateway is past its start-up ("gateway starting; retry
  /// shortly"), for up to 30 s, as a client of a gateway just started must.
  json run_client(const std::string& token, bool null_auth = false) {
    // If the gateway is still starting at the deadline, the last result is returned anyway and the
    // test's expectations fail on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      json result = run_client_once(token, null_auth);
      // Only that exact error text counts as "starting"; any other result, including a refusal, is
      // returned at once.
      const bool starting = result.is_object() && result.contains("connect") &&
                            result["connect"]["error"] == "gateway starting; retry shortly";
      if (!starting || std::chrono::steady_clock::now() > deadline) {
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  /// Runs the Node client once: it gets the challenge, the core signs for its nonce, the client
  /// sends "connect" and "doctor.memory.status". What the client saw.
  json run_client_once(const std::string& token, bool null_auth) {
    // A fresh numbered directory per run, so a nonce or result left by an earlier run can't be
    // mistaken for this one's.
    const fs::path dir = m_root / ("client-" + std::to_string(++m_clients));
    fs::create_directories(dir);
    std::vector<std::string> env;
    // The client inherits the test's environment; NULL_AUTH=1 is added only for the
    // refused-connect case.
    for (char** e = environ; *e; ++e) {
      env.emplace_back(*e);
    }
    if (null_auth) {
      env.emplace_back("NULL_AUTH=1");
    }
    testing_support::ChildProcess client;
    const std::vector<std::string> argv = {
        (m_peer->node_bin / "node").string(),
        VEXLAN_SOURCE_DIR "/tests/device/connect_client.mjs",
        "ws://127.0.0.1:" + std::to_string(m_port), "vexlan://localhost", dir.string(),
        m_peer->node_modules.string()};
    if (!client.start(argv, env, dir / "client.log")) {
      ADD_FAILURE() << "the client did not start";
      return {};
    }
    // The loop also stops at a result.json, because a client that ends early never writes a nonce.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir / "nonce") && !fs::exists(dir / "result.json") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fs::exists(dir / "nonce")) {
      // The core builds the signed connect parameters for this nonce. They are written to a
      // temporary name and renamed, so the client never reads a half-written params.json.
      const auto params = store_testing::call_command(
          "build_gateway_connect_params",
          {{"gatewayToken", token}, {"connectNonce", read_file(dir / "nonce")}});
      EXPECT_TRUE(params.ok) << params.json_text;
      // On failure "{}" is still written so the client has a file to read.
      write_file(dir / "params.tmp", params.ok ? params.json_text : "{}");
      fs::rename(dir / "params.tmp", dir / "params.json");
    }
    client.wait_exit(30000);
    const std::string result = read_file(dir / "result.json");
    EXPECT_FALSE(result.empty()) << read_file(dir / "client.log");
    // Parsing without exceptions turns a missing or broken result into a discarded value instead
    // of aborting the test.
    return json::parse(result, nullptr, false);
  }

  /// Runs the peer's command line; exit status 0, and the output.
  std::pair<bool, std::string> openclaw(const std::vector<std::string>& args) {
    runner::PreparedCommand command{(m_peer->node_bin / "node").string(), {}, {}, m_root};
    command.args.push_back((m_peer->openclaw_pkg / "openclaw.mjs").string());
    command.args.insert(command.args.end(), args.begin(), args.end());
    const auto outcome = runner::run_process(command, {.limit = std::chrono::seconds(60)});
    if (!outcome) {
      return {false, outcome.error()};
    }
    // Standard output and error are joined so a message is found whichever stream it went to.
    return {outcome->status.success(), outcome->out + outcome->err};
  }

  int m_port = 0;
  int m_clients = 0;
  testing_support::ChildProcess m_gateway;
};

TEST_F(DevicePeerTest, GatewayAcceptsTheSignedConnect) {
  grant_manager_access();
  ASSERT_TRUE(start_gateway()) << read_file(m_root / "gateway.log");

  EXPECT_EQ(gateway_token(), kToken);
  const json accepted = run_client(kToken);
  EXPECT_EQ(accepted["connect"], json({{"ok", true}, {"error", nullptr}}))
      << accepted.dump() << "\n" << read_file(m_root / "gateway.log");
  EXPECT_EQ(accepted["memory"], json({{"ok", true}, {"error", nullptr}})) << accepted.dump();

  // The same client sending a null auth must be refused with the gateway's schema error about
  // /auth.
  const json refused = run_client(kToken, /*null_auth=*/true);
  EXPECT_EQ(refused["connect"]["ok"], false) << refused.dump();
  const std::string why = refused["connect"]["error"].is_string() ? refused["connect"]["error"] : "";
  EXPECT_NE(why.find("at /auth: must be object"), std::string::npos) << refused.dump();

  // After a restart the same pairing and token must still connect and read memory status.
  m_gateway.stop();
  ASSERT_TRUE(start_gateway()) << read_file(m_root / "gateway.log");
  const json again = run_client(kToken);
  EXPECT_EQ(again["connect"]["ok"], true) << again.dump();
  EXPECT_EQ(again["memory"]["ok"], true) << again.dump();
}

TEST_F(DevicePeerTest, CliDeviceGetsTheScopesItNeedsForCronWrites) {
  grant_manager_access();
  ASSERT_TRUE(start_gateway()) << read_file(m_root / "gateway.log");
  // Listing works before the repair, but adding a job fails with "pairing required" until the CLI
  // device has more scopes.
  ASSERT_TRUE(openclaw({"cron", "list"}).first);
  const std::vector<std::string> add = {"cron",     "add",         "--name",    "nightly",
                                        "--every",  "1h",          "--system-event", "hello",
                                        "--disabled"};
  const auto [added_before, before_text] = openclaw(add);
  EXPECT_FALSE(added_before);
  EXPECT_NE(before_text.find("pairing required"), std::string::npos) << before_text;

  const fs::path paired_path = state_dir() / "devices" / "paired.json";
  const ordered_json before = ordered_json::parse(read_file(paired_path));
  device::ensure_cli_device_operator_scopes();
  const ordered_json after = ordered_json::parse(read_file(paired_path));
  const auto [added, text] = openclaw(add);
  EXPECT_TRUE(added) << text;
  EXPECT_NE(text.find("nightly"), std::string::npos) << text;

  const std::string cli_id = json::parse(read_file(state_dir() / "identity" / "device.json"))["deviceId"];
  // The file holds two entries, the manager's device and the CLI device, and every entry other
  // than the CLI's must be unchanged by the repair.
  ASSERT_EQ(before.size(), 2u) << before.dump(2);
  for (const auto& [id, entry] : before.items()) {
    if (id != cli_id) {
      EXPECT_EQ(after[id].dump(), entry.dump());
    }
  }
  EXPECT_EQ(after[cli_id]["approvedScopes"].size(), 5u);
}

}  // namespace
