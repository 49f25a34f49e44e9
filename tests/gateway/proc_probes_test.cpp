// The listeners and process figures read from /proc, side by side with what `lsof -t` and `ps`
// answer about the same real sockets and processes.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "gateway/owner_record.h"
#include "gateway/probes.h"
#include "gateway/ps_compare.h"
#include "gateway/status.h"
#include "gateway/tiny_server.h"
#include "platform/port_listeners.h"
#include "store/store_fixture.h"
#include "support/webdriver.h"

namespace {

using namespace std::chrono_literals;
using Pids = std::vector<std::uint32_t>;

// Used as both the group and the user id when a process drops root, so the cases that use it run
// only as root.
constexpr uid_t kNobody = 65534;

// Describes one listener to set up: on() sets the family and address, and the chained modifiers
// add an owner, a second holder or a busy period.
struct ListenerSpec {
  int family = AF_INET;
  const char* address = "127.0.0.1";
  bool v6only = false;
  std::optional<uid_t> uid;
  /// A second process inherits the socket, as a forked worker would.
  bool shared = false;
  /// Spend this long on the processor before idling.
  std::chrono::milliseconds busy{0};

  static ListenerSpec on(int family, const char* address, bool v6only = false) {
    ListenerSpec spec;
    spec.family = family;
    spec.address = address;
    spec.v6only = v6only;
    return spec;
  }
  // The && qualifier lets these be called only on a temporary, so a chain such as
  // on(...).held_twice() ends as a plain value.
  ListenerSpec as_user(uid_t id) && {
    uid = id;
    return *this;
  }
  ListenerSpec held_twice() && {
    shared = true;
    return *this;
  }
  ListenerSpec busy_for(std::chrono::milliseconds time) && {
    busy = time;
    return *this;
  }
};

// The address is zeroed apart from the family and host, so the bind asks for port 0. The kernel
// picks a free port, which getsockname reads back into port. Returns the listening fd, or -1 on
// any failed step.
int bound_listener(const ListenerSpec& spec, std::uint16_t& port) {
  const int fd = ::socket(spec.family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  if (spec.family == AF_INET6) {
    // Set explicitly either way rather than left to the system default: with it off, a socket
    // bound to "::" also accepts IPv4, which the "both families" case depends on.
    const int v6only = spec.v6only ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, spec.address, &addr.sin6_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin6_port);
  } else {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, spec.address, &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  // The socket only shows as listening after listen(), so callers must not report the port before
  // this returns.
  return ::listen(fd, 16) == 0 ? fd : -1;
}

// A listener in a process group of its own, killed with its scope.
class ForkedListener {
 public:
  // The child makes its own process group, so the destructor's kill(-pid) reaches it and any
  // second holder it forks. It binds, optionally forks a holder that inherits the fd, spins for
  // the busy time, and only then reports its port and the holder's pid through the pipe. The
  // constructor therefore blocks for at least the busy time.
  explicit ForkedListener(const ListenerSpec& spec) {
    int report[2];
    // If the pipe fails, m_pid stays -1 and the port stays 0, which the tests' port checks catch.
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The group is dropped first: once the process runs as a non-root user, setgid would be
      // refused.
      if (spec.uid && (::setgid(*spec.uid) != 0 || ::setuid(*spec.uid) != 0)) ::_exit(1);
      std::uint16_t port = 0;
      if (bound_listener(spec, port) < 0) ::_exit(1);
      pid_t second = 0;
      if (spec.shared) {
        second = ::fork();
        // This process holds the listening fd only by inheritance. Its own death signal ties it to
        // the first child, not to the test process.
        if (second == 0) {
          ::prctl(PR_SET_PDEATHSIG, SIGKILL);
          for (;;) ::pause();
        }
      }
      // Spins rather than sleeps, so the process accumulates real CPU time. For example, 1500ms
      // makes the test expect a CPU share above 1%.
      const auto until = std::chrono::steady_clock::now() + spec.busy;
      while (std::chrono::steady_clock::now() < until) {
      }
      const std::uint32_t words[2] = {port, static_cast<std::uint32_t>(second)};
      (void)!::write(report[1], words, sizeof words);
      for (;;) ::pause();
    }
    ::close(report[1]);
    std::uint32_t words[2] = {0, 0};
    // A short read leaves port 0 and the pid list empty.
    if (::read(report[0], words, sizeof words) == sizeof words) {
      m_port = static_cast<std::uint16_t>(words[0]);
      m_pids.push_back(static_cast<std::uint32_t>(m_pid));
      if (words[1] != 0) m_pids.push_back(words[1]);
      // Sorted so the list compares equal, element by element, to the listener lists it is checked
      // against.
      std::sort(m_pids.begin(), m_pids.end());
    }
    ::close(report[0]);
  }
  // The negative pid signals the whole group, second holder included. waitpid reaps only the
  // direct child.
  ~ForkedListener() {
    if (m_pid > 0) {
      ::kill(-m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  std::uint16_t port() const { return m_port; }
  /// Every process holding the socket, ascending.
  const Pids& pids() const { return m_pids; }

 private:
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  Pids m_pids;
};

// Checks whether the IPv6 loopback can be bound, so the IPv6 cases can be skipped on hosts without
// it.
bool ipv6_available() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class ProcProbesTest : public store_testing::StoreTest {
 protected:
  // lsof is first checked against the fixture's own pids. Each /proc-based answer is then checked
  // against lsof: the full list must match, and the first listener is its front, or nullopt when
  // it is empty.
  void expect_as_lsof(std::uint16_t port, const Pids& want) {
    const Pids lsof = gateway::lsof_port_listeners(port);
    EXPECT_EQ(lsof, want) << "the fixture itself";
    EXPECT_EQ(gateway::list_port_listeners(port), lsof);
    EXPECT_EQ(gateway::first_port_listener(port),
              lsof.empty() ? std::nullopt : std::optional(lsof.front()));
    // The socket diagnostics name the sockets the tables under /proc/net list.
    const auto diag = platform::diag_listening_sockets(port);
    const auto table = platform::proc_net_listening_sockets(port);
    ASSERT_TRUE(diag.has_value());
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(inodes_and_uids(*diag), inodes_and_uids(*table));
    EXPECT_EQ(diag->empty(), want.empty());
  }

  // Reduces the sockets to sorted (inode, uid) pairs, so two sources that list the same sockets in
  // different orders still compare equal.
  static std::vector<std::pair<std::uint64_t, std::uint32_t>> inodes_and_uids(
      const std::vector<platform::ListeningSocket>& sockets) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    for (const auto& socket : sockets) out.emplace_back(socket.inode, socket.uid);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ProcProbesTest, ListenersAsLsofSeesThem) {
  const bool root = ::geteuid() == 0;
  const bool v6 = ipv6_available();
  struct Case {
    const char* name;
    ListenerSpec spec;
    bool needs_root = false;
    bool needs_v6 = false;
  };
  const Case cases[] = {
      {"IPv4 any address", ListenerSpec::on(AF_INET, "0.0.0.0"), false, false},
      {"IPv6 only, loopback", ListenerSpec::on(AF_INET6, "::1", true), false, true},
      {"IPv6 any address, both families", ListenerSpec::on(AF_INET6, "::"), false, true},
      {"held by two processes", ListenerSpec::on(AF_INET, "127.0.0.1").held_twice(), false, false},
      {"another user's, seen as root", ListenerSpec::on(AF_INET, "127.0.0.1").as_user(kNobody), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unmet cases are passed over silently instead of skipping the whole test.
    if ((c.needs_root && !root) || (c.needs_v6 && !v6)) {
      continue;
    }
    // Scoped to one iteration, so each case's processes are killed before the next case starts.
    ForkedListener listener(c.spec);
    ASSERT_NE(listener.port(), 0);
    expect_as_lsof(listener.port(), listener.pids());
  }

  SCOPED_TRACE("a plain loopback listener in this process");
  gateway_testing::TinyServer server(std::nullopt);
  // TinyServer listens inside the test process itself, so the only expected holder is getpid().
  expect_as_lsof(server.port(), {static_cast<std::uint32_t>(::getpid())});

  SCOPED_TRACE("nothing listening");
  const auto free = static_cast<std::uint16_t>(testing_support::free_port());
  expect_as_lsof(free, {});
  const auto nothing = gateway::find_port_listener(free, std::nullopt);
  // With nothing bound, no socket is found at all, unlike a listener that is present but owned by
  // a process the reader cannot see.
  EXPECT_EQ(nothing.socket_seen, false);
}

// Another user's listener is as invisible to the /proc reading as to lsof: both run here as
// that other user against root's listener.
TEST_F(ProcProbesTest, AnotherUsersListenerUnseenByANonRootReader) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the reader as another user";
  }
  gateway_testing::TinyServer server(std::nullopt);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The reader must not hold the listener itself, as a copy of this process would.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != report[1]) ::close(fd);
    }
    // Exiting with no report leaves the parent's read short, which fails the size assertion.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const auto proc = gateway::find_port_listener(server.port(), std::nullopt);
    const auto lsof = gateway::lsof_port_listeners(server.port());
    const std::uint32_t words[3] = {proc.socket_seen == true, proc.pid.value_or(0),
                                    static_cast<std::uint32_t>(lsof.size())};
    (void)!::write(report[1], words, sizeof words);
    ::_exit(0);
  }
  ::close(report[1]);
  // Preset to 9 so that words the child never wrote cannot pass the checks.
  std::uint32_t words[3] = {9, 9, 9};
  const ssize_t got = ::read(report[0], words, sizeof words);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof words)) << "the reader ran as nobody";
  EXPECT_EQ(words[0], 1u) << "the socket is seen";
  EXPECT_EQ(words[1], 0u) << "its process is not";
  EXPECT_EQ(words[2], 0u) << "nor by lsof";
}

