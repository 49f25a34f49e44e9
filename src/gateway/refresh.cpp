#include "gateway/refresh.h"

#include <signal.h>

#include <atomic>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "gateway/owner_record.h"
#include "gateway/port_hold.h"
#include "gateway/probes.h"
#include "gateway/start_stop.h"
#include "gateway/status.h"
#include "logs/operation_log.h"
#include "runner/node_probe.h"
#include "runner/runner.h"
#include "runner/text.h"
#include "store/config_lock.h"
#include "store/paths.h"
#include "store/text.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDebounce = 2500ms;
constexpr std::uint64_t kRestartLimitSecs = 45;
constexpr auto kLogPoll = 100ms;
constexpr auto kPortPoll = 150ms;
constexpr auto kPortConnect = 300ms;
constexpr std::uintmax_t kLogReadCap = 4 * 1024 * 1024;

// What OpenClaw's gateway writes to its standard output (gateway.log) about the file it watches
// and about a restart asked by SIGUSR1.
constexpr std::string_view kChangeDetected = "config change detected";
constexpr std::string_view kInvalidConfig = "config reload skipped (invalid config)";
constexpr std::string_view kHotApplied = "config hot reload applied";
constexpr std::string_view kChangeApplied = "config change applied";
constexpr std::string_view kNeedsRestart = "config change requires gateway restart";
constexpr std::string_view kRestartDeferred = "deferring until";
constexpr std::string_view kReloadOff = "config reload disabled";
constexpr std::string_view kHotIgnoring = "hot mode ignoring";
constexpr std::string_view kRestartMode = "restart mode:";
constexpr std::string_view kGatewayReady = "[gateway] ready";
// An in-process restart (containers, OPENCLAW_NO_RESPAWN) keeps the configuration it loaded at
// its start: only a fresh process reads the file again.
constexpr std::string_view kInProcessRestart = "in-process restart";
constexpr std::string_view kSignalIgnored = "SIGUSR1 restart ignored";

// LAST_GATEWAY_REFRESH: when the last successful refresh ended. The seams sit under the
// same lock.
std::mutex g_last_refresh_mutex;
std::optional<Clock::time_point> g_last_refresh;
std::optional<RefreshClock> g_clock_for_tests;
std::optional<std::uint64_t> g_limit_for_tests;
std::optional<RefreshWaits> g_waits_for_tests;
std::optional<RefreshSpy> g_spy_for_tests;

// One refresh runs at a time: two would watch the same log and signal the same gateway.
std::mutex g_run_mutex;
// Refreshes handed to a thread and not yet ended.
std::mutex g_queue_mutex;
std::condition_variable g_queue_idle;
int g_queued = 0;

Clock::time_point now_locked() {
  return g_clock_for_tests ? (*g_clock_for_tests)() : Clock::now();
}

bool refreshed_recently() {
  std::lock_guard lock(g_last_refresh_mutex);
  return g_last_refresh && now_locked() - *g_last_refresh < kDebounce;
}

void record_refresh() {
  std::lock_guard lock(g_last_refresh_mutex);
  g_last_refresh = now_locked();
}

std::uint64_t restart_limit_secs() {
  std::lock_guard lock(g_last_refresh_mutex);
  return g_limit_for_tests.value_or(kRestartLimitSecs);
}

RefreshWaits waits() {
  std::lock_guard lock(g_last_refresh_mutex);
  return g_waits_for_tests.value_or(RefreshWaits{});
}

fs::path gateway_log_path() {
  return fs::path(store::openclaw_state_dir()) / "logs" / "gateway.log";
}

