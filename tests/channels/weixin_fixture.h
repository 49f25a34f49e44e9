#pragma once
// The WeChat QR login's test set-up: the peer's Node.js as the managed runtime, the stand-in
// plugin in tests/channels/weixin_plugin, and a loopback fake of the WeChat service that the
// stand-in asks for every step.

#include "channels/channels_fixture.h"
#include "channels/weixin_helper.h"
#include "support/fake_weixin_service.h"
#include "support/peer.h"

namespace weixin_testing {

using namespace channels_testing;
using testing_support::FakeWeixinService;

inline fs::path stand_in_plugin() {
  return fs::path(VEXLAN_SOURCE_DIR) / "tests" / "channels" / "weixin_plugin" / "index.mjs";
}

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
    return testing_support::weixin_start_step(key, qr);
  }
  static json print(const std::string& text) { return testing_support::weixin_print_step(text); }
  static json ask(const std::string& text) { return testing_support::weixin_ask_step(text); }
  static json result(bool connected, const std::string& message, json account_id = nullptr) {
    return testing_support::weixin_result_step(connected, message, std::move(account_id));
  }

  std::unique_ptr<FakeWeixinService> m_service;
};

}  // namespace weixin_testing
