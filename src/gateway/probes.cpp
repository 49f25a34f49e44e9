/*
 * Answers questions about the gateway's port by asking the system. The port comes from the JSON
 * config. Listeners come from the platform socket listing, narrowed to what a loopback connection
 * reaches, with `lsof` run only when that listing yields nothing, including when the test seam is
 * set. Resource use comes from /proc-backed stats or from `ps` output, and reachability from
 * loopback TCP connects and a minimal HTTP GET. find_port_listener shares a one-entry cache of the
 * last pid its process walk found, guarded by a mutex. Failures become the default port, empty
 * lists, nullopt or false rather than errors.
 */
#include "gateway/probes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "gateway/owner_record.h"
#include "platform/port_listeners.h"
#include "platform/process_stats.h"
#include "runner/process.h"
#include "runner/shell.h"
#include "store/config_document.h"
#include "store/text.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// is_port_reachable's budget: a 1 s try, a 300 ms pause, then a 2 s try, so about 3.3 s at worst
// before it answers false.
constexpr auto kFirstConnect = 1000ms;
constexpr auto kConnectPause = 300ms;
constexpr auto kSecondConnect = 2000ms;
constexpr auto kHttpLimit = 1200ms;
// One read of this size is enough to see an HTTP status line.
constexpr std::size_t kHttpReadBytes = 128;
// lsof can stall on an unreachable network mount; a status query must not hang with it.
constexpr auto kLsofLimit = 10s;

// A TCP socket of its own, closed with its scope.
class Socket {
 public:
  // A failed socket() leaves a negative fd, which connect_within checks before anything else.
  Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  int fd() const { return m_fd.get(); }

 private:
  UniqueFd m_fd;
};

// Connects without blocking so poll can bound the wait, then restores the original flags so later
// send and recv block again. Returns false on a bad fd, an fcntl failure, an immediate refusal, a
// timeout or a socket error.
bool connect_within(const Socket& socket, std::uint16_t port, std::chrono::milliseconds limit) {
  if (socket.fd() < 0) {
    return false;
  }
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loopback connect may finish at once and return 0; the wait is then skipped but the flags are
  // still restored.
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      return false;
    }
    // The deadline is fixed once, so EINTR retries never stretch the total: with a 1000 ms limit
    // interrupted at 400 ms, the next poll waits about 600 ms.
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) {
        return false;
      }
      pollfd p{socket.fd(), POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      // Zero means poll timed out; any other error also ends the attempt.
      if (ready <= 0) {
        return false;
      }
      break;
    }
    // POLLOUT only says the attempt ended; SO_ERROR tells a completed connect from a refused one.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      return false;
    }
  }
  return ::fcntl(socket.fd(), F_SETFL, flags) == 0;
}

// Trims whitespace and allows one leading '+', which from_chars alone rejects; the whole text must
// parse. " +42 " gives 42, while "42a", "-1", "" and values past 64 bits give none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  text = store::trim_white_space(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Unlike parse_unsigned it does not trim, since its callers pass fields already split on
// whitespace.
std::optional<double> parse_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Fields are views into `line`, which must outlive them. "  12  3.4 " gives ["12", "3.4"]: runs of
// whitespace never make empty fields.
std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Trailing whitespace leaves start equal to i here, and the guard keeps that empty field out.
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
  return fields;
}

// Atomic so the seam can be set and read without a lock.
std::atomic<bool> g_lsof_listeners_for_tests = false;

// LAST_LISTENER: the port and pid of the last listener a walk through the processes found.
std::mutex g_last_listener_mutex;
// A single slot: remembering one port forgets any other, and a lookup for another port misses.
std::optional<std::pair<std::uint16_t, std::uint32_t>> g_last_listener;

std::optional<std::uint32_t> last_listener(std::uint16_t port) {
  std::lock_guard lock(g_last_listener_mutex);
  if (g_last_listener && g_last_listener->first == port) {
    return g_last_listener->second;
  }
  return std::nullopt;
}

void remember_listener(std::uint16_t port, std::uint32_t pid) {
  std::lock_guard lock(g_last_listener_mutex);
  g_last_listener = {port, pid};
}