fs::path gateway_err_log_path() {
  return fs::path(store::openclaw_state_dir()) / "logs" / "gateway.err.log";
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// What the gateway wrote to `path` (gateway.log unless given) after `offset`, without colour
// codes; from the start when the file is shorter (a new one).
std::string gateway_output_since(std::uintmax_t offset, const fs::path& path = gateway_log_path()) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uintmax_t>(std::max<std::streamoff>(in.tellg(), 0));
  if (size < offset) {
    offset = 0;
  }
  const std::uintmax_t length = std::min(size - offset, kLogReadCap);
  std::string text(length, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(text.data(), static_cast<std::streamsize>(length));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return runner::strip_ansi_escapes(text);
}

struct Seen {
  std::string_view marker;  // empty: none of them by the deadline
  std::string line;         // the line holding it, without colour codes
};

// The line of `text` holding the first of `markers`; none when it holds none of them.
std::optional<Seen> first_marker(const std::string& text, const std::vector<std::string_view>& markers) {
  std::size_t best = std::string::npos;
  std::string_view found;
  for (std::string_view marker : markers) {
    if (const auto at = text.find(marker); at < best) {
      best = at;
      found = marker;
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  const std::size_t begin = text.rfind('\n', best);
  const std::size_t end = text.find('\n', best);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  const std::string line = text.substr(from, end == std::string::npos ? end : end - from);
  return Seen{found, std::string(store::trim_white_space(line))};
}

// The first of `markers` to appear in gateway.log after `offset`, polled until `deadline`;
// with `err_offset`, a refusal of the file in gateway.err.log after it counts first.
Seen wait_for_log(std::uintmax_t offset, Clock::time_point deadline, const std::vector<std::string_view>& markers,
                  std::optional<std::uintmax_t> err_offset = std::nullopt) {
  for (;;) {
    if (err_offset) {
      if (auto refused = first_marker(gateway_output_since(*err_offset, gateway_err_log_path()), {kInvalidConfig})) {
        return *refused;
      }
    }
    if (auto seen = first_marker(gateway_output_since(offset), markers)) {
      return *seen;
    }
    if (Clock::now() >= deadline) {
      return {};
    }
    std::this_thread::sleep_for(kLogPoll);
  }
}

// A restart seen through in gateway.log after `offset`: its "restart mode:" line, then its
// "[gateway] ready" (its port answers before it takes work); past the deadline, a port that
// answers HTTP after the restart line counts.
bool wait_restarted(std::uintmax_t offset, std::uint16_t port, Clock::time_point deadline) {
  for (;;) {
    const std::string text = gateway_output_since(offset);
    const std::size_t restarted = text.find(kRestartMode);
    if (restarted != std::string::npos && text.find(kGatewayReady, restarted) != std::string::npos) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return restarted != std::string::npos && probe_gateway_http(port, "/health");
    }
    std::this_thread::sleep_for(kLogPoll);
  }
}

// A restarted gateway of ours may listen under a new pid (OpenClaw respawns itself outside
// containers): the owner record follows it, so the gateway stays ours. The new process runs
// what is installed at its respawn, so the record no longer tells its version.
void follow_restarted_gateway(std::uint16_t port, std::uint32_t old_pid) {
  if (const auto listener = first_port_listener(port); listener && *listener != old_pid) {
    (void)write_gateway_owner(port, *listener, std::nullopt, gateway_launch_of(*listener));
  }
}

bool send_sigusr1(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), SIGUSR1) == 0;
}

// The version of the OpenClaw running as `pid`, as its start recorded it: what is installed now
// may be another (an update, a switch of PATH), and a gateway that restarted itself under a new
// pid may run whatever was installed by then. Nothing when the record does not name the pid.
std::optional<std::string> recorded_openclaw_version(std::uint32_t pid) {
  const auto record = read_gateway_owner();
  if (!record || record->pid != pid) {
    return std::nullopt;
  }
  return record->openclaw_version;
}

// The gateway a refresh set out to bring to the saved file.
struct RefreshTarget {
  std::uint16_t port = 0;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> launch;  // the launch mark of our own gateway's start
  std::uint64_t changes = 0;          // gateway_changes() when the save marked the logs
};

// Asked under GatewayChangeLock before the refresh acts on the gateway: a stop, start or restart
// of ours since the save has done what there was to do (the next start reads the saved file),
// and a gateway that ended is not the refresh's to start again. Ends the refresh otherwise.
bool target_unchanged(const RefreshTarget& target) {
  bool runs = false;
  if (gateway_changes() == target.changes) {
    if (target.pid && process_is_alive(*target.pid)) {
      runs = true;
    } else if (target.launch) {
      runs = !gateway_launch_processes(*target.launch).empty();
    } else {
      runs = !target.pid && is_port_reachable(target.port);
    }
  }
  if (!runs) {
    logs::service_log_event(
        "[服务] 刷新期间服务已变更（Gateway 已停止、重启或退出），本次刷新到此结束；新配置已保存，Gateway 下次启动时读取");
  }
  return runs;
}

