/*
 * Finds the TCP sockets listening on a port and the processes that hold them. listening_sockets
 * asks the kernel's netlink socket diagnostics first and reads /proc/net/tcp and tcp6 when that
 * fails. Each socket found carries its inode, its owner's uid and a LoopbackReach.
 * sockets_reached_from_loopback can narrow the list. socket_holders or process_holds_socket then
 * match the inodes against the "socket:[inode]" links under /proc/<pid>/fd.
 */
#include "platform/port_listeners.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "platform/proc_files.h"

namespace platform {
namespace {

// The kernel's TCP_LISTEN state in the "st" column.
constexpr std::uint64_t kTcpListen = 0x0A;
// A descriptor link to a socket reads as "socket:[12345]", the number being the socket's inode.
constexpr std::string_view kSocketLinkPrefix = "socket:[";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// "socket:[12345]" gives 12345, while "pipe:[7]", "/dev/null" or a non-number between the brackets
// gives none.
std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
  if (!link.starts_with(kSocketLinkPrefix) || !link.ends_with(']')) {
    return std::nullopt;
  }
  link.remove_prefix(kSocketLinkPrefix.size());
  link.remove_suffix(1);
  return proc_number(link);
}

bool holds_one_of(int fd_dir, std::span<const ListeningSocket> sockets) {
  // Takes ownership of fd_dir. On success the DIR closes it when dir leaves scope, and on failure
  // it is closed here, so callers never close it themselves.
  DirHandle dir(::fdopendir(fd_dir));
  if (!dir) {
    ::close(fd_dir);
    return false;
  }
  char target[64];
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const ssize_t n = ::readlinkat(::dirfd(dir.get()), entry->d_name, target, sizeof target);
    // readlinkat writes no terminating NUL, so the text is taken by length. A result that fills
    // the whole buffer may be cut short and is skipped; socket links are far shorter.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
      continue;
    }
    const auto inode = socket_inode_of_link(std::string_view(target, static_cast<std::size_t>(n)));
    if (inode && std::any_of(sockets.begin(), sockets.end(),
                             [&](const ListeningSocket& s) { return s.inode == *inode; })) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint32_t> pid_of_name(const char* name) {
  // /proc also holds names such as "self" and "net", which are not numbers; pid 0 and values past
  // 32 bits are rejected too.
  const auto value = proc_number(name);
  if (!value || *value == 0 || *value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// The local address of a table line ("0100007F" or 32 hex digits for IPv6), as the kernel
// printed it: each 32-bit word of the address in the machine's own byte order.
std::optional<std::vector<unsigned char>> table_address(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  for (std::size_t at = 0; at < hex.size(); at += 8) {
    const auto word = proc_number(hex.substr(at, 8), 16);
    if (!word) {
      return std::nullopt;
    }
    const auto value = static_cast<std::uint32_t>(*word);
    unsigned char raw[4];
    std::memcpy(raw, &value, sizeof raw);
    bytes.insert(bytes.end(), raw, raw + 4);
  }
  return bytes;
}

}  // namespace

LoopbackReach loopback_reach(std::span<const unsigned char> address, bool v6only) {
  static constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  auto equals = [](std::span<const unsigned char> a, std::span<const unsigned char> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  };
  auto all_zero = [](std::span<const unsigned char> a) {
    return std::all_of(a.begin(), a.end(), [](unsigned char b) { return b == 0; });
  };
  if (address.size() == 4) {
    return equals(address, kLoopback) ? LoopbackReach::exact
           : all_zero(address)        ? LoopbackReach::any_address
                                      : LoopbackReach::none;
  }
  // An IPv6-only socket never takes an IPv4 connection, so it reaches nothing whatever its
  // address, and neither does an address of a size other than 4 or 16.
  if (address.size() != 16 || v6only) {
    return LoopbackReach::none;
  }
  if (all_zero(address)) {
    return LoopbackReach::any_address;
  }
  return equals(address.first(12), kMappedPrefix) && equals(address.subspan(12), kLoopback) ? LoopbackReach::exact
                                                                                              : LoopbackReach::none;
}

std::vector<ListeningSocket> sockets_reached_from_loopback(std::vector<ListeningSocket> sockets, std::uint32_t uid) {
  // The enum lists none, any_address and exact in rising order, so std::max picks the best reach
  // present.
  LoopbackReach best = LoopbackReach::none;
  for (const auto& socket : sockets) {
    best = std::max(best, socket.reach);
  }
  if (best != LoopbackReach::none) {
    std::erase_if(sockets, [best](const ListeningSocket& socket) { return socket.reach != best; });
  } else {
    std::erase_if(sockets, [uid](const ListeningSocket& socket) { return socket.uid != uid; });
  }
  return sockets;
}

std::vector<ListeningSocket> parse_listening_sockets(std::string_view table, std::uint16_t port) {
  std::vector<ListeningSocket> found;
  while (!table.empty()) {
    const std::size_t lf = table.find('\n');
    const auto fields = proc_fields(table.substr(0, lf));
    table.remove_prefix(lf == std::string_view::npos ? table.size() : lf + 1);
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
    if (fields.size() < 10 || !fields[0].ends_with(':')) {
      continue;
    }
    // The header line's first field "sl" has no colon, so that line was skipped above. Local
    // "0100007F:1F90" splits at its last colon into address 0100007F and port 0x1F90, which is
    // 8080.
    const std::string_view local = fields[1];
    const std::size_t colon = local.rfind(':');
    // A port or state field that is not a hex number gives nullopt, which is unequal to any port
    // or state, so the line is skipped.
    if (colon == std::string_view::npos || proc_number(local.substr(colon + 1), 16) != port ||
        proc_number(fields[3], 16) != kTcpListen) {
      continue;
    }
    const auto uid = proc_number(fields[7]);
    const auto inode = proc_number(fields[9]);
    const auto address = table_address(local.substr(0, colon));
    if (!uid || !inode || !address || *inode == 0 || *uid > 0xFFFFFFFFu) {
      continue;
    }
    found.push_back({*inode, static_cast<std::uint32_t>(*uid), loopback_reach(*address, false)});
  }
  return found;
}

std::optional<std::vector<ListeningSocket>> proc_net_listening_sockets(std::uint16_t port) {
  // /proc/net/tcp is required. nullopt means the tables could not be read, while an empty list
  // means no listener was found.
  const auto v4 = read_proc_file("/proc/net/tcp");
  if (!v4) {
    return std::nullopt;
  }
  auto found = parse_listening_sockets(*v4, port);
  if (const auto v6 = read_proc_file("/proc/net/tcp6")) {
    auto more = parse_listening_sockets(*v6, port);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

namespace {

// One dump of the family's listening TCP sockets on `port` through `fd`; none when the kernel
// refuses or the answer breaks off.
std::optional<std::vector<ListeningSocket>> diag_dump(int fd, std::uint8_t family, std::uint16_t port) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  // A dump request (NLM_F_DUMP) for the family's TCP sockets whose state bit is set: 1 << 0x0A
  // keeps only LISTEN.
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1U << kTcpListen;
  // A zeroed sockaddr_nl, with nl_pid 0, addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  std::vector<ListeningSocket> found;
  alignas(nlmsghdr) char buffer[32768];
  // A dump may span several recv calls, so the loop reads until NLMSG_DONE. A closed or failing
  // socket ends it with nothing, so a partial list is never returned.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    int left = static_cast<int>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) {
        return found;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        return std::nullopt;
      }
      // Messages too short to hold an inet_diag_msg are skipped rather than read past.
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        continue;
      }
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The source port arrives in network order, hence ntohs; a socket with inode 0 is skipped.
      if (socket->idiag_state == kTcpListen && ntohs(socket->id.idiag_sport) == port && socket->idiag_inode != 0) {
        // The kernel adds IPV6_V6ONLY as an attribute of every IPv6 socket.
        bool v6only = false;
        // The attributes follow the inet_diag_msg, within this message's length.
        int attributes_left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
        for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, attributes_left);
             attribute = RTA_NEXT(attribute, attributes_left)) {
          if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1) {
            v6only = *static_cast<const std::uint8_t*>(RTA_DATA(attribute)) != 0;
          }
        }
        const auto* address = reinterpret_cast<const unsigned char*>(socket->id.idiag_src);
        // idiag_src holds 16 bytes, and an IPv4 socket uses only its first four.
        const std::size_t size = socket->idiag_family == AF_INET6 ? 16 : 4;
        found.push_back({socket->idiag_inode, socket->idiag_uid,
                         loopback_reach(std::span<const unsigned char>(address, size), v6only)});
      }
    }
  }
}

}  // namespace