// The port's listening sockets as the app and OpenClaw's command line meet them: what a
// connection to 127.0.0.1 reaches is the port's listener, whatever else listens on another
// address (another user's program on 127.0.0.2 does not make our gateway theirs). With nothing
// there, our own gateway bound elsewhere is still the port's; another user's program elsewhere
// holds nothing of it.
std::optional<std::vector<platform::ListeningSocket>> proc_listening_sockets(std::uint16_t port) {
  // With the seam on, this reads as an unavailable listing, so every caller takes its `lsof` path.
  if (g_lsof_listeners_for_tests) {
    return std::nullopt;
  }
  auto sockets = platform::listening_sockets(port);
  if (!sockets) {
    return std::nullopt;
  }
  // An empty vector means nothing listens; nullopt means the listing could not tell.
  return platform::sockets_reached_from_loopback(std::move(*sockets), ::geteuid());
}

// A socket whose owner is not this process's user: another user's program on the port.
bool any_other_users(const std::vector<platform::ListeningSocket>& sockets) {
  // Compared with the effective uid, the same one passed to sockets_reached_from_loopback.
  const uid_t self = ::geteuid();
  return std::any_of(sockets.begin(), sockets.end(),
                     [self](const platform::ListeningSocket& s) { return s.uid != self; });
}

// Takes the first executable `lsof` in PATH order, skipping empty entries, so "/a::/b" tries
// /a/lsof then /b/lsof. After that come the fixed folders.
std::optional<std::string> find_lsof() {
  // The manager's own PATH first; a desktop launch may lack the system folders.
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        std::string candidate = std::string(dir) + "/lsof";
        if (::access(candidate.c_str(), X_OK) == 0) {
          return candidate;
        }
      }
      // The last entry has no colon; substr up to npos already took the rest.
      if (colon == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* fixed : {"/usr/sbin/lsof", "/usr/bin/lsof", "/sbin/lsof", "/bin/lsof"}) {
    if (::access(fixed, X_OK) == 0) {
      return std::string(fixed);
    }
  }
  return std::nullopt;
}

}  // namespace

// A non-object config, a missing gateway object, a float, a non-number, or a value outside
// 1..65535 such as 0 or 70000 all give the default.
std::uint16_t gateway_port_of(const nlohmann::json& config) {
  const nlohmann::json* port = nullptr;
  if (config.is_object()) {
    if (auto g = config.find("gateway"); g != config.end() && g->is_object()) {
      if (auto p = g->find("port"); p != g->end()) {
        port = &*p;
      }
    }
  }
  if (port && (port->is_number_unsigned() || port->is_number_integer())) {
    // Both signed and unsigned JSON integers are read as int64, then range-checked.
    const auto value = port->get<std::int64_t>();
    if (value >= 1 && value <= 65535) {
      return static_cast<std::uint16_t>(value);
    }
  }
  return kDefaultGatewayPort;
}

std::uint16_t configured_gateway_port() {
  auto config = store::read_openclaw_config();
  return config ? gateway_port_of(*config) : kDefaultGatewayPort;
}

// Lines pass through parse_unsigned, so they are trimmed. Values over 32 bits and repeats are
// dropped, keeping first-seen order: "12\n12\nabc\n7" gives [12, 7].
std::vector<std::uint32_t> parse_listener_pids(std::string_view output) {
  std::vector<std::uint32_t> pids;
  const std::string text = store::utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const auto value = parse_unsigned(rest.substr(0, lf));
    if (value && *value <= 0xFFFFFFFFu) {
      const auto pid = static_cast<std::uint32_t>(*value);
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
        pids.push_back(pid);
      }
    }
    // A last line without a newline is still parsed before the loop ends.
    if (lf == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(lf + 1);
  }
  return pids;
}

// -n and -P skip host and port name lookups; -t prints only pids. A failed launch, a timeout or
// any nonzero exit gives an empty list.
std::vector<std::uint32_t> lsof_port_listeners(std::uint16_t port) {
  const auto lsof = find_lsof();
  if (!lsof) {
    return {};
  }
  runner::PreparedCommand command{*lsof, {"-nP", fmt::format("-iTCP:{}", port), "-sTCP:LISTEN", "-t"}, {}, {}};
  runner::RunOptions options;
  options.limit = kLsofLimit;
  auto outcome = runner::run_process(command, options);
  // lsof exits with 1 when nothing listens.
  if (!outcome || outcome->timed_out || !outcome->status.success()) {
    return {};
  }
  return parse_listener_pids(outcome->out);
}

