#pragma once
// The gateway's port while OpenClaw's command line runs a command that connects to the gateway
// (`cron …`, `doctor`, `health`): such a command boots for seconds, then sends the gateway token
// to whatever answers on the port. GATEWAY_PORT_LOCK orders those runs against the manager's
// own start, stop and restart of the gateway, so that none opens the port under a run.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace gateway {

/// "端口 {port} 上没有程序监听，但端口仍被占用，请稍后再试": the port stays bound by something
/// that neither listens nor lets the run hold it.
std::string port_not_held_text(std::uint16_t port);

/// The port of openclaw.json kept for one run of such a command, from take() until it is
/// destroyed, which its holder does once the command's process has ended.
class GatewayPortHold {
 public:
  /// Reads the port from openclaw.json and holds GATEWAY_PORT_LOCK shared (waiting while a start,
  /// stop or restart of ours runs or waits). A listener of this user on 127.0.0.1 of the port
  /// (our gateway) is left to answer; where nothing is bound, 127.0.0.1 of the port is held by
  /// a socket that never listens, shared by the runs at the time: a connection fails at once as
  /// to nothing, and no other program can listen on 127.0.0.1, 0.0.0.0 or [::] of the port.
  /// Fails with the configuration's read error (OpenClaw also reads JSON5: no port is guessed),
  /// other_user_listener_text for another user's listener, port_not_held_text when the port
  /// stays bound with no listener after a few checks, or the socket's own error.
  static Result<GatewayPortHold> take();

  GatewayPortHold(GatewayPortHold&& other) noexcept;
  GatewayPortHold& operator=(GatewayPortHold&&) = delete;
  GatewayPortHold(const GatewayPortHold&) = delete;
  ~GatewayPortHold();

  std::uint16_t port() const { return m_port; }
  /// OPENCLAW_GATEWAY_PORT with the port: the command connects where the check looked, whatever
  /// the state folder's .env or the manager's own environment say.
  std::vector<std::pair<std::string, std::string>> child_env() const;

 private:
  explicit GatewayPortHold(std::uint16_t port);

  std::uint16_t m_port = 0;
  bool m_shares_lock = false;
  bool m_holds_socket = false;
};

/// Holds GATEWAY_PORT_LOCK exclusively while it lives: a start, stop or restart of the gateway by
/// this process waits for the runs above to end (each has its time limit; `openclaw doctor` may
/// take 10 minutes) and says so in the service log, and runs wait for it. One change at a time.
/// A thread that holds it already takes nothing more; one inside a run must not ask for it.
class GatewayChangeLock {
 public:
  GatewayChangeLock();
  ~GatewayChangeLock();
  GatewayChangeLock(const GatewayChangeLock&) = delete;
  GatewayChangeLock& operator=(const GatewayChangeLock&) = delete;

 private:
  bool m_takes = false;
};

}  // namespace gateway