std::optional<std::vector<ListeningSocket>> diag_listening_sockets(std::uint16_t port) {
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) {
    return std::nullopt;
  }
  // The IPv4 dump is required: if it fails, the whole answer is nothing, and listening_sockets
  // falls back to /proc.
  auto found = diag_dump(fd.get(), AF_INET, port);
  if (!found) {
    return std::nullopt;
  }
  // A system without IPv6 answers the second dump with an error: it has no such sockets.
  if (const auto v6 = diag_dump(fd.get(), AF_INET6, port)) {
    found->insert(found->end(), v6->begin(), v6->end());
  }
  return found;
}

std::optional<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port) {
  if (auto found = diag_listening_sockets(port)) {
    return found;
  }
  return proc_net_listening_sockets(port);
}

bool process_holds_socket(std::uint32_t pid, std::span<const ListeningSocket> sockets) {
  const std::string path = fmt::format("/proc/{}/fd", pid);
  const int fd_dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // holds_one_of takes the opened descriptor and closes it.
  return fd_dir >= 0 && holds_one_of(fd_dir, sockets);
}

std::vector<std::uint32_t> socket_holders(std::span<const ListeningSocket> sockets, bool first_only) {
  std::vector<std::uint32_t> pids;
  // With no sockets no process can hold one, so /proc is not scanned.
  if (sockets.empty()) {
    return pids;
  }
  DirHandle proc(::opendir("/proc"));
  if (!proc) {
    return pids;
  }
  while (const dirent* entry = ::readdir(proc.get())) {
    const auto pid = pid_of_name(entry->d_name);
    if (!pid) {
      continue;
    }
    const std::string fd_path = fmt::format("{}/fd", entry->d_name);
    const int fd_dir = ::openat(::dirfd(proc.get()), fd_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Another user's process (EACCES) or one that just ended: lsof does not see it either.
    if (fd_dir < 0 || !holds_one_of(fd_dir, sockets)) {
      continue;
    }
    pids.push_back(*pid);
    if (first_only) {
      break;
    }
  }
  // /proc lists in ascending pid order already; lsof prints in that order too.
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace platform
