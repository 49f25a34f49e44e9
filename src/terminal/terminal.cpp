#include "terminal/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/events.h"
#include "base/log.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "store/env_file.h"
#include "store/paths.h"
#include "terminal/terminal_stream.h"

extern char** environ;

namespace terminal {
namespace {

using namespace std::chrono_literals;

// After the end of output the shell's status usually follows within a few milliseconds.
constexpr auto kExitStatusWait = 500ms;

std::string errno_text(int error) {
  return std::strerror(error);
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

/// The shell process. Only the holder of the session's child lock waits for or signals
/// it, and never after it was reaped, so a recycled pid is never touched.
struct ShellChild {
  pid_t pid = -1;
  bool reaped = false;
  std::optional<std::uint32_t> exit_code;

  /// Records a status from waitpid.
  void settle(int status) {
    reaped = true;
    if (WIFEXITED(status)) {
      exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
  }
  /// Reaps without blocking; true once reaped.
  bool try_reap() {
    if (reaped) {
      return true;
    }
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      settle(status);
    } else if (r < 0) {
      reaped = true;  // not our child any more: nothing left to wait for
    }
    return reaped;
  }
  /// Kills the shell and waits for it.
  void kill_and_reap() {
    if (reaped) {
      return;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      settle(status);
    } else {
      reaped = true;
    }
  }
};

struct TerminalSession {
  std::mutex writer_mutex;
  int writer_fd = -1;

  std::mutex size_mutex;
  int master_fd = -1;

  std::mutex child_mutex;
  ShellChild child;

  std::mutex snapshot_mutex;
  TerminalSnapshot snapshot;

  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() {
    {
      std::lock_guard lock(child_mutex);
      child.kill_and_reap();
    }
    close_fd(writer_fd);
    close_fd(master_fd);
  }
};

using SessionPtr = std::shared_ptr<TerminalSession>;

std::mutex g_sessions_mutex;
std::map<std::string, SessionPtr, std::less<>> g_sessions;  // TERMINAL_SESSIONS

Result<SessionPtr> get_terminal_session(const std::string& session_id) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = g_sessions.find(session_id);
  if (it == g_sessions.end()) {
    return fail("找不到终端会话: " + session_id);
  }
  return it->second;
}

/// Drops the id's entry only while it still holds `session`.
void remove_terminal_session(const std::string& session_id, const SessionPtr& session) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = g_sessions.find(session_id);
  if (it != g_sessions.end() && it->second == session) {
    g_sessions.erase(it);
  }
}

struct OutputMessage {
  std::string text;
};
struct ExitMessage {
  std::optional<std::uint32_t> exit_code;
};
using ReaderMessage = std::variant<OutputMessage, ExitMessage>;

/// Adds the batch to the snapshot and emits it, both under the snapshot lock: a snapshot
/// then holds exactly the output whose events were sent before it was read, so the page
/// can tell which live output it already holds.
void emit_batch(TerminalBatch& batch, TerminalSession& session, const std::string& session_id) {
  std::lock_guard lock(session.snapshot_mutex);
  for (const auto& text : batch.texts()) {
    session.snapshot.append(text);
  }
  if (auto payload = batch.take_payload(session_id)) {
    events::emit(kTerminalDataEvent, JsonText(*payload));
  }
}

void terminal_event_thread(std::shared_ptr<Channel<ReaderMessage>> channel, SessionPtr session,
                           std::string session_id) {
  TerminalBatch batch;
  ReaderMessage message;
  for (;;) {
    // Nothing pending, nothing to flush: an idle session sleeps until output comes.
    const auto limit = batch.empty() ? std::nullopt : std::optional(kTerminalQuietTime);
    switch (channel->receive_for(limit, message)) {
      case Channel<ReaderMessage>::Wait::timeout:
        emit_batch(batch, *session, session_id);
        break;
      case Channel<ReaderMessage>::Wait::closed:
        return;
      case Channel<ReaderMessage>::Wait::value:
        if (auto* output = std::get_if<OutputMessage>(&message)) {
          if (batch.add(std::move(output->text))) {
            emit_batch(batch, *session, session_id);
          }
        } else {
          emit_batch(batch, *session, session_id);
          const auto code = std::get<ExitMessage>(message).exit_code;
          events::emit(kTerminalExitEvent, JsonText(terminal_exit_payload(session_id, code)));
          return;
        }
        break;
    }
  }
}

/// The shell's exit code once output has ended: waits briefly for its status; a shell
/// still running then is killed. Either way it is reaped.
std::optional<std::uint32_t> await_shell_exit(TerminalSession& session) {
  const auto deadline = std::chrono::steady_clock::now() + kExitStatusWait;
  for (;;) {
    {
      std::lock_guard lock(session.child_mutex);
      if (session.child.try_reap()) {
        return session.child.exit_code;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        session.child.kill_and_reap();
        return std::nullopt;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
}

void terminal_reader_thread(int reader_fd, SessionPtr session, std::string session_id) {
  auto channel = std::make_shared<Channel<ReaderMessage>>();
  std::thread(terminal_event_thread, channel, session, session_id).detach();

  auto deliver = [&](std::string text) {
    if (!text.empty()) {
      channel->send(OutputMessage{std::move(text)});
    }
  };

  Utf8StreamDecoder decoder;
  char buffer[kTerminalReadSize];
  for (;;) {
    const ssize_t n = ::read(reader_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // end of output; a read error (EIO once the shell is gone) counts as one
    }
    deliver(decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n))));
  }
  deliver(decoder.finish());
  close_fd(reader_fd);

  const auto exit_code = await_shell_exit(*session);
  remove_terminal_session(session_id, session);
  logs::get(logs::kTerminal)
      ->debug("终端会话 {} 已结束，退出码 {}", session_id,
              exit_code ? std::to_string(*exit_code) : std::string("无"));
  channel->send(ExitMessage{exit_code});
  channel->close();
}

/// The shell's environment: the manager's, then the terminal and OpenClaw variables,
/// then the env file's entries (a later name wins).
std::vector<std::string> shell_environment() {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
  }
  vars["TERM"] = "xterm-256color";
  vars["COLORTERM"] = "truecolor";
  vars["PATH"] = runner::build_extended_path();
  vars["OPENCLAW_CONFIG_PATH"] = store::openclaw_config_path();
  vars["OPENCLAW_STATE_DIR"] = store::openclaw_state_dir();
  if (auto token = runner::resolve_gateway_token_for_child()) {
    vars["OPENCLAW_GATEWAY_TOKEN"] = std::move(*token);
  }
  for (auto& [name, value] : store::read_env_file_map()) {
    vars[name] = value;
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [name, value] : vars) {
    out.push_back(name + "=" + value);
  }
  return out;
}