// `lsof` answers only when the socket listing cannot; otherwise socket_holders of the filtered
// sockets gives the pids.
std::vector<std::uint32_t> list_port_listeners(std::uint16_t port) {
  const auto sockets = proc_listening_sockets(port);
  if (!sockets) {
    return lsof_port_listeners(port);
  }
  return platform::socket_holders(*sockets, false);
}

// The cheapest answer comes first: the caller's likely pid, then the cached pid, then a walk
// through every process, whose first pid is cached. Only the walk writes the cache.
PortListener find_port_listener(std::uint16_t port, std::optional<std::uint32_t> likely_pid) {
  const auto sockets = proc_listening_sockets(port);
  if (!sockets) {
    const auto pids = lsof_port_listeners(port);
    // `lsof` gives no owners, so socket_seen stays unknown and other_user keeps its false default.
    return {std::nullopt, pids.empty() ? std::nullopt : std::optional(pids.front())};
  }
  if (sockets->empty()) {
    // A definite "nothing listens", unlike the unknown of the `lsof` path.
    return {false, std::nullopt};
  }
  const bool other_user = any_other_users(*sockets);
  if (likely_pid && platform::process_holds_socket(*likely_pid, *sockets)) {
    return {true, likely_pid, other_user};
  }
  // The status is asked every 3 s and the listener seldom changes: the last one found comes
  // next, before a walk through every process.
  const auto last = last_listener(port);
  // Skips the cached pid when it equals likely_pid, which was just checked; a missing likely_pid
  // never equals a cached one.
  if (last && last != likely_pid && platform::process_holds_socket(*last, *sockets)) {
    return {true, last, other_user};
  }
  const auto pids = platform::socket_holders(*sockets, true);
  if (pids.empty()) {
    // A socket was seen but no holder was found; the cache is left as it was.
    return {true, std::nullopt, other_user};
  }
  remember_listener(port, pids.front());
  return {true, pids.front(), other_user};
}

std::string other_user_listener_text(std::uint16_t port) {
  return fmt::format("端口 {} 已被其他用户的程序占用", port);
}

// Fails only when the listing is known and has a socket of another user. An unknown listing, as on
// the `lsof` path, always passes.
Status refuse_other_users_listener(std::uint16_t port) {
  const auto sockets = proc_listening_sockets(port);
  if (sockets && any_other_users(*sockets)) {
    return fail(other_user_listener_text(port));
  }
  return {};
}

std::optional<bool> port_has_listening_socket(std::uint16_t port) {
  const auto sockets = proc_listening_sockets(port);
  // Three answers: true, false, or none when the listing is unavailable.
  return sockets ? std::optional(!sockets->empty()) : std::nullopt;
}

std::optional<std::uint32_t> first_port_listener(std::uint16_t port) {
  const auto record = read_gateway_owner();
  // The owner record's pid goes first, so while our gateway still holds the port the process walk
  // is skipped.
  return find_port_listener(port, record ? record->pid : std::nullopt).pid;
}

void set_lsof_listeners_for_tests(bool on) {
  g_lsof_listeners_for_tests = on;
}

bool connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  Socket socket;
  // The socket closes as it leaves scope on return, so nothing is sent.
  return connect_within(socket, port, limit);
}

bool is_port_reachable(std::uint16_t port) {
  if (connect_loopback(port, kFirstConnect)) {
    return true;
  }
  // The pause gives a listener that is restarting time to bind again before the longer second try.
  std::this_thread::sleep_for(kConnectPause);
  return connect_loopback(port, kSecondConnect);
}

