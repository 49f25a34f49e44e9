#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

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
