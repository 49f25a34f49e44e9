#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "gateway/owner_record.h"
#include "gateway/tiny_server.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/page_helpers.h"

using testing_support::AppSession;
using nlohmann::json;

namespace {

std::string sidebar_status_script(const std::string& state, int port) {
  return "const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
         "if (!nav) return false; const text = nav.innerText;"
         "return text.includes('" + state + "') && text.includes('Gateway " + std::to_string(port) + "');";
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

/// The children of every thread of `pid` now.
std::set<pid_t> children_of(pid_t pid) {
  std::set<pid_t> children;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream list(read_text(task.path() / "children"));
    for (pid_t child = 0; list >> child;) children.insert(child);
  }
  return children;
}

/// Adds every child `pid` starts during `duration` that is not in `before`, with its last command line.
void watch_children(pid_t pid, const std::set<pid_t>& before, std::chrono::milliseconds duration,
                    std::map<pid_t, std::string>& started) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    for (pid_t child : children_of(pid)) {
      if (!before.contains(child)) {
        // Read again each round: a child seen between its fork and its exec still shows the app.
        std::string cmdline = read_text("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (!cmdline.empty()) started[child] = cmdline;
        else started.try_emplace(child, "");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

/// Waits at most `limit` for the dashboard's terminal to start its shell, a child of `pid` that a
/// busy machine may start only after the page shows.
void wait_for_terminal_shell(pid_t pid, std::chrono::milliseconds limit) {
  const char* shell = std::getenv("SHELL");
  std::set<std::string> names{"bash", "zsh", "sh"};
  if (shell != nullptr && *shell != '\0') names.insert(std::filesystem::path(shell).filename().string());
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (pid_t child : children_of(pid)) {
      std::string comm = read_text("/proc/" + std::to_string(child) + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (names.contains(comm)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// Each status poll answers from /proc while the window stands idle: over 10 s of polling
// against a running listener with its owner record, the app starts no program.
TEST(E2EStatus, IdlePollingStartsNoProcess) {
  testing_support::TempDir home;
  const auto state = home.path() / ".openclaw";
  std::filesystem::create_directories(state);
  std::optional<gateway_testing::TinyServer> listener(std::in_place, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::uint16_t port = listener->port();
  std::ofstream(state / "openclaw.json")
      << e2e_testing::quiet_config({{"gateway", {{"mode", "local"}, {"port", port}}}}).dump(2);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", (state / "openclaw.json").c_str(), 1);
  // The record names this process: each poll then matches it against the installation too.
  ASSERT_TRUE(gateway::write_gateway_owner(port, static_cast<std::uint32_t>(::getpid())));

  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_TRUE(app.wait_for(sidebar_status_script("RUNNING", port), 7000)) << "running not shown";
  const pid_t pid = e2e_testing::app_pid(home.path());
  ASSERT_GT(pid, 0);

  // Whatever the start left running (the web view's own processes, the terminal's shell) is not
  // counted.
  wait_for_terminal_shell(pid, std::chrono::seconds(20));
  const std::set<pid_t> before = children_of(pid);
  std::map<pid_t, std::string> started;
  watch_children(pid, before, std::chrono::seconds(10), started);
  // The polls went on meanwhile: the end of the listener shows, and costs no program either.
  listener.reset();
  const bool stopped_shown = app.wait_for(sidebar_status_script("STOPPED", port), 7000);
  watch_children(pid, before, std::chrono::milliseconds(500), started);
  EXPECT_TRUE(stopped_shown) << "stopped not shown";
  std::string seen;
  for (const auto& [child, cmdline] : started) seen += std::to_string(child) + ": " + cmdline + "\n";
  EXPECT_TRUE(started.empty()) << seen;
}

TEST(E2EStatus, SidebarFollowsTheRealGateway) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const auto state = home.path() / ".openclaw";
  std::filesystem::create_directories(state);
  const int port = testing_support::free_port();
  std::ofstream(state / "openclaw.json")
      << e2e_testing::quiet_config({{"logging", {{"file", (state / "logs" / "openclaw.log").string()}}},
                                    {"gateway",
                                     {{"mode", "local"},
                                      {"bind", "loopback"},
                                      {"port", port},
                                      {"auth", {{"mode", "token"}, {"token", "e2e-status-token-0123456789"}}}}}})
             .dump(2);
  // The gateway runs in this process's environment, in the same home as the app.
  testing_support::set_peer_test_environment();
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", (state / "openclaw.json").c_str(), 1);
  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *peer, port, home.path() / "gateway.log"))
      << read_text(home.path() / "gateway.log");

  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  // The frame polls every 3 s: two polls, and the time of a query.
  EXPECT_TRUE(app.wait_for(sidebar_status_script("RUNNING", port), 7000)) << "running not shown";

  gateway.stop();
  EXPECT_TRUE(app.wait_for(sidebar_status_script("STOPPED", port), 7000)) << "stopped not shown";
}
