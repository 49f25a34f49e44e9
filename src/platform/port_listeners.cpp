#include "platform/port_listeners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "platform/proc_files.h"

namespace platform {
namespace {

// The kernel's TCP_LISTEN state in the "st" column.
constexpr std::uint64_t kTcpListen = 0x0A;
constexpr std::string_view kSocketLinkPrefix = "socket:[";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
  if (!link.starts_with(kSocketLinkPrefix) || !link.ends_with(']')) {
    return std::nullopt;
  }
  link.remove_prefix(kSocketLinkPrefix.size());
  link.remove_suffix(1);
  return proc_number(link);
}

bool holds_one_of(int fd_dir, std::span<const ListeningSocket> sockets) {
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
  const auto value = proc_number(name);
  if (!value || *value == 0 || *value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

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
    const std::string_view local = fields[1];
    const std::size_t colon = local.rfind(':');
    if (colon == std::string_view::npos || proc_number(local.substr(colon + 1), 16) != port ||
        proc_number(fields[3], 16) != kTcpListen) {
      continue;
    }
    const auto uid = proc_number(fields[7]);
    const auto inode = proc_number(fields[9]);
    if (!uid || !inode || *inode == 0 || *uid > 0xFFFFFFFFu) {
      continue;
    }
    found.push_back({*inode, static_cast<std::uint32_t>(*uid)});
  }
  return found;
}

std::optional<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port) {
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

bool process_holds_socket(std::uint32_t pid, std::span<const ListeningSocket> sockets) {
  const std::string path = fmt::format("/proc/{}/fd", pid);
  const int fd_dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_dir >= 0 && holds_one_of(fd_dir, sockets);
}

std::vector<std::uint32_t> socket_holders(std::span<const ListeningSocket> sockets, bool first_only) {
  std::vector<std::uint32_t> pids;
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
