#pragma once
// A loopback TLS listener whose certificate is made when it starts and signed by itself, so a
// client that checks certificates refuses it.

#include <memory>
#include <string>

#include "support/http_server.h"

namespace testing_support {

class SelfSignedTlsServer {
 public:
  /// Starts accepting on 127.0.0.1 (port 0); `ok()` tells whether key, certificate and socket
  /// could be made.
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  bool ok() const { return m_ctx != nullptr && m_server->ok(); }
  /// "https://127.0.0.1:{port}"
  std::string origin() const;

 private:
  void* m_ctx = nullptr;  // SSL_CTX
  std::unique_ptr<LoopbackHttpServer> m_server;  // stops before the context goes
};

}  // namespace testing_support