// The manager's own stop and start, the last resort of both paths.
Status restart_locally() {
  const auto restarted = restart_gateway_service();
  if (!restarted) {
    logs::service_log_event(fmt::format("[服务] Gateway 配置刷新失败: {}", restarted.error()));
    return fail(restarted.error());
  }
  logs::service_log_event("[服务] 已通过本地停止并重新启动刷新 Gateway 配置");
  record_refresh();
  return {};
}

// SIGUSR1 makes OpenClaw restart and read the file again; counted once it logged the restart
// and the port answers again.
std::optional<std::string> restart_by_signal(std::uint16_t port, std::uint32_t pid, const RefreshWaits& w) {
  const std::uintmax_t offset = gateway_log_size();
  if (!send_sigusr1(pid)) {
    return fmt::format("无法向 PID {} 发送 SIGUSR1", pid);
  }
  const auto deadline = Clock::now() + w.port_back;
  const Seen seen = wait_for_log(offset, deadline, {kRestartMode, kSignalIgnored});
  if (seen.marker == kSignalIgnored) {
    return seen.line;
  }
  if (seen.marker.empty()) {
    return fmt::format("{} 秒内未见 Gateway 重启", std::chrono::ceil<std::chrono::seconds>(w.port_back).count());
  }
  if (seen.line.find(kInProcessRestart) != std::string::npos) {
    (void)wait_restarted(offset, port, deadline);  // the stop that follows finds it listening
    return fmt::format("Gateway 在进程内重启，沿用已加载的配置: {}", seen.line);
  }
  if (!wait_restarted(offset, port, deadline)) {
    return fmt::format("Gateway 重启后未在 {} 秒内就绪", std::chrono::ceil<std::chrono::seconds>(w.port_back).count());
  }
  follow_restarted_gateway(port, pid);
  return std::nullopt;
}

Status refresh_own_gateway(const RefreshTarget& target, std::uintmax_t log_offset, std::uintmax_t err_log_offset,
                           Clock::time_point saved_at) {
  const std::uint16_t port = target.port;
  const std::uint32_t pid = *target.pid;
  const RefreshWaits w = waits();
  const Seen detected =
      wait_for_log(log_offset, saved_at + w.detect, {kChangeDetected, kInvalidConfig}, err_log_offset);
  if (detected.marker == kInvalidConfig) {
    // A restart would stop it on the same file: it keeps running as it was. The issues follow
    // the marker ("…(invalid config): agents: Unrecognized key: \"list\"").
    const std::size_t at = detected.line.find(kInvalidConfig) + kInvalidConfig.size();
    const std::string_view rest = std::string_view(detected.line).substr(at);
    const std::string_view issues =
        store::trim_white_space(rest.starts_with(':') ? rest.substr(1) : std::string_view(detected.line));
    const std::string refused = fmt::format("OpenClaw 拒绝了新的配置: {}", issues);
    logs::service_log_event(fmt::format("[服务] {}", refused));
    return fail(refused);
  }
  std::string why;  // why the gateway is asked to restart
  if (detected.marker == kChangeDetected) {
    const Seen verdict = wait_for_log(log_offset, Clock::now() + w.verdict,
                                      {kHotApplied, kChangeApplied, kNeedsRestart, kReloadOff, kHotIgnoring});
    if (verdict.marker == kNeedsRestart) {
      if (verdict.line.find(kRestartDeferred) != std::string::npos) {
        logs::service_log_event(fmt::format("[服务] Gateway 已读取新配置，将在当前任务结束后自行重启: {}", verdict.line));
        record_refresh();
        return {};
      }
      logs::service_log_event(fmt::format("[服务] Gateway 已读取新配置，正在自行重启: {}", verdict.line));
      const auto deadline = Clock::now() + w.port_back;
      const bool restarted = wait_restarted(log_offset, port, deadline);
      GatewayChangeLock change;
      if (!target_unchanged(target)) {
        return {};
      }
      if (!restarted) {
        logs::service_log_event("[服务] Gateway 自行重启未按时完成，回退到本地重启");
        return restart_locally();
      }
      follow_restarted_gateway(port, pid);
      logs::service_log_event("[服务] Gateway 已按新配置重启完成");
      record_refresh();
      return {};
    }
    if (verdict.marker != kReloadOff && verdict.marker != kHotIgnoring) {
      logs::service_log_event(verdict.line.empty() ? fmt::format("[服务] Gateway 已读取新配置: {}", detected.line)
                                             : fmt::format("[服务] Gateway 已热加载新配置: {}", verdict.line));
      record_refresh();
      return {};
    }
    why = fmt::format("Gateway 未应用新配置（{}）", verdict.line);
  } else {
    why = fmt::format("{} 秒内未见 Gateway 读取新配置", std::chrono::ceil<std::chrono::seconds>(w.detect).count());
  }
  // The restart closes the port for a moment: not under a command connected to the gateway,
  // and the owner record is read once those have ended.
  GatewayChangeLock change;
  if (!target_unchanged(target)) {
    return {};
  }
  // Only a process known to run an OpenClaw that restarts on SIGUSR1 gets it: on any other,
  // Node.js may take the signal for itself and open its debugger to every local user.
  const auto version = recorded_openclaw_version(pid);
  if (!version || !openclaw_restarts_on_sigusr1(*version)) {
    logs::service_log_event(
        version ? fmt::format("[服务] {}，OpenClaw {} 不在已知可用 SIGUSR1 重启的版本内，改为本地停止并重新启动", why, *version)
                : fmt::format("[服务] {}，无法确定 OpenClaw 版本，改为本地停止并重新启动", why));
    return restart_locally();
  }
  logs::service_log_event(fmt::format("[服务] {}，发送 SIGUSR1 请其重启，PID {}", why, pid));
  if (const auto failed = restart_by_signal(port, pid, w)) {
    logs::get(logs::kService)->warn("[服务] Gateway 未按 SIGUSR1 重启，回退到本地 stop/start: {}", *failed);
    logs::service_log_event(fmt::format("[服务] Gateway 未按 SIGUSR1 重启，回退到本地重启: {}", *failed));
    return restart_locally();
  }
  logs::service_log_event("[服务] Gateway 已按 SIGUSR1 重启并读取新配置");
  record_refresh();
  return {};
}

