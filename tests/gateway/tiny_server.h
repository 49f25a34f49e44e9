/*
 * The constructor binds port 0, reads back the port the kernel picked and starts one thread that
 * polls the listener every 50 ms. With a reply, each connection gets at most one read of up to
 * 1024 bytes, the reply, and a close. Without a reply, the socket is kept in m_open.
 */
#pragma once
// A TCP server on 127.0.0.1 (port 0) that answers every connection with fixed bytes after
// reading the request, or stays silent, until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gateway_testing {

class TinyServer {
 public:
  /// `reply` none: accept and stay silent.
  explicit TinyServer(std::optional<std::string> reply) : m_reply(std::move(reply)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    // getsockname gives the chosen port in network order, hence ntohs.
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~TinyServer() {
    // The thread is stopped and joined before m_open is closed, because until join returns only
    // the thread touches that vector.
    m_stop = true;
    m_thread.join();
    for (int fd : m_open) ::close(fd);
    ::close(m_listen);
  }
  std::uint16_t port() const { return m_port; }
  int connections() const { return m_connections; }

 private:
  void serve() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      // The short poll timeout lets the loop see m_stop, so the destructor waits about 50 ms at
      // most.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_connections;
      if (m_reply) {
        char buf[1024];
        pollfd r{fd, POLLIN, 0};
        // The reply is sent even if no request arrives within 500 ms.
        if (::poll(&r, 1, 500) > 0) ::recv(fd, buf, sizeof buf, 0);
        ::send(fd, m_reply->data(), m_reply->size(), MSG_NOSIGNAL);
        ::close(fd);
      } else {
        m_open.push_back(fd);
      }
    }
  }

  std::optional<std::string> m_reply;
  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  // This is atomic because the test thread reads it while serve counts.
  std::atomic<int> m_connections{0};
  std::vector<int> m_open;
  std::thread m_thread;
};

}  // namespace gateway_testing
