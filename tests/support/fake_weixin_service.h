#pragma once
// A loopback fake of the WeChat service that the stand-in plugin in tests/channels/weixin_plugin
// asks for every step (the plugin finds it through FAKE_WEIXIN_SERVICE).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.h"

namespace testing_support {

/// The fake service: answers /start with the next start step and /step with the next wait
/// step (or {"idle": true}), and keeps what the plugin sent.
class FakeWeixinService {
 public:
  FakeWeixinService()
      : m_server([this](const testing_support::HttpRequest& request) { return handle(request); }) {}

  void on_start(nlohmann::json step) {
    std::lock_guard lock(m_mutex);
    m_start.push_back(std::move(step));
  }
  void then(nlohmann::json step) {
    std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
  }
  std::vector<std::string> digits() {
    std::lock_guard lock(m_mutex);
    return m_digits;
  }
  std::vector<nlohmann::json> requests(const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> out;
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
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    m_requests.emplace_back(request.path, body);
    nlohmann::json reply = {{"idle", true}};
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
      reply = nlohmann::json::object();
    }
    m_changed.notify_all();
    return {200, "application/nlohmann::json", reply.dump()};
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<nlohmann::json> m_start;
  std::deque<nlohmann::json> m_steps;
  std::vector<std::string> m_digits;
  std::vector<std::pair<std::string, nlohmann::json>> m_requests;
  testing_support::LoopbackHttpServer m_server;
};

/// The steps the service answers with.
inline nlohmann::json weixin_start_step(const std::string& key, const std::string& qr) {
  return {{"result", {{"message", "使用微信扫描二维码"}, {"sessionKey", key}, {"qrDataUrl", qr}}}};
}
inline nlohmann::json weixin_print_step(const std::string& text) { return {{"print", text}}; }
inline nlohmann::json weixin_ask_step(const std::string& text) { return {{"ask", text}}; }
inline nlohmann::json weixin_result_step(bool connected, const std::string& message,
                                         nlohmann::json account_id = nullptr) {
  nlohmann::json out = {{"connected", connected}, {"message", message}};
  if (!account_id.is_null()) {
    out["accountId"] = std::move(account_id);
  }
  return {{"result", out}};
}

}  // namespace testing_support
