#pragma once
// The WeChat QR login's test set-up: the peer's Node.js as the managed runtime, the stand-in
// plugin in tests/channels/weixin_plugin, and a loopback fake of the WeChat service that the
// stand-in asks for every step.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "channels/channels_fixture.h"
#include "channels/weixin_helper.h"
#include "support/http_server.h"
#include "support/peer.h"

namespace weixin_testing {

using namespace channels_testing;

inline fs::path stand_in_plugin() {
  return fs::path(VEXLAN_SOURCE_DIR) / "tests" / "channels" / "weixin_plugin" / "index.mjs";
}

/// The fake service: answers /start with the next start step and /step with the next wait
/// step (or {"idle": true}), and keeps what the plugin sent.
class FakeWeixinService {
 public:
  FakeWeixinService()
      : m_server([this](const testing_support::HttpRequest& request) { return handle(request); }) {}

  void on_start(json step) {
    std::lock_guard lock(m_mutex);
    m_start.push_back(std::move(step));
  }
  void then(json step) {
    std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
  }
  std::vector<std::string> digits() {
    std::lock_guard lock(m_mutex);
    return m_digits;
  }
  std::vector<json> requests(const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::vector<json> out;
    for (const auto& [p, body] : m_requests) {
      if (p == path) {
        out.push_back(body);
      }
    }
    return out;
  }
  /// Waits (up to a generous bound) until the plugin has taken every queued wait step.
  bool drained() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_steps.empty(); });
  }
  /// Waits until the digits reach `count`.
  bool digits_reach(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_digits.size() >= count; });
  }
  std::string origin() const { return m_server.origin(); }

 private:
  testing_support::HttpReply handle(const testing_support::HttpRequest& request) {
    std::lock_guard lock(m_mutex);
    json body = json::parse(request.body, nullptr, false);
    m_requests.emplace_back(request.path, body);
    json reply = {{"idle", true}};
    if (request.path == "/start") {
      if (!m_start.empty()) {
        reply = m_start.front();
        m_start.pop_front();
      } else {
        reply = {{"result", {{"message", "请扫码"}, {"sessionKey", "s-1"}, {"qrDataUrl", "https://qr/1"}}}};
      }
    } else if (request.path == "/step" && !m_steps.empty()) {
      reply = m_steps.front();
      m_steps.pop_front();
    } else if (request.path == "/digits") {
      m_digits.push_back(body.value("digits", ""));
      reply = json::object();
    }
    m_changed.notify_all();
    return {200, "application/json", reply.dump()};
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<json> m_start;
  std::deque<json> m_steps;
  std::vector<std::string> m_digits;
  std::vector<std::pair<std::string, json>> m_requests;
  testing_support::LoopbackHttpServer m_server;
};

/// The channel fixture with the peer's Node.js as the managed runtime's and the fake service.
template <class Base>
class WeixinTestOn : public Base {
 protected:
  void SetUp() override {
    // Before the fixture moves HOME: the peer is found through it.
    const auto peer = testing_support::find_peer();
    Base::SetUp();
    if (this->IsSkipped()) {
      return;
    }
    if (!peer) {
      GTEST_SKIP() << "the OpenClaw peer's Node.js is not installed";
    }
    const fs::path node = this->m_home / "openclaw" / ".runtime" / "node" / "bin" / "node";
    fs::create_directories(node.parent_path());
    fs::create_symlink(peer->node_bin / "node", node);
    m_service = std::make_unique<FakeWeixinService>();
    ::setenv("FAKE_WEIXIN_SERVICE", m_service->origin().c_str(), 1);
  }
  void TearDown() override {
    channels::stop_weixin_qr_helper();
    Base::TearDown();
  }

  static json start_step(const std::string& key, const std::string& qr) {
    return {{"result", {{"message", "使用微信扫描二维码"}, {"sessionKey", key}, {"qrDataUrl", qr}}}};
  }
  static json print(const std::string& text) { return {{"print", text}}; }
  static json ask(const std::string& text) { return {{"ask", text}}; }
  static json result(bool connected, const std::string& message, json account_id = nullptr) {
    json out = {{"connected", connected}, {"message", message}};
    if (!account_id.is_null()) {
      out["accountId"] = account_id;
    }
    return {{"result", out}};
  }

  std::unique_ptr<FakeWeixinService> m_service;
};

}  // namespace weixin_testing