bool probe_gateway_http(std::uint16_t port, std::string_view path) {
  Socket socket;
  if (!connect_within(socket, port, kHttpLimit)) {
    return false;
  }
  // After connect_within restores blocking mode, these 1.2 s timeouts keep send and recv from
  // hanging. Their results are not checked.
  timeval tv{};
  tv.tv_sec = 1;
  tv.tv_usec = 200'000;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  std::string_view rest = request;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; the loop resends the rest
    // of a partial write.
    const ssize_t n = ::send(socket.fd(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero bytes or an error, a timeout included, fail the probe.
    if (n <= 0) {
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }

  char buf[kHttpReadBytes];
  ssize_t got = 0;
  do {
    // A single read: a reply whose first segment lacks the full status-line prefix fails.
    got = ::recv(socket.fd(), buf, sizeof buf, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return false;
  }
  const std::string text = store::utf8_lossy(std::string_view(buf, static_cast<std::size_t>(got)));
  std::size_t chars = 0;
  for (unsigned char c : text) {
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx).
    chars += (c & 0xC0) != 0x80;
  }
  // Any status counts: "HTTP/1.1 404 Not Found" is true, while an HTTP/2 preface or other bytes
  // are false.
  return chars > 8 && (text.starts_with("HTTP/1.1 ") || text.starts_with("HTTP/1.0 "));
}

// "05:03" gives 303, "1:02:03" gives 3723, "2-01:00:00" gives 176400. Parts are not range-checked
// ("99:99" gives 6039), and one part or four give none.
std::optional<std::uint64_t> parse_elapsed_time(std::string_view text) {
  text = store::trim_white_space(text);
  std::uint64_t days = 0;
  std::string_view clock = text;
  // The days prefix is split at the first '-', so "-5:00" has an empty day part and fails.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const auto d = parse_unsigned(text.substr(0, dash));
    if (!d) {
      return std::nullopt;
    }
    days = *d;
    clock = store::trim_white_space(text.substr(dash + 1));
  }
  std::vector<std::uint64_t> pieces;
  for (;;) {
    const std::size_t colon = clock.find(':');
    // An empty part, as in "1::2", fails the whole text.
    const auto piece = parse_unsigned(clock.substr(0, colon));
    if (!piece) {
      return std::nullopt;
    }
    pieces.push_back(*piece);
    if (colon == std::string_view::npos) {
      break;
    }
    clock.remove_prefix(colon + 1);
  }
  if (pieces.size() == 3) {
    return pieces[0] * 3600 + pieces[1] * 60 + pieces[2] + days * 86400;
  }
  if (pieces.size() == 2) {
    return pieces[0] * 60 + pieces[1] + days * 86400;
  }
  return std::nullopt;
}

// Reads the first non-blank line and splits it on whitespace. RSS in KiB becomes MiB, so 2048
// gives 2.0. Missing later fields stay null, and a bad CPU or elapsed field nulls only that
// measure.
ProcessMeasures parse_ps_measures(std::string_view output) {
  ProcessMeasures m;
  std::string_view line;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view candidate = rest.substr(0, lf);
    if (!store::trim_white_space(candidate).empty()) {
      line = candidate;
      break;
    }
    if (lf == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(lf + 1);
  }
  const auto fields = split_white_space(line);
  const auto rss = fields.empty() ? std::nullopt : parse_number(fields[0]);
  if (!rss) {
    return m;
  }
  m.memory_mb = *rss / 1024.0;
  if (fields.size() > 1) {
    m.cpu_percent = parse_number(fields[1]);
  }
  if (fields.size() > 2) {
    m.uptime_seconds = parse_elapsed_time(fields[2]);
  }
  return m;
}

ProcessMeasures process_measures(std::uint32_t pid) {
  const auto stats = platform::read_process_stats(pid);
  if (!stats) {
    return {};
  }
  // The same KiB-to-MiB division as parse_ps_measures, so both sources report alike.
  return {static_cast<double>(stats->rss_kib) / 1024.0, stats->cpu_percent, stats->elapsed_seconds};
}

ProcessMeasures ps_process_measures(std::uint32_t pid) {
  // The trailing '=' on each column suppresses the header, so a live pid gives one line of three
  // fields.
  auto output = runner::run_program_capture(
      "ps", {"-o", "rss=", "-o", "%cpu=", "-o", "etime=", "-p", std::to_string(pid)});
  if (!output) {
    return {};
  }
  return parse_ps_measures(*output);
}

}  // namespace gateway
