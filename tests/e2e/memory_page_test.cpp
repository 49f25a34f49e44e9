// The memory page's road to the real gateway from the real window: the window's own WebSocket
// carries the app's origin, and the gateway admits it with the core's signed connect.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "store/store_fixture.h"
#include "support/http_server.h"
#include "support/model_stub.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using e2e_testing::eventually;
using e2e_testing::page_text;
using store_testing::read_file;
using store_testing::write_file;

constexpr const char* kToken = "e2e-memory-token-0123456789abcdef";

/// A home whose state folder holds a workspace with MEMORY.md, memory search pointed at a
/// loopback embeddings stub, and the real gateway on a loopback port.
class MemoryScene {
 public:
  explicit MemoryScene(const testing_support::Peer& peer) : m_peer(peer) {
    m_stub.serve_embeddings();
    write_file(state() / "workspace" / "MEMORY.md", "# 长期记忆\n\n用户喜欢在早上喝咖啡。\n");
    json config = {
        {"discovery", {{"mdns", {{"mode", "off"}}}}},
        {"update", {{"checkOnStart", false}}},
        {"logging", {{"file", (state() / "logs" / "openclaw.log").string()}}},
        {"agents",
         {{"defaults",
           {{"workspace", (state() / "workspace").string()},
            {"memorySearch",
             {{"provider", "openai"},
              {"model", "stub-embed"},
              {"remote", {{"baseUrl", m_stub.base_url()}, {"apiKey", "stub-key"}}}}}}}}},
        // The token is written first: a gateway that made its own may stop answering later.
        // The manager's origins are already listed, as after its first contact with the
        // gateway: adding them later restarts the gateway under the test.
        {"gateway",
         {{"mode", "local"},
          {"bind", "loopback"},
          {"port", m_port},
          {"auth", {{"mode", "token"}, {"token", kToken}}},
          {"controlUi",
           {{"allowedOrigins", {"vexlan://localhost", "http://localhost:1420", "http://127.0.0.1:1420"}}}}}}};
    write_file(config_path(), config.dump(2));
    testing_support::write_openclaw_command(peer, m_home.path() / ".npm-global" / "bin");
    // The gateway and the command line run in this process's environment, in the app's home.
    testing_support::set_peer_test_environment();
    ::setenv("HOME", m_home.path().c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", state().c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);
  }

  bool start_gateway() {
    return m_stub.ok() &&
           testing_support::start_peer_gateway(m_gateway, m_peer, m_port, m_home.path() / "gateway.log", 60000);
  }
  void stop_gateway() { m_gateway.stop(); }

  const fs::path& home() const { return m_home.path(); }
  fs::path state() const { return m_home.path() / ".openclaw"; }
  fs::path config_path() const { return state() / "openclaw.json"; }
  std::string gateway_log() const { return read_file(m_home.path() / "gateway.log"); }
  int port() const { return m_port; }

 private:
  const testing_support::Peer& m_peer;
  testing_support::TempDir m_home;
  testing_support::ModelStub m_stub;
  int m_port = testing_support::free_port();
  testing_support::ChildProcess m_gateway;
};

/// Records the Origin header of every WebSocket handshake it is sent, and refuses them.
class OriginRecorder {
 public:
  OriginRecorder()
      : m_server([this](const testing_support::HttpRequest& request) {
          std::lock_guard lock(m_mutex);
          const auto origin = request.headers.find("origin");
          m_origins.push_back(origin == request.headers.end() ? "(none)" : origin->second);
          return testing_support::HttpReply{400, "text/plain", "no"};
        }) {}

  bool ok() const { return m_server.ok(); }
  std::string ws_url() const { return "ws://127.0.0.1:" + std::to_string(m_server.port()) + "/ws"; }
  std::vector<std::string> origins() const {
    std::lock_guard lock(m_mutex);
    return m_origins;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_origins;
  testing_support::LoopbackHttpServer m_server;  // last: stops before the list goes
};

// Opens a raw WebSocket from the page to the gateway and walks the handshake as the memory
// page's client does: challenge, the core's signed parameters sent unchanged, then a request.
// Progress lands in window.__gatewayProbe.
constexpr const char* kProbeScript = R"JS(
const port = arguments[0];
const probe = (window.__gatewayProbe = {});
const core = window.__VEXLAN__;
(async () => {
  const token = await core.invoke('get_or_create_gateway_token', {});
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
  ws.onerror = () => { probe.error = 'socket error'; };
  ws.onclose = (e) => { probe.closed = { code: e.code, reason: e.reason }; };
  ws.onmessage = async (message) => {
    const frame = JSON.parse(message.data);
    if (frame.type === 'event' && frame.event === 'connect.challenge') {
      try {
        const params = await core.invoke('build_gateway_connect_params',
                                         { gatewayToken: token, connectNonce: frame.payload.nonce });
        ws.send(JSON.stringify({ type: 'req', id: 'connect-1', method: 'connect', params }));
      } catch (e) {
        probe.error = String(e);
      }
    } else if (frame.type === 'res' && frame.id === 'connect-1') {
      probe.connect = { ok: frame.ok, error: frame.error ?? null };
      if (frame.ok) ws.send(JSON.stringify({ type: 'req', id: 'memory-1', method: 'doctor.memory.status', params: {} }));
    } else if (frame.type === 'res' && frame.id === 'memory-1') {
      probe.memory = { ok: frame.ok, payload: frame.payload ?? null, error: frame.error ?? null };
      ws.close();
    }
  };
})().catch((e) => { probe.error = String(e); });
return true;
)JS";

TEST(E2EMemory, WindowSocketCarriesTheAppOriginAndIsAdmitted) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  MemoryScene scene(*peer);
  ASSERT_TRUE(scene.start_gateway()) << scene.gateway_log();
  OriginRecorder recorder;
  ASSERT_TRUE(recorder.ok());

  AppSession app(scene.home(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));

  // What WebKitGTK sends from the app's scheme is what the gateway's origin check sees.
  app.execute("new WebSocket(arguments[0]); return true;", json::array({recorder.ws_url()}));
  ASSERT_TRUE(eventually([&] { return !recorder.origins().empty(); }, 10000));
  EXPECT_EQ(recorder.origins().front(), "vexlan://localhost")
      << "page origin " << app.execute("return location.origin;").dump();

  ASSERT_EQ(app.execute(kProbeScript, json::array({scene.port()})), true);
  const std::string done = "const p = window.__gatewayProbe; return !!(p.memory || p.error || p.closed);";
  ASSERT_TRUE(app.wait_for(done, 60000)) << scene.gateway_log();
  const json probe = app.execute("return window.__gatewayProbe;");
  ASSERT_TRUE(probe.contains("connect")) << probe.dump() << "\n" << scene.gateway_log();
  EXPECT_EQ(probe["connect"]["ok"], true) << probe.dump();
  ASSERT_TRUE(probe.contains("memory")) << probe.dump() << "\n" << scene.gateway_log();
  EXPECT_EQ(probe["memory"]["ok"], true) << probe.dump();
  const json dreaming = probe["memory"]["payload"].value("dreaming", json());
  EXPECT_TRUE(dreaming.contains("enabled")) << probe.dump();

  // The core's first contact left the manager's device paired with the gateway.
  const json paired = e2e_testing::read_json(scene.state() / "devices" / "paired.json");
  EXPECT_FALSE(paired.empty()) << read_file(scene.state() / "devices" / "paired.json");
}

}  // namespace
