#include "gateway/port_hold.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "gateway/probes.h"
#include "logs/operation_log.h"
#include "store/config_document.h"
#include "store/file_write.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;

// A bind that fails means the port is bound: what listens there decides, looked at this often.
constexpr int kHoldChecks = 3;
constexpr auto kHoldCheckPause = 300ms;

// GATEWAY_PORT_LOCK: shared by the runs for their whole length, exclusive for a change. A change
// that waits keeps new runs out, so that a stream of runs cannot hold it off for good.
std::mutex g_port_lock_mutex;
std::condition_variable g_port_lock_released;
int g_runs = 0;
bool g_changing = false;
int g_changes_waiting = 0;
// What the calling thread holds of it: a change may nest (a restart stops and starts), and a
// run within a change, or within a run, takes nothing more.
thread_local int t_change_depth = 0;
thread_local int t_run_depth = 0;

// LOOPBACK_HOLDS: the socket holding 127.0.0.1 of a port, and how many runs share it (a second
// bind of the same address would fail).
struct LoopbackHold {
  UniqueFd socket;
  int runs = 0;
};
std::mutex g_holds_mutex;
std::map<std::uint16_t, LoopbackHold> g_holds;

// 0 once 127.0.0.1:{port} is held for one more run, else the bind's errno. No SO_REUSEADDR:
// with it, another user's socket that sets it too could bind beside ours and listen.
int take_loopback(std::uint16_t port) {
  std::lock_guard lock(g_holds_mutex);
  if (const auto held = g_holds.find(port); held != g_holds.end()) {
    ++held->second.runs;
    return 0;
  }
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    return errno;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return errno;
  }
  g_holds.emplace(port, LoopbackHold{std::move(socket), 1});
  return 0;
}

void release_loopback(std::uint16_t port) {
  std::lock_guard lock(g_holds_mutex);
  const auto held = g_holds.find(port);
  if (held != g_holds.end() && --held->second.runs == 0) {
    g_holds.erase(held);
  }
}

}  // namespace

std::string port_not_held_text(std::uint16_t port) {
  return fmt::format("端口 {} 上没有程序监听，但端口仍被占用，请稍后再试", port);
}

GatewayPortHold::GatewayPortHold(std::uint16_t port)
    : m_port(port), m_shares_lock(t_change_depth == 0 && t_run_depth == 0) {
  ++t_run_depth;
  if (!m_shares_lock) {
    return;
  }
  std::unique_lock lock(g_port_lock_mutex);
  g_port_lock_released.wait(lock, [] { return !g_changing && g_changes_waiting == 0; });
  ++g_runs;
}

GatewayPortHold::GatewayPortHold(GatewayPortHold&& other) noexcept
    : m_port(other.m_port),
      m_shares_lock(std::exchange(other.m_shares_lock, false)),
      m_holds_socket(std::exchange(other.m_holds_socket, false)) {
  // The thread's count follows the one live holder.
  ++t_run_depth;
}

GatewayPortHold::~GatewayPortHold() {
  --t_run_depth;
  if (m_holds_socket) {
    release_loopback(m_port);
  }
  if (m_shares_lock) {
    std::lock_guard lock(g_port_lock_mutex);
    if (--g_runs == 0) {
      g_port_lock_released.notify_all();
    }
  }
}

Result<GatewayPortHold> GatewayPortHold::take() {
  const auto config = store::read_openclaw_config();
  if (!config) {
    return fail(config.error());
  }
  GatewayPortHold hold(gateway_port_of(*config));
  for (int check = 1;; ++check) {
    const int error = take_loopback(hold.m_port);
    if (error == 0) {
      hold.m_holds_socket = true;
      return hold;
    }
    if (error != EADDRINUSE) {
      return fail(fmt::format("无法占用端口 {}: {}", hold.m_port, store::os_error_text(error)));
    }
    // Something is bound there: what listens decides.
    TRY(refuse_other_users_listener(hold.m_port));
    if (port_has_listening_socket(hold.m_port) != false) {
      // This user's listener, our gateway; or /proc cannot tell, as before.
      return hold;
    }
    if (check == kHoldChecks) {
      return fail(port_not_held_text(hold.m_port));
    }
    std::this_thread::sleep_for(kHoldCheckPause);
  }
}

std::vector<std::pair<std::string, std::string>> GatewayPortHold::child_env() const {
  return {{"OPENCLAW_GATEWAY_PORT", std::to_string(m_port)}};
}

GatewayChangeLock::GatewayChangeLock() : m_takes(t_change_depth == 0) {
  // A run that waited here for the runs to end would wait for itself.
  assert(t_run_depth == 0);
  ++t_change_depth;
  if (!m_takes) {
    return;
  }
  std::unique_lock lock(g_port_lock_mutex);
  ++g_changes_waiting;
  if (g_runs > 0) {
    lock.unlock();
    logs::service_log("[服务] 等待正在连接 Gateway 的 OpenClaw 命令结束...");
    lock.lock();
  }
  g_port_lock_released.wait(lock, [] { return !g_changing && g_runs == 0; });
  --g_changes_waiting;
  g_changing = true;
}

GatewayChangeLock::~GatewayChangeLock() {
  --t_change_depth;
  if (!m_takes) {
    return;
  }
  std::lock_guard lock(g_port_lock_mutex);
  g_changing = false;
  g_port_lock_released.notify_all();
}

}  // namespace gateway
