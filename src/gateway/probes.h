#pragma once
// Probes of the gateway, each answered afresh from the system and the network: the
// configured port, the processes listening on it, their resource use, TCP and HTTP answers.
// None of them fails: a failure reads as the default port, no listener, null or false.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gateway {

inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

/// /gateway/port when it is a JSON integer from 1 to 65535, else 18789.
std::uint16_t gateway_port_of(const nlohmann::json& config);

/// The port of openclaw.json (read without CONFIG_WRITE_LOCK); 18789 when it cannot be read.
std::uint16_t configured_gateway_port();

/// The pids in `lsof -t` output: one decimal per line ("+" allowed), others skipped, repeats dropped.
std::vector<std::uint32_t> parse_listener_pids(std::string_view output);

/// The processes listening on the TCP port, as `lsof -t` lists them, from /proc (with `lsof`
/// only where /proc/net cannot be read); empty on any failure.
std::vector<std::uint32_t> list_port_listeners(std::uint16_t port);

/// The same from `lsof` itself; empty on any failure.
std::vector<std::uint32_t> lsof_port_listeners(std::uint16_t port);

/// What listens on the port where a connection to 127.0.0.1 lands (this user's listener anywhere
/// on the port when nothing listens there): whether a listening socket is there (none when only
/// `lsof` could be asked), the first process found holding it, and whether one of its sockets
/// belongs to another user. The listener questions below all see the port this way.
struct PortListener {
  std::optional<bool> socket_seen;
  std::optional<std::uint32_t> pid;
  bool other_user = false;
};

/// `likely_pid` (the owner record's), then the listener found last time, are asked first: when
/// one holds the socket the walk through every process is spared.
PortListener find_port_listener(std::uint16_t port, std::optional<std::uint32_t> likely_pid);

/// Whether a socket listens on the port, from /proc alone; none where /proc/net cannot be read.
std::optional<bool> port_has_listening_socket(std::uint16_t port);

/// "端口 {port} 已被其他用户的程序占用": what is said of a port where another user listens.
std::string other_user_listener_text(std::uint16_t port);

/// Fails with other_user_listener_text when a socket listening on the port belongs to another
/// user: nothing that carries the gateway token may go there. Succeeds when every listener is
/// this user's, none listens (a forwarded port), or /proc cannot tell.
Status refuse_other_users_listener(std::uint16_t port);

/// find_port_listener's pid, with the owner record's pid asked first.
std::optional<std::uint32_t> first_port_listener(std::uint16_t port);

/// Test seam: answer the listener questions from `lsof` as where /proc/net cannot be read.
void set_lsof_listeners_for_tests(bool on);

/// A TCP connect to 127.0.0.1 within `limit`; closed at once, nothing sent.
bool connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

/// A connect within 1 s, else after 300 ms another within 2 s.
bool is_port_reachable(std::uint16_t port);

/// True when a GET of `path` is answered with an HTTP/1.x status line, whatever the status.
/// One read of at most 128 bytes; 1.2 s limits on connect, write and read.
bool probe_gateway_http(std::uint16_t port, std::string_view path);

struct ProcessMeasures {
  std::optional<double> memory_mb;
  std::optional<double> cpu_percent;
  std::optional<std::uint64_t> uptime_seconds;
};

/// "[[days-]hours:]minutes:seconds" in seconds; none when malformed.
std::optional<std::uint64_t> parse_elapsed_time(std::string_view text);

/// The first non-blank line of `ps -o rss= -o %cpu= -o etime=`: resident KiB, share, elapsed.
/// A first field that is no number makes all three null.
ProcessMeasures parse_ps_measures(std::string_view output);

/// The measures of a running process from /proc, as `ps` computes them; all null when it is gone.
ProcessMeasures process_measures(std::uint32_t pid);

/// The same from `ps` itself; all null when it fails.
ProcessMeasures ps_process_measures(std::uint32_t pid);

}  // namespace gateway