std::string shell_working_folder() {
  if (auto home = store::home_dir()) {
    return home->string();
  }
  return store::openclaw_state_dir();
}

struct StartedShell {
  pid_t pid = -1;
  int master_fd = -1;
};

/// Starts `program` on a new pseudo-terminal as its controlling terminal.
Result<StartedShell> start_shell(const std::string& program, const std::string& cwd,
                                 const std::vector<std::string>& env, std::uint16_t rows,
                                 std::uint16_t cols) {
  // Everything the child needs is built before the fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const auto& entry : env) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return fail("启动终端 Shell 失败: " + errno_text(errno));
  }
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail("创建终端 PTY 失败: " + errno_text(error));
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      ::sigaction(sig, &dfl, nullptr);
    }
    // Descriptors of other sessions opened by other threads at this moment stay behind.
    const unsigned keep = static_cast<unsigned>(report[1]);
    if (keep > 3) {
      ::close_range(3, keep - 1, 0);
    }
    ::close_range(keep + 1, ~0U, 0);
    if (::chdir(cwd.c_str()) != 0) {
      // The shell still starts, in the folder it inherited.
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    ShellChild child;
    child.pid = pid;
    child.kill_and_reap();
    ::close(master);
    return fail("启动终端 Shell 失败: " + errno_text(exec_error));
  }
  return StartedShell{pid, master};
}

Status write_terminal_input(const std::string& session_id, std::string_view data) {
  SessionPtr session = TRY(get_terminal_session(session_id));
  std::lock_guard lock(session->writer_mutex);
  while (!data.empty()) {
    const ssize_t n = ::write(session->writer_fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail("写入终端失败: " + errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> terminal_create_session(const std::string& session_id,
                                            std::optional<std::uint16_t> cols,
                                            std::optional<std::uint16_t> rows) {
  {
    std::lock_guard lock(g_sessions_mutex);
    if (g_sessions.count(session_id) != 0) {
      return session_id;
    }
  }
  const std::string program = choose_terminal_shell(
      std::getenv("SHELL"), [](const std::string& path) { return store::path_exists(path); });
  StartedShell shell = TRY(start_shell(program, shell_working_folder(), shell_environment(),
                                       rows.value_or(kDefaultTerminalRows),
                                       cols.value_or(kDefaultTerminalCols)));

  auto session = std::make_shared<TerminalSession>();
  session->master_fd = shell.master_fd;
  session->child.pid = shell.pid;
  // From here the session owns the shell and the master: dropping it ends both.
  int reader_fd = ::fcntl(shell.master_fd, F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    return fail("创建终端读取器失败: " + errno_text(errno));
  }
  session->writer_fd = ::fcntl(shell.master_fd, F_DUPFD_CLOEXEC, 0);
  if (session->writer_fd < 0) {
    const int error = errno;
    ::close(reader_fd);
    return fail("创建终端写入器失败: " + errno_text(error));
  }
  {
    std::lock_guard lock(g_sessions_mutex);
    auto [it, inserted] = g_sessions.try_emplace(session_id, session);
    if (!inserted) {
      // A concurrent creation of the same id won; this shell ends with `session`.
      ::close(reader_fd);
      return session_id;
    }
  }
  logs::get(logs::kTerminal)->debug("终端会话 {} 已启动: {}", session_id, program);
  std::thread(terminal_reader_thread, reader_fd, std::move(session), session_id).detach();
  return session_id;
}

Status terminal_write(const std::string& session_id, std::string_view data) {
  return write_terminal_input(session_id, data);
}

Status terminal_run_command(const std::string& session_id, std::string command) {
  return write_terminal_input(session_id, terminal_command_line(std::move(command)));
}

Status terminal_resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) {
  SessionPtr session = TRY(get_terminal_session(session_id));
  std::lock_guard lock(session->size_mutex);
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(session->master_fd, TIOCSWINSZ, &size) != 0) {
    return fail("调整终端尺寸失败: " + errno_text(errno));
  }
  return {};
}

Result<std::string> terminal_get_snapshot(const std::string& session_id) {
  SessionPtr session = TRY(get_terminal_session(session_id));
  std::lock_guard lock(session->snapshot_mutex);
  return session->snapshot.text();
}

Status terminal_close(const std::string& session_id) {
  SessionPtr session = TRY(get_terminal_session(session_id));
  {
    std::lock_guard lock(session->child_mutex);
    session->child.kill_and_reap();
  }
  remove_terminal_session(session_id, session);
  return {};
}

}  // namespace terminal
