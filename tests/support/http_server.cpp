#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace testing_support {
namespace {

/// "%2f" and "%40" as clients write them in a request path.
std::string decode_path(const std::string& path) {
  // Each '%' followed by two characters that strtol reads whole as hex becomes one byte; otherwise
  // the '%' is copied as is. Example: "/a%2fb" gives "/a/b".
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const std::string code = path.substr(i + 1, 2);
      char* end = nullptr;
      const long value = std::strtol(code.c_str(), &end, 16);
      // end must sit two past the start, so both characters were hex digits; "%4z" stops after one
      // character and is kept literally.
      if (end == code.c_str() + 2) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

int bind_loopback(int& port, bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd, 64) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

// send may write fewer bytes than asked, so the view is advanced by what was written and the loop
// repeats; MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE, and EINTR is
// retried.
bool send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Binds without listening only to learn a free port, then closes it so nothing listens there;
// returns 0 when binding failed.
int closed_port() {
  int port = 0;
  const int fd = bind_loopback(port, false);
  if (fd >= 0) {
    ::close(fd);
  }
  return port;
}

// Listens but never calls accept, so connections complete in the backlog and wait unanswered; m_fd
// stays -1 when binding failed.
SilentServer::SilentServer() {
  m_fd = bind_loopback(m_port, true);
}

SilentServer::~SilentServer() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

std::string SilentServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
  start();
}

LoopbackHttpServer::LoopbackHttpServer(StreamHandler handler) : m_stream(std::move(handler)) {
  start();
}

LoopbackHttpServer::LoopbackHttpServer(RawConnections raw) : m_raw(std::move(raw.handler)) {
  start();
}

// If binding or the wake pipe fails, m_listen_fd stays -1 (ok() false) and no thread starts, so
// the destructor skips the join; the fd and port are stored before the thread starts so serve sees
// them.
void LoopbackHttpServer::start() {
  int port = 0;
  const int fd = bind_loopback(port, true);
  if (fd < 0) {
    return;
  }
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  m_listen_fd = fd;
  m_port = port;
  m_thread = std::thread([this] { serve(); });
}

// The pipe byte makes poll in serve report the wake descriptor; join still waits for a connection
// being handled, since serve handles connections on this same thread.
LoopbackHttpServer::~LoopbackHttpServer() {
  if (m_thread.joinable()) {
    (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
  }
  for (int fd : {m_listen_fd, m_wake[0], m_wake[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

std::string LoopbackHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackHttpServer::serve() {
  for (;;) {
    // Blocks with no timeout on the listener and the wake pipe; a wake is checked first, so
    // pending clients never delay shutdown.
    pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    // A failed accept is skipped rather than ending the loop.
    const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    // A five-second receive timeout keeps a client that stops sending from blocking the single
    // serving thread, and with it the destructor's join.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (m_raw) {
      m_raw(client);
    } else {
      handle(client);
    }
    ::close(client);
  }
}

void LoopbackHttpServer::handle(int fd) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  // Reads until the blank line that ends the head; more than 64 KiB without it, a timeout or a
  // closed peer drops the connection unanswered.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > 65536) {
      return;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::istringstream head(data.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  std::string target;
  // Example: "GET /a%2fb?x=1 HTTP/1.1" gives method GET, path "/a/b" and query "x=1"; the version
  // is ignored.
  std::istringstream(line) >> request.method >> target;
  const std::size_t question = target.find('?');
  request.path = decode_path(target.substr(0, question));
  if (question != std::string::npos) {
    request.query = target.substr(question + 1);
  }
  // Each header line loses its trailing CR, its name is lower-cased and the value's leading spaces
  // are skipped; a repeated name keeps its last value, and a line without a colon is ignored.
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') {
      ++value;
    }
    request.headers[name] = line.substr(value);
  }
  // Bytes already read past the head start the body; with Content-Length, reading continues until
  // that many have arrived, and a short body drops the connection.
  request.body = data.substr(head_end + 4);
  if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
    const std::size_t want = std::strtoull(length->second.c_str(), nullptr, 10);
    while (request.body.size() < want) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return;
      }
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // A stream handler writes the whole answer itself; otherwise the reply is framed with
  // Content-Length and Connection: close, matching one request per connection.
  if (m_stream) {
    m_stream(fd, request);
    return;
  }
  const HttpReply reply = m_handler(request);
  std::ostringstream out;
  out << "HTTP/1.1 " << reply.status << ' ' << reason_phrase(reply.status)
      << "\r\nContent-Type: " << reply.content_type << "\r\nContent-Length: " << reply.body.size()
      << "\r\nConnection: close\r\n\r\n"
      << reply.body;
  send_bytes(fd, out.str());
}

}  // namespace testing_support
