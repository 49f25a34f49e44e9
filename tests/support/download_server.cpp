/*
 * Runs a loopback HTTP server for download tests. Tests register a Route per path, either with set
 * or with the digest helpers, which hash with OpenSSL's SHA-256 and publish a sidecar at
 * path.sha256. For each request, handle logs it, copies the matching route under m_mutex, then
 * writes the status line, headers and body straight to the socket. The body comes from memory or a
 * file and can be chunked, cut short or announced with another length. requests, received and
 * count read the log under the same mutex.
 */
#include "support/download_server.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>

namespace testing_support {
namespace fs = std::filesystem;

namespace {

// Two lower-case digits per byte, high nibble first: 0xA7 becomes "a7".
std::string hex(const unsigned char* bytes, unsigned size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string sha256_hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr);
  return hex(out, size);
}

// Hashes in 1 MiB reads so a large file is never held whole; gcount covers the short final read,
// and the read that reaches end of file ends the loop.
std::string sha256_file_hex(const fs::path& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &size);
  return hex(out, size);
}

DownloadServer::DownloadServer()
    : m_server(LoopbackHttpServer::StreamHandler(
          [this](int fd, const HttpRequest& request) { handle(fd, request); })) {}

std::string DownloadServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void DownloadServer::set(const std::string& path, Route route) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(route);
}

void DownloadServer::set_with_digest(const std::string& path, const std::string& body) {
  set(path, Route{.body = body});
  // rfind('/') + 1 keeps the last path segment: "/dl/app.tar" gives "app.tar"; with no slash, npos
  // + 1 wraps to 0 and the whole path is used.
  const std::string name = path.substr(path.rfind('/') + 1);
  set(path + ".sha256", Route{.body = sha256_hex(body) + "  " + name + "\n"});
}

void DownloadServer::set_file_with_digest(const std::string& path, const fs::path& file) {
  set(path, Route{.file = file, .chunk_size = 1 << 20});
  const std::string name = path.substr(path.rfind('/') + 1);
  set(path + ".sha256", Route{.body = sha256_file_hex(file) + "  " + name + "\n"});
}

std::vector<std::string> DownloadServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<HttpRequest> DownloadServer::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::size_t DownloadServer::count(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& request : m_requests) {
    // Each log entry is "METHOD /path", so the text after the first space is the path: "GET
    // /a.bin" counts toward "/a.bin".
    if (request.substr(request.find(' ') + 1) == path) {
      ++n;
    }
  }
  return n;
}

void DownloadServer::handle(int fd, const HttpRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  // A path with no route falls through to this 404 with a short body.
  Route route{.status = 404, .body = "not found"};
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(method + " " + path);
    m_received.push_back(request);
    // The route is copied so the response is written without holding the lock, and a concurrent
    // set cannot change it midway.
    if (auto found = m_routes.find(path); found != m_routes.end()) {
      route = found->second;
    }
  }

  // A file is streamed from disk in chunks; it may be larger than memory should hold.
  std::ifstream file;
  std::size_t body_size = route.body.size();
  if (route.file) {
    file.open(*route.file, std::ios::binary);
    std::error_code ec;
    body_size = static_cast<std::size_t>(fs::file_size(*route.file, ec));
  }
  std::ostringstream head;
  head << "HTTP/1.1 " << route.status << ' ' << route.reason.value_or(reason_phrase(route.status)) << "\r\n"
       << "Content-Type: application/octet-stream\r\nConnection: close\r\n";
  for (const auto& header : route.headers) {
    head << header << "\r\n";
  }
  // 204, 304 and HEAD responses get headers only, with no Content-Length.
  const bool has_body = route.status != 204 && route.status != 304 && method != "HEAD";
  if (route.chunked) {
    head << "Transfer-Encoding: chunked\r\n";
  } else if (has_body) {
    head << "Content-Length: " << route.stated_length.value_or(body_size) << "\r\n";
  }
  head << "\r\n";
  if (!send_bytes(fd, head.str()) || !has_body) {
    return;
  }
  // The body is cut at abort_after while Content-Length still states the whole: with a 100-byte
  // body and abort_after 40, the header says 100 and 40 bytes go out before returning.
  const std::size_t limit = std::min(route.abort_after.value_or(body_size), body_size);
  std::vector<char> chunk(route.chunk_size);
  for (std::size_t at = 0; at < limit;) {
    const std::size_t n = std::min(route.chunk_size, limit - at);
    if (route.file) {
      file.read(chunk.data(), static_cast<std::streamsize>(n));
    } else {
      std::copy_n(route.body.data() + at, n, chunk.data());
    }
    if (route.chunked) {
      std::ostringstream size;
      // Chunk sizes are written in hex: a 65536-byte piece is announced as "10000".
      size << std::hex << n << "\r\n";
      if (!send_bytes(fd, size.str())) {
        return;
      }
    }
    if (!send_bytes(fd, std::string_view(chunk.data(), n)) || (route.chunked && !send_bytes(fd, "\r\n"))) {
      return;
    }
    at += n;
  }
  // The closing zero-length chunk is left out whenever abort_after is set, even at or beyond the
  // body size, so a chunked abort ends without a terminator.
  if (route.chunked && !route.abort_after) {
    send_bytes(fd, "0\r\n\r\n");
  }
}

}  // namespace testing_support
