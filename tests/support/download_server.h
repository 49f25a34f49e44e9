#pragma once
// A loopback download server for tests: HTTP/1.1 on 127.0.0.1 (port 0, the port it got read
// back), serving what the test puts at each path: any status, a body stated by length or sent
// chunked, a body read from a file, an answer cut off mid-body. Every request is logged.
// Paths nobody set answer 404.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace testing_support {

struct Route {
  int status = 200;
  std::string body{};
  /// Streamed from this file instead of `body`.
  std::optional<std::filesystem::path> file{};
  /// Sent with chunked transfer encoding (no length stated).
  bool chunked = false;
  /// The connection is closed after this many body bytes (the length stated is the whole).
  std::optional<std::size_t> abort_after{};
  /// The Content-Length stated instead of the body's own (the body is sent as it is).
  std::optional<std::uint64_t> stated_length{};
  /// Further header lines, e.g. "Location: /elsewhere".
  std::vector<std::string> headers{};
  /// The status line's reason phrase instead of the standard one.
  std::optional<std::string> reason{};
  /// Bytes per send; progress needs several chunks.
  std::size_t chunk_size = 64 * 1024;
};

class DownloadServer {
 public:
  DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  bool ok() const { return m_server.ok(); }
  int port() const { return m_server.port(); }
  /// "http://127.0.0.1:{port}", no trailing slash.
  std::string base_url() const;

  void set(const std::string& path, Route route);
  /// Serves `body` at `path` and its SHA-256 at `path`.sha256 ("{hex}  {name}\n").
  void set_with_digest(const std::string& path, const std::string& body);
  void set_file_with_digest(const std::string& path, const std::filesystem::path& file);

  /// "GET /path" for every request so far, in order.
  std::vector<std::string> requests() const;
  /// Every request so far, in order.
  std::vector<HttpRequest> received() const;
  /// How many requests asked for `path`.
  std::size_t count(const std::string& path) const;

 private:
  void handle(int fd, const HttpRequest& request);

  mutable std::mutex m_mutex;
  std::map<std::string, Route> m_routes;
  std::vector<std::string> m_requests;
  std::vector<HttpRequest> m_received;
  LoopbackHttpServer m_server;  // last: stops serving before the routes go
};

/// Lower-case hexadecimal SHA-256 of the bytes, or of the file's content.
std::string sha256_hex(const std::string& bytes);
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace testing_support
