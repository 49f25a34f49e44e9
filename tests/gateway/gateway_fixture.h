#pragma once
// A temporary home with the fake openclaw where the search finds it, a free port in the
// configuration, a short start poll, and every gateway the test left behind stopped.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "gateway/probes.h"
#include "gateway/refresh.h"
#include "gateway/service_ops.h"
#include "gateway/start_stop.h"
#include "logs/operation_log.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace gateway_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using store_testing::read_file;
using store_testing::write_file;

inline constexpr char kTestToken[] = "gateway-test-token-0123456789abcdef";

/// This process's environment, the fake's own variables left out unless `with_fake_variables`.
inline std::vector<std::string> current_environment(bool with_fake_variables = true) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (with_fake_variables || !std::string_view(*e).starts_with("FAKE_OPENCLAW_")) {
      env.emplace_back(*e);
    }
  }
  return env;
}

/// Waits (up to a minute) for a background start or restart to end.
inline void wait_background_idle() {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (gateway::background_service_busy() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
}

/// What every gateway test leaves behind is ended: the background work and refreshes waited
/// for, the start poll, refresh wait and kill seams reset, whatever still listens on `port` killed.
inline void end_gateway_test(std::uint16_t port) {
  wait_background_idle();
  gateway::wait_gateway_refresh_idle();
  gateway::set_refresh_waits_for_tests(std::nullopt);
  gateway::set_start_poll_interval_for_tests(std::nullopt);
  gateway::set_kill_for_tests(std::nullopt);
  if (port != 0) {
    for (std::uint32_t pid : gateway::list_port_listeners(port)) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

class GatewayTest : public runner_testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_port = static_cast<std::uint16_t>(testing_support::free_port());
    // Long enough for the fake (listening at once) to be seen by lsof on the first attempt;
    // one that starts listening later is met by the reachability probe instead.
    gateway::set_start_poll_interval_for_tests(500ms);
  }

  void TearDown() override {
    end_gateway_test(m_port);
    RunnerTest::TearDown();
  }

  /// openclaw.json with `gateway` as given; the test's port unless it names one.
  void write_gateway_config(json gateway_member) {
    if (!gateway_member.contains("port")) {
      gateway_member["port"] = m_port;
    }
    write_file(config_path(), json{{"gateway", gateway_member}}.dump(2));
  }

  /// A gateway config in mode "local" with a token, as the manager leaves it.
  void write_local_config() {
    write_gateway_config({{"mode", "local"}, {"auth", {{"mode", "token"}, {"token", kTestToken}}}});
  }

  std::string manager_log() const { return read_file(logs::manager_log_path()); }

  /// Runs vexlan-helper (what the login item starts) in the headless mode to its end; its exit
  /// status.
  std::optional<int> run_headless(int timeout_ms = 60000) {
    testing_support::ChildProcess app;
    EXPECT_TRUE(app.start({VEXLAN_HELPER_BINARY, "--vexlan-autostart-service"}, current_environment(),
                          m_root / "headless.log"));
    return app.wait_exit(timeout_ms);
  }
  std::string headless_output() const { return read_file(m_root / "headless.log"); }

  /// The fake answers the argument lists of `answers` (each {"args", "stdout", "stderr",
  /// "exit", "sleep_ms", "wait_for"}); other runs keep the FAKE_OPENCLAW_* behaviour.
  void script_answers(const json& answers) {
    const fs::path file = m_root / "answers.json";
    write_file(file, answers.dump());
    ::setenv("FAKE_OPENCLAW_ANSWERS", file.c_str(), 1);
  }

  /// A copy of the fake named `name`, in a folder every user may enter: the program the port
  /// clean-up sees ("openclaw" passes for an OpenClaw gateway, any other name does not).
  fs::path fake_named(const std::string& name) const {
    const fs::path folder = m_root / "programs";
    fs::create_directories(folder);
    fs::copy_file(VEXLAN_FAKE_OPENCLAW, folder / name, fs::copy_options::overwrite_existing);
    fs::permissions(m_root, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(folder, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    fs::permissions(folder / name, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    return folder / name;
  }

  /// The runs of the fake that were gateway starts.
  std::vector<runner_testing::Recorded> gateway_runs() const {
    std::vector<runner_testing::Recorded> runs;
    const std::string text = read_file(m_record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("--end--\n", start)) != std::string::npos; start = end + 8) {
      auto run = runner_testing::parse_record(text.substr(start, end - start));
      const auto& argv = run.argv;
      if (std::find(argv.begin(), argv.end(), "gateway") != argv.end() &&
          std::find(argv.begin(), argv.end(), "--port") != argv.end()) {
        runs.push_back(std::move(run));
      }
    }
    return runs;
  }

  std::uint16_t m_port = 0;
};

}  // namespace gateway_testing
