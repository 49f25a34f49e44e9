#include "runner/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "store/file_write.h"

extern char** environ;

namespace runner {
namespace {

using store::os_error_text;

using Clock = std::chrono::steady_clock;

// How long the pipes are still read after the child has ended or been killed. A
// process the child started may hold them open for as long as it lives.
constexpr auto kDrainGrace = std::chrono::seconds(2);
// Wait granularity when the kernel offers no process descriptor to poll.
constexpr auto kFallbackTick = std::chrono::milliseconds(10);

using Fd = UniqueFd;

// A posix_spawn attribute or file-action object, destroyed with its scope.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { m_error = Init(&m_value); }
  ~SpawnObject() {
    if (m_error == 0) {
      Destroy(&m_value);
    }
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &m_value; }
  int init_error() const { return m_error; }

 private:
  T m_value{};
  int m_error = 0;
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                 posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

struct Pipe {
  Fd read;
  Fd write;
};

// A close-on-exec descriptor numbered 3 or above: one of 0-2 (when the manager runs
// with a standard stream closed) would be clobbered by the child's own dup2 steps.
Result<Fd> above_std_streams(Fd fd) {
  if (fd.get() > 2) {
    return fd;
  }
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) {
    return fail(os_error_text(errno));
  }
  return Fd(moved);
}

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  // Close-on-exec from the start: another thread spawning at the same moment must
  // not hand our write end to a long-lived child, or our drain would never see EOF.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return fail(os_error_text(errno));
  }
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  Pipe pipe;
  pipe.read = TRY(above_std_streams(std::move(read_end)));
  pipe.write = TRY(above_std_streams(std::move(write_end)));
  return pipe;
}

std::string env_key(std::string_view entry) {
  const auto eq = entry.find('=');
  return std::string(eq == std::string_view::npos ? entry : entry.substr(0, eq));
}

std::vector<std::string> child_environment(const PreparedCommand& command) {
  // The last value given for a name wins, as with repeated setenv calls.
  std::vector<std::pair<std::string, std::string>> overrides;
  std::unordered_set<std::string> seen;
  for (auto it = command.env.rbegin(); it != command.env.rend(); ++it) {
    if (seen.insert(it->first).second) {
      overrides.push_back(*it);
    }
  }
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    if (!seen.contains(env_key(*e))) {
      entries.emplace_back(*e);
    }
  }
  for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
    entries.push_back(it->first + "=" + it->second);
  }
  return entries;
}

std::string child_path_variable(const PreparedCommand& command) {
  for (auto it = command.env.rbegin(); it != command.env.rend(); ++it) {
    if (it->first == "PATH") {
      return it->second;
    }
  }
  if (const char* path = std::getenv("PATH")) {
    return path;
  }
  return "/bin:/usr/bin";
}


Status spawn_objects_ready(const SpawnActions& actions, const SpawnAttr& attr) {
  for (const int error : {actions.init_error(), attr.init_error()}) {
    if (error != 0) {
      return fail(os_error_text(error));
    }
  }
  return {};
}

// Puts each descriptor given (>= 0) on the child's stdin, stdout and stderr, in that order.
int add_std_redirects(SpawnActions& actions, int in_fd, int out_fd, int err_fd) {
  const int fds[3] = {in_fd, out_fd, err_fd};
  int rc = 0;
  for (int target = 0; target < 3 && rc == 0; ++target) {
    if (fds[target] >= 0) {
      rc = posix_spawn_file_actions_adddup2(actions.get(), fds[target], target);
    }
  }
  return rc;
}

