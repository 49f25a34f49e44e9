#include "app/prevent_sleep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/screensaver.h"
#include "platform/sleep_inhibit.h"
#include "runner/process.h"
#include "store/file_write.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// systemd-inhibit without a login manager or a session bus ends a moment after its start: it
// holds the block only when it still runs once this has passed.
constexpr auto kConfirmWindow = 600ms;
constexpr auto kConfirmPoll = 50ms;

struct HeldChild {
  pid_t pid;
  std::string program;
  std::optional<std::uint32_t> screensaver_cookie;
};

std::mutex g_mutex;  // PREVENT_SLEEP_CHILD
std::optional<HeldChild> g_child;

std::string os_error(int err) { return store::os_error_text(err); }

std::string describe_status(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("status: {}", status);
}

enum class Check { Running, Exited, Failed };

/// Checks without waiting; reaps the child when it has exited.
Check check_child(pid_t pid, int* status, int* err) {
  const pid_t r = waitpid(pid, status, WNOHANG);
  if (r == 0) return Check::Running;
  if (r == pid) return Check::Exited;
  *err = errno;
  return Check::Failed;
}

Status stop_child(const HeldChild& child) {
  if (child.screensaver_cookie) {
    platform::uninhibit_screensaver(*child.screensaver_cookie);
  }
  int status = 0;
  int err = 0;
  switch (check_child(child.pid, &status, &err)) {
    case Check::Failed:
      return fail(fmt::format("检查 {} 状态失败: {}", child.program, os_error(err)));
    case Check::Exited:
      return {};
    case Check::Running:
      break;
  }
  // The child leads its own group; the group also holds what it started.
  if (kill(-child.pid, SIGKILL) != 0 && kill(child.pid, SIGKILL) != 0) {
    return fail(fmt::format("停止 {} 失败: {}", child.program, os_error(errno)));
  }
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(fmt::format("等待 {} 退出失败: {}", child.program, os_error(errno)));
    }
  }
  return {};
}

Result<pid_t> spawn_inhibitor(const std::vector<std::string>& argv) {
  const runner::PreparedCommand command{argv.front(), {argv.begin() + 1, argv.end()}, {}, {}};
  auto pid = runner::spawn_held(command);
  if (!pid) {
    return fail(fmt::format("启动 {} 失败: {}", argv.front(), pid.error()));
  }
  return *pid;
}

// Reaps the held child when it ends on its own, so it never lingers as a zombie, and marks
// prevent-sleep off: nothing holds the block any more.
void watch_held_child(pid_t pid) {
  std::thread([pid] {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(g_mutex);
    int status = 0;
    if (!g_child || g_child->pid != pid || waitpid(pid, &status, WNOHANG) != pid) {
      return;  // stopped, or replaced, by a switch
    }
    auto ended = std::move(*g_child);
    g_child.reset();
    if (ended.screensaver_cookie) {
      platform::uninhibit_screensaver(*ended.screensaver_cookie);
    }
    logs::get(logs::kPreventSleep)->warn("{} 已退出: {}，防睡眠已失效", ended.program, describe_status(status));
  }).detach();
}

}  // namespace

Status set_prevent_sleep(bool enabled) {
  std::lock_guard lock(g_mutex);
  auto log = logs::get(logs::kPreventSleep);
  if (!enabled) {
    auto child = std::move(g_child);
    g_child.reset();
    if (!child) {
      return {};
    }
    TRY(stop_child(*child));
    log->info("已关闭防睡眠");
    return {};
  }
  if (g_child) {
    int status = 0;
    int err = 0;
    switch (check_child(g_child->pid, &status, &err)) {
      case Check::Failed:
        return fail(fmt::format("检查防睡眠进程状态失败: {}", os_error(err)));
      case Check::Running:
        return {};
      case Check::Exited: {
        auto stale = std::move(*g_child);
        g_child.reset();
        (void)stop_child(stale);
        break;
      }
    }
  }
  const auto argv = platform::sleep_inhibitor_argv(static_cast<int>(getpid()));
  const std::string program = argv.front();
  const pid_t pid = TRY(spawn_inhibitor(argv));
  for (auto waited = std::chrono::milliseconds(0); waited < kConfirmWindow; waited += kConfirmPoll) {
    std::this_thread::sleep_for(kConfirmPoll);
    int status = 0;
    int err = 0;
    switch (check_child(pid, &status, &err)) {
      case Check::Failed:
        kill(-pid, SIGKILL);
        return fail(fmt::format("检查 {} 状态失败: {}", program, os_error(err)));
      case Check::Exited:
        kill(-pid, SIGKILL);  // anything it left in its group
        return fail(fmt::format("{} 已提前退出: {}", program, describe_status(status)));
      case Check::Running:
        break;
    }
  }
  // The display too: the desktop's screensaver, where one runs, is asked to stay off.
  g_child = HeldChild{pid, program, platform::inhibit_screensaver("Vexlan", "防睡眠已开启")};
  watch_held_child(pid);
  log->info("已启用防睡眠");
  return {};
}

int prevent_sleep_child_pid() {
  std::lock_guard lock(g_mutex);
  return g_child ? g_child->pid : -1;
}

}  // namespace app