// Whether the port stopped answering at some point while the watch ran.
class PortBounceWatch {
 public:
  explicit PortBounceWatch(std::uint16_t port)
      : m_thread([this, port] {
          while (!m_stop) {
            if (!connect_loopback(port, kPortConnect)) {
              m_went_down = true;
            }
            std::this_thread::sleep_for(kPortPoll);
          }
        }) {}
  PortBounceWatch(const PortBounceWatch&) = delete;
  PortBounceWatch& operator=(const PortBounceWatch&) = delete;
  ~PortBounceWatch() {
    m_stop = true;
    m_thread.join();
  }
  bool went_down() const { return m_went_down; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_went_down{false};
  std::thread m_thread;  // last: starts once the flags exist
};

// `openclaw gateway restart` answers 0 without acting on a gateway it does not supervise:
// the exit counts only with a new listener pid, or a port that went down and answers again.
Status refresh_other_gateway(const RefreshTarget& target) {
  const std::uint16_t port = target.port;
  const std::optional<std::uint32_t> pid = target.pid;
  GatewayChangeLock change;
  if (!target_unchanged(target)) {
    return {};
  }
  const RefreshWaits w = waits();
  const std::uint64_t limit = restart_limit_secs();
  const auto deadline = Clock::now() + std::chrono::seconds(limit);
  std::optional<std::string> failure;
  Result<std::string> output = std::string();
  {
    PortBounceWatch watch(port);
    output = runner::run_openclaw_with_timeout({"gateway", "restart"}, limit, runner::Stdin::null_device);
    if (!output) {
      failure = output.error();
    } else {
      // A supervisor may still be bringing it back: watched a while longer, within the limit.
      const auto watched = std::min(deadline, Clock::now() + w.port_back);
      for (;;) {
        const auto listener = first_port_listener(port);
        if (listener && pid && *listener != *pid) {
          break;
        }
        if (watch.went_down() && connect_loopback(port, kPortConnect)) {
          break;
        }
        if (Clock::now() >= watched) {
          failure = "openclaw gateway restart 已退出，但 Gateway 未重启（PID 未变，端口未中断）";
          break;
        }
        std::this_thread::sleep_for(kPortPoll);
      }
    }
  }
  if (failure) {
    logs::get(logs::kService)->warn("[服务] openclaw gateway restart 失败，回退到本地 stop/start: {}", *failure);
    logs::service_log_event(fmt::format("[服务] 官方 Gateway 重启失败，回退到本地重启: {}", *failure));
    return restart_locally();
  }
  const std::string_view text = store::trim_white_space(*output);
  logs::service_log_event(text.empty()
                        ? std::string("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置")
                        : fmt::format("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: {}", text));
  record_refresh();
  return {};
}

}  // namespace

