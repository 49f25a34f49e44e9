// The memory page in the real window against the real gateway and command line: the window's
// own WebSocket carries the app's origin and is admitted with the core's signed connect; the
// page shows the status, the live dreaming line, search hits, creates and saves dreams.md,
// keeps a locked MEMORY.md read-only, and falls back to the configuration once the gateway stops.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/probes.h"
#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/http_server.h"
#include "support/model_stub.h"
#include "support/other_user_listener.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using e2e_testing::click_button;
using e2e_testing::eventually;
using e2e_testing::page_text;
using store_testing::read_file;
using store_testing::write_file;

constexpr const char* kToken = "e2e-memory-token-0123456789abcdef";

/// A home whose state folder holds a workspace with MEMORY.md, memory search pointed at a
/// loopback embeddings stub, and the real gateway on a loopback port.
class MemoryScene {
 public:
  /// `origins_listed`: the manager's origins are already in the configuration, as after its
  /// first contact with the gateway.
  explicit MemoryScene(const testing_support::Peer& peer, bool origins_listed = true) : m_peer(peer) {
    m_stub.serve_embeddings();
    write_file(state() / "workspace" / "MEMORY.md", "# 长期记忆\n\n用户喜欢在早上喝咖啡。\n");
    const json config = e2e_testing::quiet_config({
        {"logging", {{"file", (state() / "logs" / "openclaw.log").string()}}},
        {"agents",
         {{"defaults",
           {{"workspace", (state() / "workspace").string()},
            {"memorySearch",
             {{"enabled", true},
              {"provider", "openai"},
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
           {{"allowedOrigins", {"vexlan://localhost", "http://localhost:1420", "http://127.0.0.1:1420"}}}}}}});
    json written = config;
    if (!origins_listed) {
      written["gateway"].erase("controlUi");
    }
    write_file(config_path(), written.dump(2));
    testing_support::write_openclaw_command(peer, m_home.path() / ".npm-global" / "bin");
    // The gateway and the command line run in this process's environment, in the app's home.
    testing_support::set_peer_test_environment();
    ::setenv("HOME", m_home.path().c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", state().c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);
  }

  /// Builds the memory index with the command line, as an earlier session of the user would have.
  std::string index() {
    auto out = runner::run_openclaw_with_timeout({"memory", "index", "--force"}, 180, runner::Stdin::null_device);
    return out ? "" : out.error();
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

const std::string kPage = "[data-page=\"memory\"]";

bool shows(AppSession& app, const std::string& text, int timeout_ms) {
  return e2e_testing::page_shows(app, "memory", text, timeout_ms);
}

/// Chooses the workspace file whose option text holds `name` in the page's file selector.
bool select_file(AppSession& app, const std::string& name) {
  return app.wait_for(
      "const s = document.querySelector('" + kPage + " select[aria-label=\"选择文件\"]'); if (!s) return false;"
      "const o = [...s.options].find(o => o.textContent.includes(" + json(" · " + name + " · ").dump() + "));"
      "if (!o) return false;"
      "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);"
      "s.dispatchEvent(new Event('change', {bubbles: true})); return true;",
      20000);
}

/// Waits for the page's button `text` to be enabled, then presses it.
bool click_when_enabled(AppSession& app, const std::string& text, int timeout_ms = 20000) {
  return app.wait_for("return [...document.querySelectorAll('" + kPage + " button')]"
                      ".some(b => b.textContent.trim() === " + json(text).dump() + " && !b.disabled);",
                      timeout_ms) &&
         click_button(app, kPage, text);
}

/// Types `text` into the editor `selector` and leaves it, until `file` holds the text. After a
/// creation the page re-reads the file and mounts a fresh editor: typing that lands in the
/// replaced one is lost, so the editor is cleared and typed into again until it holds the text.
bool type_and_leave(AppSession& app, const std::string& selector, const std::string& text, const fs::path& file) {
  return eventually(
      [&] {
        const json value = app.execute("return document.querySelector(arguments[0])?.value ?? null;",
                                       json::array({selector}));
        if (!value.is_string()) {
          return false;
        }
        if (value != text) {
          app.execute("const t = document.querySelector(arguments[0]);"
                      "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, '');"
                      "t.dispatchEvent(new Event('input', {bubbles: true})); return true;",
                      json::array({selector}));
          app.send_keys(selector, text);
        }
        app.execute("document.querySelector(arguments[0])?.blur(); return true;", json::array({selector}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return read_file(file) == text;
      },
      30000);
}

void centre(AppSession& app, const std::string& selector) {
  app.execute("document.querySelector(arguments[0])?.scrollIntoView({block: 'center'}); return true;",
              json::array({selector}));
}

/// Scrolls the deepest element of the page whose text holds `text` into the middle of the view.
void centre_text(AppSession& app, const std::string& text) {
  app.execute("const all = [...document.querySelectorAll('" + kPage + " *')].filter(e => e.textContent.includes(arguments[0]));"
              "all.at(-1)?.scrollIntoView({block: 'center'}); return true;",
              json::array({text}));
}

TEST(E2EMemory, AnotherUsersListenerOnThePortIsSentNoToken) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  MemoryScene scene(*peer);
  // A program of another user listening where the gateway should be: it must be sent nothing
  // that carries the token.
  testing_support::OtherUserListener stranger;
  ASSERT_TRUE(stranger.start(static_cast<std::uint16_t>(scene.port()))) << stranger.log();

  AppSession app(scene.home(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "记忆中心")) << page_text(app);
  const std::string told = "端口 " + std::to_string(scene.port()) + " 已被其他用户的程序占用";
  ASSERT_TRUE(e2e_testing::page_shows(app, "memory", told, 60000)) << page_text(app);
  centre_text(app, told);
  testing_support::write_screenshot_artifact(app, "memory-port-of-another-user.png");

  // The frame's status says the same, and the dashboard card names it.
  app.execute("window.__status = null; window.__VEXLAN__.invoke('get_service_status', {}).then(v => { window.__status = v; });"
              "return true;");
  ASSERT_TRUE(app.wait_for("return window.__status !== null;", 20000));
  const json status = app.execute("return window.__status;");
  EXPECT_EQ(status.value("running", true), false) << status.dump();
  EXPECT_EQ(status.value("port_error", ""), told) << status.dump();
  ASSERT_TRUE(e2e_testing::open_page(app, "仪表盘")) << page_text(app);
  EXPECT_TRUE(e2e_testing::page_shows(app, "dashboard", told, 20000)) << page_text(app);
  app.execute("document.querySelector('[data-page=\"dashboard\"] [role=\"alert\"]')?.scrollIntoView({block: 'center'});"
              "return true;");
  testing_support::write_screenshot_artifact(app, "dashboard-port-of-another-user.png");

  const std::string requests = stranger.record();
  EXPECT_EQ(requests.find(kToken), std::string::npos) << requests;
  EXPECT_EQ(requests.find("token="), std::string::npos) << requests;
  EXPECT_EQ(requests.find("GET /ws"), std::string::npos) << requests;
}

TEST(E2EMemory, LiveLineShowsOnTheFirstVisitAfterAFreshStart) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  // No origin of the manager listed yet: the first connect adds them and the gateway restarts
  // itself for that, cutting the page's first socket.
  MemoryScene scene(*peer, false);
  ASSERT_TRUE(scene.start_gateway()) << scene.gateway_log();

  AppSession app(scene.home(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "记忆中心")) << page_text(app);
  ASSERT_TRUE(shows(app, "实时状态：", 90000)) << page_text(app) << "\n" << scene.gateway_log();
  EXPECT_FALSE(shows(app, "实时 Dreaming 状态暂不可用", 500)) << page_text(app);
  centre_text(app, "实时状态：");
  testing_support::write_screenshot_artifact(app, "memory-dreaming-first-visit.png");
  const json origins = json::parse(read_file(scene.config_path()))["gateway"]["controlUi"]["allowedOrigins"];
  EXPECT_NE(std::find(origins.begin(), origins.end(), "vexlan://localhost"), origins.end()) << origins.dump();
  std::cout << "gateway log of the first visit:\n" << scene.gateway_log();
}

TEST(E2EMemory, PageStatusLiveDreamingSearchFilesLockAndFallback) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  MemoryScene scene(*peer);
  ASSERT_EQ(scene.index(), "");
  ASSERT_TRUE(scene.start_gateway()) << scene.gateway_log();
  const fs::path workspace = scene.state() / "workspace";

  AppSession app(scene.home(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "记忆中心")) << page_text(app);

  // Status tiles from `memory status --deep`, the live line through the window's WebSocket.
  ASSERT_TRUE(shows(app, "Memory 文件", 120000)) << page_text(app);
  EXPECT_TRUE(shows(app, "索引块", 1000)) << page_text(app);
  // The stub's embeddings make the peer report a usable provider and semantic search.
  EXPECT_TRUE(shows(app, "已就绪", 1000)) << page_text(app);
  EXPECT_TRUE(shows(app, "语义检索可用", 1000)) << page_text(app);
  app.execute("document.querySelector('" + kPage + "').scrollIntoView({block: 'start'}); return true;");
  testing_support::write_screenshot_artifact(app, "memory-status.png");
  ASSERT_TRUE(shows(app, "实时状态：", 60000)) << page_text(app) << "\n" << scene.gateway_log();
  EXPECT_TRUE(shows(app, "总信号 ", 1000)) << page_text(app);
  centre_text(app, "实时状态：");
  testing_support::write_screenshot_artifact(app, "memory-dreaming-live.png");

  // A word of MEMORY.md found through the index.
  const std::string query = kPage + " input[placeholder=\"例如：deployment / router vlan / 产品定位\"]";
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + query + "');", 10000)) << page_text(app);
  ASSERT_TRUE(app.send_keys(query, "咖啡"));
  ASSERT_TRUE(click_when_enabled(app, "搜索")) << page_text(app);
  EXPECT_TRUE(shows(app, "早上喝咖啡", 90000)) << page_text(app);

  // The missing dreams.md created, typed into and saved when the editor loses focus.
  ASSERT_FALSE(fs::exists(workspace / "dreams.md"));
  ASSERT_TRUE(select_file(app, "dreams.md")) << page_text(app);
  ASSERT_TRUE(click_when_enabled(app, "创建 dreams.md")) << page_text(app);
  const std::string dreams = kPage + " textarea[aria-label=\"dreams.md 内容\"]";
  ASSERT_TRUE(shows(app, "dreams.md 已保存", 20000)) << page_text(app);
  EXPECT_TRUE(fs::exists(workspace / "dreams.md"));
  EXPECT_TRUE(type_and_leave(app, dreams, "## 梦境记录", workspace / "dreams.md"))
      << read_file(workspace / "dreams.md") << "\n" << page_text(app);
  centre(app, dreams);
  testing_support::write_screenshot_artifact(app, "memory-file-editor.png");

  // With the file lock on and MEMORY.md on its list, MEMORY.md is shown read-only.
  write_file(scene.state() / "manager-settings.json",
             json{{"fileLocks", {{"enabled", true}, {"protectedPaths", {"MEMORY.md"}}}}}.dump(2));
  const std::string memory_text = read_file(workspace / "MEMORY.md");
  ASSERT_TRUE(e2e_testing::open_page(app, "关于"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('" + kPage + "');", 10000));
  ASSERT_TRUE(e2e_testing::open_page(app, "记忆中心"));
  ASSERT_TRUE(select_file(app, "MEMORY.md")) << page_text(app);
  const std::string memory = kPage + " textarea[aria-label=\"MEMORY.md 内容\"]";
  ASSERT_TRUE(app.wait_for("return document.querySelector('" + memory + "')?.value.includes('早上喝咖啡') ?? false;",
                           20000))
      << page_text(app);
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).readOnly;", json::array({memory})), true);
  EXPECT_TRUE(shows(app, "当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。", 5000)) << page_text(app);
  app.send_keys(memory, "改写");
  app.execute("document.querySelector(arguments[0]).blur(); return true;", json::array({memory}));
  EXPECT_EQ(read_file(workspace / "MEMORY.md"), memory_text);

  // The gateway stopped: the dreaming section falls back to the configuration summary.
  // A read the stop cut short first waits about 17 s for a restarting gateway to come back.
  scene.stop_gateway();
  ASSERT_TRUE(click_when_enabled(app, "刷新摘要", 45000)) << page_text(app);
  EXPECT_TRUE(shows(app, "实时 Dreaming 状态暂不可用，当前已回退到本地配置摘要。", 30000)) << page_text(app);
  EXPECT_TRUE(shows(app, "主日志", 1000)) << page_text(app);
  EXPECT_TRUE(shows(app, "dreams.md 已创建", 1000)) << page_text(app);
  EXPECT_TRUE(app.wait_for("return !document.querySelector('" + kPage + "').innerText.includes('实时状态：');", 5000))
      << page_text(app);
  centre_text(app, "实时 Dreaming 状态暂不可用");
  testing_support::write_screenshot_artifact(app, "memory-dreaming-fallback.png");
}

}  // namespace
