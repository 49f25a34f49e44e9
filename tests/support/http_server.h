#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for the fakes of outside services: one
// request per connection, answered whole (or streamed by the handler), then the connection is
// closed.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

struct HttpRequest {
  std::string method;
  std::string path;  // the target without its query, percent-decoded
  std::string query;  // the raw text after "?", without it
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  /// Writes the whole answer (status line, headers, body) to the connection itself.
  using StreamHandler = std::function<void(int fd, const HttpRequest&)>;

  /// Starts serving on its own thread; `ok()` tells whether the socket could be opened.
  /// Serves each accepted connection itself, without reading a request: another protocol.
  struct RawConnections {
    std::function<void(int fd)> handler;
  };

  explicit LoopbackHttpServer(Handler handler);
  explicit LoopbackHttpServer(StreamHandler handler);
  explicit LoopbackHttpServer(RawConnections raw);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool ok() const { return m_listen_fd >= 0; }
  int port() const { return m_port; }
  /// "http://127.0.0.1:{port}"
  std::string origin() const;

 private:
  void start();
  void serve();
  void handle(int fd);

  Handler m_handler;
  StreamHandler m_stream;
  std::function<void(int fd)> m_raw;
  int m_listen_fd = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  std::thread m_thread;
};

/// A loopback listener that accepts no connection: the kernel completes the handshake and the
/// request waits for an answer that never comes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool ok() const { return m_fd >= 0; }
  std::string origin() const;

 private:
  int m_fd = -1;
  int m_port = 0;
};

/// The reason phrase of an HTTP status line ("Status" for a code without one here).
const char* reason_phrase(int status);

/// Sends every byte unless the peer goes away; false then.
bool send_bytes(int fd, std::string_view bytes);

/// A loopback port nothing listens on (bound, then released).
int closed_port();

}  // namespace testing_support