bool openclaw_restarts_on_sigusr1(std::string_view version) {
  const auto parsed = runner::parse_node_version(version);
  return parsed && parsed->major == 2026 && parsed->minor == 5;
}

std::uintmax_t gateway_log_size() {
  return size_of(gateway_log_path());
}

std::uintmax_t gateway_err_log_size() {
  return size_of(gateway_err_log_path());
}

Status refresh_gateway_now(std::string_view label, std::uintmax_t log_offset,
                           std::optional<std::uintmax_t> err_log_offset, std::optional<std::uint64_t> changes_at_save) {
  const std::uint64_t changes = changes_at_save.value_or(gateway_changes());
  const std::uintmax_t err_offset = err_log_offset.value_or(gateway_err_log_size());
  const auto saved_at = Clock::now();
  std::lock_guard run(g_run_mutex);
  auto log = logs::get(logs::kService);
  const ServiceStatus status = query_service_status();
  if (!status.running) {
    log->info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", label);
    return {};
  }
  if (refreshed_recently()) {
    log->info("[服务] {} 已保存，最近刚完成 Gateway 刷新，跳过重复重启", label);
    return {};
  }
  logs::service_log_event(fmt::format("[服务] {} 已保存，正在刷新运行中的 Gateway 配置", label));
  RefreshTarget target{status.port, status.pid, std::nullopt, changes};
  if (const auto own = own_gateway_pid(status.port, status.pid)) {
    target.pid = own;
    target.launch = gateway_launch_of(*own);
    return refresh_own_gateway(target, log_offset, err_offset, saved_at);
  }
  return refresh_other_gateway(target);
}

GatewayLogMark mark_gateway_logs() {
  return {gateway_log_size(), gateway_err_log_size(), gateway_changes()};
}

Status refresh_gateway_after_config_save(std::string_view label, const GatewayLogMark& before_write) {
  // The fallback's start saves through the pipeline.
  assert(!store::config_write_lock_held());
  {
    std::lock_guard lock(g_last_refresh_mutex);
    if (g_spy_for_tests) {
      (*g_spy_for_tests)(label);
      return {};
    }
  }
  // Only a listener on the port can be a gateway to refresh: without one the status is not
  // asked at all.
  if (port_has_listening_socket(configured_gateway_port()) == false) {
    logs::get(logs::kService)->info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", label);
    return {};
  }
  {
    std::lock_guard lock(g_queue_mutex);
    ++g_queued;
  }
  auto done = [] {
    std::lock_guard lock(g_queue_mutex);
    if (--g_queued == 0) {
      g_queue_idle.notify_all();
    }
  };
  try {
    std::thread([label = std::string(label), before_write, done] {
      (void)refresh_gateway_now(label, before_write.log, before_write.err_log, before_write.changes);
      done();
    }).detach();
  } catch (const std::system_error& e) {
    done();
    logs::service_log_event(fmt::format("[服务] Gateway 配置刷新失败: 无法启动后台任务: {}", e.what()));
  }
  return {};
}

void wait_gateway_refresh_idle() {
  std::unique_lock lock(g_queue_mutex);
  g_queue_idle.wait(lock, [] { return g_queued == 0; });
}

void set_refresh_clock_for_tests(std::optional<RefreshClock> clock) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_clock_for_tests = std::move(clock);
}

void set_refresh_restart_limit_for_tests(std::optional<std::uint64_t> secs) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_limit_for_tests = secs;
}

void set_refresh_waits_for_tests(std::optional<RefreshWaits> waits) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_waits_for_tests = waits;
}

void set_refresh_spy_for_tests(std::optional<RefreshSpy> spy) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_spy_for_tests = std::move(spy);
}

}  // namespace gateway