// Completes a spawn's set-up: the working folder, nothing but the three standard streams
// inherited, signals as a fresh program has them, and `extra_flags` (a new session, say).
int finish_spawn_setup(SpawnActions& actions, SpawnAttr& attr, const PreparedCommand& command,
                       short extra_flags, std::initializer_list<int> more_defaults = {}) {
  int rc = 0;
  if (command.cwd) {
    rc = posix_spawn_file_actions_addchdir_np(actions.get(), command.cwd->c_str());
  }
  if (rc == 0) {
    // Whatever else the manager (or a library in it) opened without close-on-exec
    // stays out of the child.
    rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  }
  // Worker threads may block signals, and an ignored SIGPIPE would be inherited
  // across exec; the child starts with the defaults.
  sigset_t mask;
  sigemptyset(&mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  for (const int signal : more_defaults) {
    sigaddset(&defaults, signal);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigmask(attr.get(), &mask);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigdefault(attr.get(), &defaults);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setflags(attr.get(),
                                  static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
  return rc;
}

// The argv and envp arrays of a spawn, alive as long as this object.
class SpawnVectors {
 public:
  explicit SpawnVectors(const PreparedCommand& command) : m_env_text(child_environment(command)) {
    m_argv_text.reserve(command.args.size() + 1);
    m_argv_text.push_back(command.program);
    m_argv_text.insert(m_argv_text.end(), command.args.begin(), command.args.end());
    for (auto& a : m_argv_text) {
      m_argv.push_back(a.data());
    }
    m_argv.push_back(nullptr);
    for (auto& e : m_env_text) {
      m_envp.push_back(e.data());
    }
    m_envp.push_back(nullptr);
  }
  SpawnVectors(const SpawnVectors&) = delete;
  SpawnVectors& operator=(const SpawnVectors&) = delete;
  char* const* argv() { return m_argv.data(); }
  char* const* envp() { return m_envp.data(); }

 private:
  std::vector<std::string> m_argv_text;
  std::vector<std::string> m_env_text;
  std::vector<char*> m_argv;
  std::vector<char*> m_envp;
};

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// `pid_is_ours` is false once a wait has said the pid is no child of ours any more:
// someone else reaped it, and the number may already name another process.
void kill_child(pid_t pid, const Fd& pidfd, bool pid_is_ours = true) {
#ifdef SYS_pidfd_send_signal
  // Through the process descriptor the signal cannot reach a recycled pid.
  if (pidfd.valid()) {
    ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    return;
  }
#endif
  (void)pidfd;
  if (pid_is_ours) {
    ::kill(pid, SIGKILL);
  }
}

// Ends the process group a limited child leads: whatever it started and did not move
// elsewhere. Called while the child is not yet reaped, so its pid still names this group.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
}

// True when the child would read the terminal that has the manager in its foreground. It then
// stays in the manager's process group, as a program started from that terminal would: in a
// group of its own it would be stopped on its first read and miss the terminal's signals.
bool reads_foreground_terminal(Stdin stdin_mode) {
  return stdin_mode == Stdin::inherit && ::isatty(STDIN_FILENO) == 1 &&
         ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// 0 while the child runs, its pid once reaped, -1 with errno on failure.
pid_t try_reap(pid_t pid, int* wait_status) {
  pid_t r;
  do {
    r = ::waitpid(pid, wait_status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r;
}

pid_t reap_blocking(pid_t pid, int* wait_status) {
  pid_t r;
  do {
    r = ::waitpid(pid, wait_status, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

ExitStatus decode_status(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) {
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// One read of what a ready pipe holds; the pipe is closed at end of stream or on error.
// A single read per wake-up keeps the blocking descriptor from ever blocking. Past `cap`
// the bytes are counted in `dropped`, so a child that prints without end still ends.
void read_available(Fd& fd, std::string& sink, std::size_t cap, std::size_t& dropped) {
  char buffer[65536];
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    fd.reset();
    return;
  }
  const auto got = static_cast<std::size_t>(n);
  const std::size_t kept = sink.size() < cap ? std::min(got, cap - sink.size()) : 0;
  sink.append(buffer, kept);
  dropped += got - kept;
}

void log_cut(std::string_view stream, std::size_t cap, std::size_t dropped) {
  if (dropped > 0) {
    logs::get(logs::kShell)->warn("[Shell] 子进程的 {} 超过 {} 字节，只保留开头，已丢弃 {} 字节",
                                  stream, cap, dropped);
  }
}

int poll_timeout_ms(Clock::time_point now, std::optional<Clock::time_point> until, bool fallback) {
  std::optional<Clock::duration> wait;
  if (until) {
    wait = *until > now ? *until - now : Clock::duration::zero();
  }
  if (fallback && (!wait || *wait > kFallbackTick)) {
    wait = kFallbackTick;
  }
  if (!wait) {
    return -1;
  }
  // Round up so that a wake-up never comes just before the instant it waits for.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

}  // namespace

std::string ExitStatus::code_text() const {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

// A bare name is looked up in the child's PATH, not the manager's, the way the
// child's own execvp would see it.
Result<std::string> resolve_program(const PreparedCommand& command) {
  const std::string& name = command.program;
  if (name.empty()) {
    return fail(os_error_text(ENOENT));
  }
  if (name.find('/') != std::string::npos) {
    return name;
  }
  const std::string path = child_path_variable(command);
  bool denied = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(':', start);
    const std::string_view dir =
        std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += "/";
    candidate += name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
      denied = true;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return fail(os_error_text(denied ? EACCES : ENOENT));
}

Result<ProcessOutput> run_process(const PreparedCommand& command, const RunOptions& options) {
  const std::string program = TRY(resolve_program(command));
  const bool capture = options.output == Output::capture;
  Pipe out_pipe;
  Pipe err_pipe;
  if (capture) {
    out_pipe = TRY(make_pipe());
    err_pipe = TRY(make_pipe());
  }

  SpawnActions actions;
  SpawnAttr attr;
  TRY(spawn_objects_ready(actions, attr));
  int rc = 0;
  if (options.stdin_mode == Stdin::null_device) {
    rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) {
    rc = add_std_redirects(actions, -1, out_pipe.write.get(), err_pipe.write.get());
  }
  // A limited child leads a process group of its own, so that the limit ends what it
  // started too, not only the child.
  const bool own_group = options.limit && !reads_foreground_terminal(options.stdin_mode);
  if (rc == 0 && own_group) {
    rc = posix_spawnattr_setpgroup(attr.get(), 0);
  }
  if (rc == 0) {
    rc = finish_spawn_setup(actions, attr, command, own_group ? POSIX_SPAWN_SETPGROUP : 0);
  }
  if (rc != 0) {
    return fail(os_error_text(rc));
  }
  SpawnVectors vectors(command);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), vectors.argv(), vectors.envp());
  out_pipe.write.reset();
  err_pipe.write.reset();
  if (rc != 0) {
    return fail(os_error_text(rc));
  }
  const auto started = Clock::now();
  const Fd pidfd(open_pidfd(pid));
  const bool fallback = !pidfd.valid();
  std::optional<Clock::time_point> deadline;
  if (options.limit) {
    deadline = started + *options.limit;
  }

  ProcessOutput output;
  Fd& out_fd = out_pipe.read;
  Fd& err_fd = err_pipe.read;
  bool ended = false;
  std::optional<Clock::time_point> drain_until;
  bool check_child = false;

  while (!ended || out_fd.valid() || err_fd.valid()) {
    const auto now = Clock::now();
    if (ended && now >= *drain_until) {
      break;  // a process the child started holds the pipes; keep what was read
    }
    const bool limit_passed = !ended && deadline && now >= *deadline;
    if (!ended && (check_child || fallback || limit_passed)) {
      check_child = false;
      int wait_status = 0;
      const pid_t r = try_reap(pid, &wait_status);
      if (r < 0) {
        // The child cannot be watched any more: do not leave it running unseen.
        const int error = errno;
        if (own_group && error != ECHILD) {
          kill_group(pid);
        }
        kill_child(pid, pidfd, error != ECHILD);
        reap_blocking(pid, &wait_status);
        return fail(os_error_text(error));
      }
      if (r == pid) {
        output.status = decode_status(wait_status);
        ended = true;
        drain_until = Clock::now() + kDrainGrace;
        continue;
      }
      if (limit_passed) {
        if (own_group) {
          kill_group(pid);
        }
        kill_child(pid, pidfd);
        output.timed_out = true;
        if (reap_blocking(pid, &wait_status) < 0) {
          output.out.clear();
          output.err.clear();
          return output;
        }
        output.status = decode_status(wait_status);
        ended = true;
        drain_until = Clock::now() + kDrainGrace;
        continue;
      }
    }

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    for (const Fd* fd : {&out_fd, &err_fd}) {
      if (fd->valid()) {
        fds[count++] = {fd->get(), POLLIN, 0};
      }
    }
    const bool watch_child = !ended && !fallback;
    if (watch_child) {
      fds[count++] = {pidfd.get(), POLLIN, 0};
    }
    const int timeout = poll_timeout_ms(now, ended ? drain_until : deadline, fallback && !ended);
    const int ready = ::poll(fds.data(), count, timeout);
    if (ready < 0) {
      if (errno != EINTR) {
        // The pipes cannot be waited on: take what was read as their end, and
        // watch the child by ticks.
        out_fd.reset();
        err_fd.reset();
        std::this_thread::sleep_for(kFallbackTick);
        check_child = true;
      }
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      if (watch_child && i == count - 1) {
        check_child = true;
      } else if (fds[i].fd == out_fd.get()) {
        read_available(out_fd, output.out, options.output_cap, output.out_dropped);
      } else if (fds[i].fd == err_fd.get()) {
        read_available(err_fd, output.err, options.output_cap, output.err_dropped);
      }
    }
  }
  log_cut("stdout", options.output_cap, output.out_dropped);
  log_cut("stderr", options.output_cap, output.err_dropped);
  return output;
}

namespace {

// What the reapers of detached children saw. A pid spawned again (the number recycled)
// starts over as running; the earlier child's reaper, tagged with its own spawn, leaves it be.
struct DetachedChild {
  std::uint64_t spawn = 0;
  bool ended = false;
};
std::mutex g_detached_mutex;
std::unordered_map<pid_t, DetachedChild> g_detached;
std::uint64_t g_detached_spawns = 0;

void mark_ended(pid_t pid, std::uint64_t spawn) {
  std::lock_guard lock(g_detached_mutex);
  if (auto it = g_detached.find(pid); it != g_detached.end() && it->second.spawn == spawn) {
    it->second.ended = true;
  }
}

}  // namespace

Result<pid_t> spawn_detached(const PreparedCommand& command, DetachedOutput output) {
  const std::string program = TRY(resolve_program(command));
  SpawnActions actions;
  SpawnAttr attr;
  TRY(spawn_objects_ready(actions, attr));
  // Copies above the standard streams, so that the dup2 steps cannot clobber each other.
  Fd out_copy;
  Fd err_copy;
  if (output.out_fd >= 0) {
    out_copy = Fd(::fcntl(output.out_fd, F_DUPFD_CLOEXEC, 3));
  }
  if (output.err_fd >= 0) {
    err_copy = Fd(::fcntl(output.err_fd, F_DUPFD_CLOEXEC, 3));
  }
  int rc = add_std_redirects(actions, -1, out_copy.get(), err_copy.get());
  if (rc == 0) {
    // A session of its own: the terminal's hang-up and the manager's process group
    // signals do not reach it, and it outlives the manager.
    rc = finish_spawn_setup(actions, attr, command, POSIX_SPAWN_SETSID);
  }
  if (rc != 0) {
    return fail(os_error_text(rc));
  }
  SpawnVectors vectors(command);
  pid_t pid = -1;
  std::uint64_t spawn = 0;
  {
    // Recorded under the lock the reaper needs, so its mark always comes after.
    std::lock_guard lock(g_detached_mutex);
    rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), vectors.argv(), vectors.envp());
    if (rc != 0) {
      return fail(os_error_text(rc));
    }
    spawn = ++g_detached_spawns;
    g_detached[pid] = DetachedChild{spawn, false};
  }
  try {
    std::thread([pid, spawn] {
      int wait_status = 0;
      reap_blocking(pid, &wait_status);
      mark_ended(pid, spawn);
    }).detach();
  } catch (const std::system_error& e) {
    // No reaper: the child may linger as a zombie once it ends, and only kill -0 can tell.
    logs::get(logs::kShell)->warn("[Shell] 无法为子进程 {} 启动回收线程: {}", pid, e.what());
    std::lock_guard lock(g_detached_mutex);
    g_detached.erase(pid);
  }
  return pid;
}

namespace {

/// Starts `program` as `command` with the prepared actions and attributes, once `setup_rc`
/// (the result of preparing them) is 0; the operating-system error text otherwise.
Result<pid_t> spawn_prepared(const std::string& program, SpawnActions& actions, SpawnAttr& attr,
                             const PreparedCommand& command, int setup_rc) {
  if (setup_rc != 0) {
    return fail(os_error_text(setup_rc));
  }
  SpawnVectors vectors(command);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), vectors.argv(), vectors.envp());
  if (rc != 0) {
    return fail(os_error_text(rc));
  }
  return pid;
}

}  // namespace

Result<PipedChild> spawn_piped(const PreparedCommand& command) {
  const std::string program = TRY(resolve_program(command));
  SpawnActions actions;
  SpawnAttr attr;
  TRY(spawn_objects_ready(actions, attr));
  Pipe in = TRY(make_pipe());
  Pipe out = TRY(make_pipe());
  Pipe err = TRY(make_pipe());
  int rc = add_std_redirects(actions, in.read.get(), out.write.get(), err.write.get());
  if (rc == 0) {
    rc = finish_spawn_setup(actions, attr, command, 0);
  }
  const pid_t pid = TRY(spawn_prepared(program, actions, attr, command, rc));
  PipedChild child;
  child.pid = pid;
  child.stdin_fd = in.write.release();
  child.stdout_fd = out.read.release();
  child.stderr_fd = err.read.release();
  return child;
}

Result<pid_t> spawn_held(const PreparedCommand& command) {
  const std::string program = TRY(resolve_program(command));
  SpawnActions actions;
  SpawnAttr attr;
  TRY(spawn_objects_ready(actions, attr));
  const Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in.valid() || !null_out.valid()) {
    return fail(os_error_text(errno));
  }
  int rc = add_std_redirects(actions, null_in.get(), null_out.get(), null_out.get());
  if (rc == 0) {
    // The attributes' process group is 0: the child leads a group of its own. A manager started
    // in the background may ignore SIGINT and SIGTERM; the held child answers them.
    rc = finish_spawn_setup(actions, attr, command, POSIX_SPAWN_SETPGROUP, {SIGINT, SIGTERM});
  }
  return spawn_prepared(program, actions, attr, command, rc);
}

std::optional<bool> detached_child_ended(pid_t pid) {
  std::lock_guard lock(g_detached_mutex);
  const auto it = g_detached.find(pid);
  if (it == g_detached.end()) {
    return std::nullopt;
  }
  return it->second.ended;
}

}  // namespace runner
