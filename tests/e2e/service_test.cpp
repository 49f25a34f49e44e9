/*
 * Starts the app on a temporary home whose configuration puts the gateway on a free local port,
 * with a symlink to the fake gateway binary placed in the home's npm global bin folder where the
 * search looks for it. The test calls `start_service`, which answers at once while the start goes
 * on in the background, then polls the page's `window.logStore` until the outcome line arrives. It
 * checks that the service lines begin with the start line and end with that outcome. The app is
 * closed before any gateway process still listening on the port is killed.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "gateway/probes.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

using testing_support::AppSession;
using nlohmann::json;

TEST(E2EService, StartServiceStreamsItsLinesIntoTheLogStoreOutcomeLast) {
  testing_support::TempDir home;
  const auto state = home.path() / ".openclaw";
  std::filesystem::create_directories(state);
  // A port reported free, written into the configuration so the gateway listens there and the
  // cleanup after the app's scope can find its listeners by that same port.
  const int port = testing_support::free_port();
  std::ofstream(state / "openclaw.json")
      << json{{"gateway",
               {{"mode", "local"}, {"port", port}, {"auth", {{"mode", "token"}, {"token", "e2e-service-token-0123456789"}}}}}}
             .dump(2);
  // The fake openclaw as the gateway, where the search finds an npm global install.
  const auto bin = home.path() / ".npm-global" / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(VEXLAN_FAKE_OPENCLAW, bin / "openclaw");
  std::filesystem::create_directories(home.path() / "runtime-logs");

  {
    // The inner scope ends this session before the cleanup loop runs; the runtime log directory is
    // kept inside the temporary home.
    AppSession app(home.path(), {{"FAKE_OPENCLAW_LISTEN_AFTER_MS", "0"},
                                 {"VEXLAN_RUNTIME_LOG_DIR", (home.path() / "runtime-logs").string()}});
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.wait_for("return !!window.logStore;", 30000));
    // The call returns before the service is ready, so its value only says the start goes on in
    // the background; the final outcome is checked later as a log line.
    EXPECT_EQ(app.invoke("start_service"),
              (json{{"ok", true}, {"value", "服务正在后台继续启动，我会继续等待它就绪。"}}));
    EXPECT_TRUE(app.wait_for("return window.logStore.getAll().some(e => e.source === 'service' &&"
                             " e.message.includes('[服务] 后台启动完成: 服务已启动'));",
                             30000))
        << "the outcome line did not arrive";
    const json lines = app.execute(
        "return window.logStore.getAll().filter(e => e.source === 'service').map(e => e.message);");
    // At least three service lines are needed: the start line, something in between, and the
    // outcome, checked as first and last.
    ASSERT_TRUE(lines.is_array() && lines.size() >= 3) << lines;
    EXPECT_NE(lines.front().get<std::string>().find("[服务] 开始启动 OpenClaw 服务"), std::string::npos) << lines;
    EXPECT_NE(lines.back().get<std::string>().find("[服务] 后台启动完成: 服务已启动"), std::string::npos) << lines;
  }
  // The gateway outlives the app: stop it here.
  for (std::uint32_t pid : gateway::list_port_listeners(static_cast<std::uint16_t>(port))) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}