// The listener has two holders. A hint naming either holder is answered with that pid, no hint
// gives the lowest pid, and a pid that does not hold the socket is ignored. After the owner record
// names the second holder, first_port_listener returns it.
TEST_F(ProcProbesTest, TheOwnerRecordsPidIsAskedFirst) {
  ForkedListener listener(ListenerSpec::on(AF_INET, "127.0.0.1").held_twice());
  ASSERT_EQ(listener.pids().size(), 2u);
  const std::uint32_t second = listener.pids().back();
  EXPECT_EQ(gateway::find_port_listener(listener.port(), second).pid, second);
  EXPECT_EQ(gateway::find_port_listener(listener.port(), std::nullopt).pid, listener.pids().front());
  EXPECT_EQ(gateway::find_port_listener(listener.port(), static_cast<std::uint32_t>(::getpid())).pid,
            listener.pids().front())
      << "a pid that does not hold the socket is passed over";
  ASSERT_TRUE(gateway::write_gateway_owner(listener.port(), second));
  EXPECT_EQ(gateway::first_port_listener(listener.port()), second);
}

TEST_F(ProcProbesTest, ProcessFiguresAsPsPrintsThem) {
  SCOPED_TRACE("an idle process that was busy");
  ForkedListener busy(ListenerSpec::on(AF_INET, "127.0.0.1").busy_for(1500ms));
  ASSERT_NE(busy.port(), 0);
  gateway_testing::expect_measures_as_ps(busy.pids().front());
  // 1.5s of CPU time against an age of about 1.5s gives a share far above 1%.
  EXPECT_GT(*gateway::process_measures(busy.pids().front()).cpu_percent, 1.0);

  SCOPED_TRACE("this process");
  // This process's resident size can move while ps runs, so 256 KiB of slack is allowed beyond the
  // two readings.
  gateway_testing::expect_measures_as_ps(static_cast<std::uint32_t>(::getpid()), 256);

  SCOPED_TRACE("a process that is gone");
  const auto gone = gateway::process_measures(0x7FFFFFF0u);
  // For a pid with no process, every figure is empty.
  EXPECT_FALSE(gone.memory_mb || gone.cpu_percent || gone.uptime_seconds);
}

}  // namespace
