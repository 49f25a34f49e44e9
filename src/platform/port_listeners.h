#pragma once
// Who listens on a TCP port, from the kernel's socket diagnostics (or its tables under /proc/net)
// and the processes' descriptors under /proc: the answer `lsof -t -iTCP:<port> -sTCP:LISTEN`
// gives, without a child process.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

/// How a TCP connection to 127.0.0.1 on the port finds a listening socket: the kernel hands it to
/// one bound to that very address (IPv4, or IPv4-mapped IPv6) before one bound to any address
/// (0.0.0.0, or :: unless IPv6-only); one bound elsewhere (127.0.0.2, ::1, a network address)
/// never gets it.
enum class LoopbackReach { none, any_address, exact };

struct ListeningSocket {
  std::uint64_t inode = 0;
  std::uint32_t uid = 0;
  LoopbackReach reach = LoopbackReach::none;
};

/// The reach of a socket bound to `address` (4 bytes for IPv4, 16 for IPv6, network order);
/// `v6only` as the socket's IPV6_V6ONLY.
LoopbackReach loopback_reach(std::span<const unsigned char> address, bool v6only);

/// The sockets a connection to 127.0.0.1 reaches, those of the best reach present. When none is
/// reached that way, those of `uid`: its listener bound only elsewhere (127.0.0.2, ::1, a network
/// address) is still the port's, where another user's socket that 127.0.0.1 does not reach holds
/// nothing.
std::vector<ListeningSocket> sockets_reached_from_loopback(std::vector<ListeningSocket> sockets, std::uint32_t uid);

/// The sockets in LISTEN on `port` in one table of /proc/net/tcp or /proc/net/tcp6 form, on any
/// local address; the header and malformed lines are skipped. The tables do not tell IPV6_V6ONLY:
/// a socket on :: is taken to accept IPv4 too, as it does by default.
std::vector<ListeningSocket> parse_listening_sockets(std::string_view table, std::uint16_t port);

/// The sockets in LISTEN on `port`, IPv4 and IPv6, of this process's network namespace, from
/// /proc/net/tcp and /proc/net/tcp6. Nothing when /proc/net/tcp cannot be read; a missing
/// /proc/net/tcp6 means a system without IPv6.
std::optional<std::vector<ListeningSocket>> proc_net_listening_sockets(std::uint16_t port);

/// The same asked of the kernel's socket diagnostics (NETLINK_SOCK_DIAG, as `ss -l` does), which
/// walk only the listening sockets where the tables walk every connection's bucket. Nothing when
/// the kernel does not answer.
std::optional<std::vector<ListeningSocket>> diag_listening_sockets(std::uint16_t port);

/// diag_listening_sockets, else proc_net_listening_sockets.
std::optional<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port);

/// True when the process holds a descriptor of one of `sockets` (false when its descriptors
/// cannot be read: gone, or another user's).
bool process_holds_socket(std::uint32_t pid, std::span<const ListeningSocket> sockets);

/// The processes holding one of `sockets`, in ascending pid order, among those whose
/// descriptors this process may read; with `first_only` the scan ends at the first.
std::vector<std::uint32_t> socket_holders(std::span<const ListeningSocket> sockets, bool first_only);

}  // namespace platform
