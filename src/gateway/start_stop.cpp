#include "gateway/start_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "config/save_pipeline.h"
#include "gateway/launch.h"
#include "gateway/owner_record.h"
#include "gateway/port_hold.h"
#include "gateway/probes.h"
#include "gateway/status.h"
#include "logs/log_files.h"
#include "logs/operation_log.h"
#include "platform/process_identity.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/node_probe.h"
#include "runner/openclaw_package.h"
#include "runner/process.h"
#include "runner/runner.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/env_file.h"
#include "store/gateway_auth.h"
#include "store/paths.h"
#include "store/regular_file.h"
#include "store/text.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kStopCommandLimitSecs = 20;
constexpr auto kStopPortWait = 4400ms;
constexpr auto kTermWait = 2000ms;
constexpr auto kKillWait = 1200ms;
constexpr auto kPortFreePoll = 150ms;
constexpr std::uint64_t kErrorTailLines = 20;
constexpr std::uint64_t kVersionLimitSecs = 20;
// openclaw.mjs ends at once under an older Node.js; the floor where OpenClaw's package.json
// cannot be read.
constexpr runner::NodeVersion kOpenclawMinimumNode{22, 12, 0};

std::mutex g_seam_mutex;
std::optional<std::chrono::milliseconds> g_poll_interval_for_tests;
std::optional<KillFunction> g_kill_for_tests;

// GATEWAY_CHANGES: starts and stops begun by this process, counted under GatewayChangeLock.
std::atomic<std::uint64_t> g_changes{0};
// LAST_LAUNCH: the launch mark of the last gateway this process spawned. Once its process
// hands the gateway over and ends, nothing listening or recorded tells the mark any more.
std::mutex g_last_launch_mutex;
std::optional<std::string> g_last_launch;

void note_gateway_change() {
  g_changes.fetch_add(1);
}

std::chrono::milliseconds start_poll_interval() {
  std::lock_guard lock(g_seam_mutex);
  return g_poll_interval_for_tests.value_or(1000ms);
}

// What is said of a port held by a program that is not ours to end or to claim.
std::string port_taken_text(std::uint16_t port, std::string_view program, std::uint32_t pid) {
  return fmt::format("端口 {} 已被 {} (pid {}) 占用", port, program, pid);
}

bool valid_port_member(const nlohmann::json& gateway) {
  const auto it = gateway.find("port");
  return it != gateway.end() && it->is_number_integer() &&
         *it == gateway_port_of(nlohmann::json{{"gateway", gateway}});
}

bool mode_missing(const nlohmann::json& gateway) {
  const auto it = gateway.find("mode");
  return it == gateway.end() || !it->is_string() ||
         store::trim_white_space(it->get_ref<const std::string&>()).empty();
}

// Brings openclaw.json into a startable state under CONFIG_WRITE_LOCK; a failure only warns.
void sync_gateway_config() {
  auto warn = [](const std::string& cause) {
    logs::get(logs::kService)->warn("[服务] 启动前同步本地网关配置失败: {}", cause);
  };
  store::ConfigWriteLock lock;
  auto document = store::read_openclaw_config();
  if (!document) {
    warn(document.error());
    return;
  }
  apply_gateway_start_defaults(*document);
  if (auto saved = config::save_openclaw_config(*document); !saved) {
    warn(saved.error());
  }
}

// A Node.js outside what OpenClaw declares (its package.json's engines.node) would end the
// gateway at once, or leave it failing later: say so before starting it. Where the package
// cannot be read the entry's own floor holds. A version that cannot be told is no reason to refuse.
Status check_node_version(const runner::PreparedCommand& command, const std::optional<runner::OpenclawPackage>& package) {
  const auto node = runner::node_running(command);
  if (!node) {
    return {};
  }
  const auto text = runner::node_version_text(*node);
  const auto version = text ? runner::parse_node_version(*text) : std::nullopt;
  if (!version) {
    return {};
  }
  // The runtime the dashboard installs is worth offering only when it is not the one in use.
  const std::string hint = fs::path(*node) == store::managed_node_binary_path()
                               ? std::string()
                               : std::string("，请在“环境与依赖”中点击“一键处理”安装内置 Node.js Runtime");
  if (package && package->node_range) {
    if (const auto allowed = runner::node_range_allows(*package->node_range, *version)) {
      if (*allowed) {
        return {};
      }
      logs::get(logs::kShell)->warn("[Shell] Node.js 版本不符合 OpenClaw 的要求 ({}): {} ({})", *package->node_range,
                                    *text, *node);
      return fail(fmt::format("启动服务失败: OpenClaw {} 需要 Node.js {}，当前使用的是 {} 的 Node.js {}{}",
                              package->version, *package->node_range, *node, *text, hint));
    }
  }
  if (*version >= kOpenclawMinimumNode) {
    return {};
  }
  logs::get(logs::kShell)->warn("[Shell] Node.js 版本过低: {} ({})", *text, *node);
  return fail(fmt::format("启动服务失败: OpenClaw 需要 Node.js v{}.{}.{} 或更高版本，当前使用的是 {} 的 Node.js {}{}",
                          kOpenclawMinimumNode.major, kOpenclawMinimumNode.minor, kOpenclawMinimumNode.patch, *node,
                          *text, hint));
}

struct GatewayLaunch {
  runner::PreparedCommand command;
  std::string description;  // what the start failure names as the path
  std::optional<std::string> version;  // of the OpenClaw launched, kept with the owner record
  std::string tag;  // "VEXLAN_GATEWAY_LAUNCH=…" in the environment of this launch alone
};

// The version of the OpenClaw a launch runs: its package.json, else what the same `openclaw`
// says of itself; nothing when neither tells.
std::optional<std::string> launched_openclaw_version(const std::optional<runner::OpenclawPackage>& package) {
  if (package) {
    return package->version;
  }
  const auto said = runner::run_openclaw_with_timeout({"--version"}, kVersionLimitSecs, runner::Stdin::null_device);
  return said ? runner::openclaw_version_in(*said) : std::nullopt;
}

// The managed runtime, else the found `openclaw`, with the child's environment in order:
// the env file's pairs first, then what every OpenClaw child gets.
Result<GatewayLaunch> prepare_gateway_launch(std::uint16_t port) {
  auto shell = logs::get(logs::kShell);
  shell->info("[Shell] 后台启动 openclaw gateway...");
  shell->info("[Shell] 加载用户环境变量...");
  const auto env_file = store::read_env_file_map();
  shell->info("[Shell] 已加载 {} 个环境变量", env_file.size());
  for (const auto& [key, value] : env_file) {
    shell->debug("[Shell] - 环境变量: {}", key);
  }
  std::string extended_path = runner::build_extended_path();
  shell->info("[Shell] 扩展 PATH: {}", extended_path);

  const std::vector<std::string> args = {"gateway", "--port", std::to_string(port)};
  auto managed = runner::build_managed_runtime_command(args);
  if (!managed) {
    return fail(fmt::format("启动服务失败: {}", managed.error()));
  }
  GatewayLaunch launch;
  if (*managed) {
    shell->info("[Shell] 托管运行时: 直接执行 node openclaw.mjs");
    launch.command = std::move(**managed);
    launch.description = launch.command.program + " " + launch.command.args.front();
  } else {
    auto found = runner::find_openclaw_binary();
    if (!found) {
      shell->warn("[Shell] 找不到 openclaw 命令");
      return fail(fmt::format("启动服务失败: {}", runner::kOpenclawNotFound));
    }
    shell->info("[Shell] openclaw 路径: {}", *found);
    launch.description = *found;
    std::vector<std::string> argv = gateway_program_argv(*found, args);
    if (argv.front() == "cmd") {
      shell->info("[Shell] Windows 模式: 使用 cmd /c 执行");
    } else {
      shell->info("[Shell] Unix 模式: 直接执行");
    }
    launch.command.program = argv.front();
    launch.command.args.assign(argv.begin() + 1, argv.end());
    runner::add_openclaw_env(launch.command, std::move(extended_path), !runner::check_managed_runtime());
  }
  std::vector<std::pair<std::string, std::string>> env(env_file.begin(), env_file.end());
  env.insert(env.end(), launch.command.env.begin(), launch.command.env.end());
  const std::string tag_value = store::generate_gateway_token();
  env.emplace_back(kLaunchVariable, tag_value);
  launch.tag = fmt::format("{}={}", kLaunchVariable, tag_value);
  launch.command.env = std::move(env);
  const auto package = runner::openclaw_package_of(launch.command);
  TRY(check_node_version(launch.command, package));
  launch.version = launched_openclaw_version(package);
  return launch;
}

// A link or a FIFO at a log's path is reported and left alone: never written through, never
// waited on.
Result<UniqueFd> open_for_append(const fs::path& path) {
  auto fd = store::open_regular_no_follow(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!fd) {
    return fail(fmt::format("启动服务失败: 日志文件无法写入 ({}): {}", store::path_to_display(path), fd.error()));
  }
  return fd;
}

/// The last non-blank lines of gateway.err.log joined with " | "; empty when there are none.
std::string error_tail(const fs::path& err_log) {
  std::string joined;
  for (const auto& line : logs::tail_log_lines(err_log, kErrorTailLines)) {
    if (!joined.empty()) {
      joined += " | ";
    }
    joined += line;
  }
  return joined;
}

Result<std::string> start_ended(const fs::path& err_log) {
  const std::string joined = error_tail(err_log);
  if (joined.empty()) {
    logs::service_log("[服务] gateway 进程在启动中退出");
    return fail("启动服务失败: gateway 进程在启动中退出，请检查 openclaw 日志");
  }
  logs::service_log(fmt::format("[服务] gateway 进程在启动中退出，gateway.err.log 尾部: {}", joined));
  return fail(fmt::format("启动服务失败: gateway 进程在启动中退出，gateway.err.log: {}", joined));
}

Result<std::string> start_timed_out(std::uint32_t child, const fs::path& err_log) {
  if (const std::string joined = error_tail(err_log); !joined.empty()) {
    logs::service_log(fmt::format("[服务] 启动超时，gateway.err.log 尾部: {}", joined));
    return fail(fmt::format("服务启动超时（{}秒），gateway.err.log: {}", kStartPollAttempts, joined));
  }
  if (process_is_alive(child)) {
    return fail(fmt::format("服务启动超时（{}秒），后台进程仍在运行但端口未就绪（PID: {}），请检查 gateway.err.log",
                            kStartPollAttempts, child));
  }
  return fail(fmt::format("服务启动超时（{}秒），请检查 openclaw 日志", kStartPollAttempts));
}

// Ends what the start spawned: the gateway leads a session and process group of its own, and
// what it started there goes with it. TERM, then KILL for whatever is left after a while.
void end_spawned_group(std::uint32_t child) {
  if (child == 0 || child > static_cast<std::uint32_t>(INT_MAX)) {
    return;
  }
  logs::service_log(fmt::format("[服务] 结束本次启动的 gateway 进程组，PID {}", child));
  const pid_t group = -static_cast<pid_t>(child);
  ::kill(group, SIGTERM);
  const auto deadline = Clock::now() + kTermWait;
  while (::kill(group, 0) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPortFreePoll);
  }
  ::kill(group, SIGKILL);
}

// The start fails on a port someone else answers, and the gateway it spawned is ended.
Result<std::string> start_found_other(std::uint32_t child, std::string text) {
  logs::service_log(fmt::format("[服务] {}", text));
  end_spawned_group(child);
  return fail(std::move(text));
}

// Whether the listener is the gateway the start spawned: a process of the session the spawn
// created, or one that carries the launch's tag in its environment (a full restart of OpenClaw
// hands over to a fresh process it spawns detached, in a session of its own).
bool launched_by_start(std::uint32_t pid, std::uint32_t child, const std::string& tag) {
  return platform::process_session(pid) == child || platform::process_environment_has(pid, tag);
}

// The start's outcome once something listens on the port; none while nothing of this user does.
// Only the gateway just started counts: another user's program, or any other of this user, may
// have taken the port between the start's check and OpenClaw's own bind. A port that answers
// with no listening socket of this user to be seen is not taken for the gateway either.
std::optional<Result<std::string>> started_listener(std::uint16_t port, std::uint32_t child,
                                                    const GatewayLaunch& launch) {
  const PortListener listener = find_port_listener(port, child);
  const auto who = listener.pid ? platform::identify_process(*listener.pid) : std::nullopt;
  if (listener.other_user || (who && who->uid != ::geteuid())) {
    return start_found_other(child, other_user_listener_text(port));
  }
  if (!who) {
    return std::nullopt;
  }
  if (!launched_by_start(*listener.pid, child, launch.tag)) {
    return start_found_other(child, port_taken_text(port, who->program, *listener.pid));
  }
  (void)write_gateway_owner(port, *listener.pid, launch.version, launch.tag);
  logs::service_log(fmt::format("[服务] 启动成功，PID {}", *listener.pid));
  return fmt::format("服务已启动，PID: {}", *listener.pid);
}

// The start proper; the caller holds GATEWAY_PORT_LOCK.
Result<std::string> start_locked() {
  logs::service_log("[服务] 开始启动 OpenClaw 服务");
  const ServiceStatus status = query_service_status();
  const std::uint16_t port = status.port;
  if (status.port_error) {
    logs::service_log(fmt::format("[服务] {}", *status.port_error));
    return fail(*status.port_error);
  }
  if (status.running) {
    const auto record = read_gateway_owner();
    if (record && gateway_owner_matches(*record, port, status.pid)) {
      refresh_gateway_owner(*record, port, status.pid);
      return fail("服务已在运行中");
    }
  }
  note_gateway_change();
  if (status.running) {
    TRY(free_gateway_port(port));
  }
  if (!runner::find_openclaw_binary()) {
    return fail("找不到 openclaw 命令，请先完成安装");
  }
  sync_gateway_config();

  logs::service_log("[服务] 使用后台 gateway 进程启动");
  GatewayLaunch launch = TRY(prepare_gateway_launch(port));

  const fs::path logs_dir = fs::path(store::openclaw_state_dir()) / "logs";
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  const fs::path out_log = logs_dir / "gateway.log";
  const fs::path err_log = logs_dir / "gateway.err.log";
  logs::rotate_log_file(out_log);
  logs::rotate_log_file(err_log);
  auto shell = logs::get(logs::kShell);
  shell->info("[Shell] 日志输出到: {} / {}", store::path_to_display(out_log), store::path_to_display(err_log));
  const UniqueFd out_fd = TRY(open_for_append(out_log));
  const UniqueFd err_fd = TRY(open_for_append(err_log));

  shell->info("[Shell] 启动 gateway 进程...");
  const auto spawned = runner::spawn_detached(launch.command, {out_fd.get(), err_fd.get()});
  if (!spawned) {
    shell->warn("[Shell] ✗ Gateway 启动失败: {}", spawned.error());
    return fail(fmt::format("启动服务失败: 启动失败 (路径: {}): {}", launch.description, spawned.error()));
  }
  const auto child = static_cast<std::uint32_t>(*spawned);
  shell->info("[Shell] ✓ Gateway 进程已启动, PID: {}", child);
  {
    std::lock_guard last(g_last_launch_mutex);
    g_last_launch = launch.tag;
  }

  const auto interval = start_poll_interval();
  for (int attempt = 1; attempt <= kStartPollAttempts; ++attempt) {
    std::this_thread::sleep_for(interval);
    if (auto outcome = started_listener(port, child, launch)) {
      return *outcome;
    }
    if (!process_is_alive(child)) {
      // A gateway that handed over to a fresh process may have begun listening meanwhile.
      if (auto outcome = started_listener(port, child, launch)) {
        return *outcome;
      }
      return start_ended(err_log);
    }
    if (attempt % 3 == 0) {
      logs::get(logs::kService)->debug("[服务] 等待中... ({}秒)", attempt);
    }
  }
  return start_timed_out(child, err_log);
}

}  // namespace

namespace {

/// The clean-up ends only this user's OpenClaw gateway, or the listener the owner record names,
/// and never another user's process (a manager run as root included). Anything else is named
/// and left alone.
Status check_listeners_are_ours(std::uint16_t port, const std::vector<std::uint32_t>& pids,
                                const std::optional<GatewayOwnerRecord>& record) {
  for (std::uint32_t pid : pids) {
    const auto who = platform::identify_process(pid);
    if (!who) {
      continue;  // gone meanwhile
    }
    const bool named = record && record->pid == pid;
    if (who->uid != ::geteuid() || (!named && !runs_openclaw(*who, store::managed_openclaw_root()))) {
      logs::service_log(fmt::format("[服务] 端口 {} 被其它程序占用，不清理: {} (pid {}, uid {})", port,
                              who->program, pid, who->uid));
      return fail(port_taken_text(port, who->program, pid));
    }
  }
  return {};
}

// The stop's last step: whatever still listens is cleared.
Result<std::string> stop_by_port_clean_up(std::uint16_t port) {
  if (!list_port_listeners(port).empty()) {
    TRY(free_gateway_port(port));
    remove_gateway_owner();
    logs::service_log("[服务] 服务已停止");
    return std::string("服务已停止");
  }
  remove_gateway_owner();
  return std::string("服务未在运行");
}

// The stop once the gateway was asked to end: a port free within 4.4 s ends it with `exited`,
// else the clean-up follows the two `held` lines (console, service log).
Result<std::string> await_stop(std::uint16_t port, std::string_view exited, const std::string& held_console,
                               const std::string& held) {
  if (wait_port_free(port, kStopPortWait)) {
    logs::service_log(exited);
    remove_gateway_owner();
    logs::service_log("[服务] 服务已停止");
    return std::string("服务已停止");
  }
  logs::get(logs::kService)->warn("{}", held_console);
  logs::service_log(held);
  return stop_by_port_clean_up(port);
}

// The launch marks of the gateway a stop ends: its listener's, the owner record's when it is this
// installation's for the port (the login start's gateway, or one started before this process)
// with its pid's, and that of the last start of this process (a start that timed out records
// none), read before anything is signalled.
std::vector<std::string> launches_to_stop(std::uint16_t port, std::optional<std::uint32_t> own) {
  std::vector<std::string> launches;
  auto add = [&launches](std::optional<std::string> launch) {
    if (launch && std::find(launches.begin(), launches.end(), *launch) == launches.end()) {
      launches.push_back(std::move(*launch));
    }
  };
  if (own) {
    add(gateway_launch_of(*own));
  }
  if (const auto record = read_gateway_owner(); record && gateway_owner_matches(*record, port, std::nullopt)) {
    add(record->launch);
    if (record->pid) {
      add(gateway_launch_of(*record->pid));
    }
  }
  std::lock_guard last(g_last_launch_mutex);
  add(g_last_launch);
  return launches;
}

std::vector<std::uint32_t> launch_processes(const std::vector<std::string>& launches) {
  std::vector<std::uint32_t> pids;
  for (const auto& launch : launches) {
    for (std::uint32_t pid : gateway_launch_processes(launch)) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
        pids.push_back(pid);
      }
    }
  }
  return pids;
}

// Ends every process of the launches: TERM, and KILL for what is left after the TERM wait. A
// gateway that hands over as it ends spawns its fresh process before it exits, so the search
// goes on while `asked` (a process already sent TERM, awaited but not signalled again) runs.
// Whether a process other than `asked` was found.
bool end_launch_processes(const std::vector<std::string>& launches, std::optional<std::uint32_t> asked = {}) {
  if (launches.empty()) {
    return false;
  }
  std::vector<std::uint32_t> signalled;
  std::vector<std::uint32_t> left;
  const auto deadline = Clock::now() + kTermWait;
  for (;;) {
    left = launch_processes(launches);
    for (std::uint32_t pid : left) {
      if (pid != asked && std::find(signalled.begin(), signalled.end(), pid) == signalled.end()) {
        logs::service_log(fmt::format("[服务] 结束本管理器启动的 Gateway 进程（含交接中的新进程），PID {}", pid));
        kill_pid(pid, false);
        signalled.push_back(pid);
      }
    }
    if (left.empty() || Clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(kPortFreePoll);
  }
  std::erase(left, asked.value_or(0));
  if (!left.empty()) {
    for (std::uint32_t pid : left) {
      kill_pid(pid, true);
    }
    const auto killed = Clock::now() + kKillWait;
    while (Clock::now() < killed && std::ranges::any_of(launch_processes(launches), [&](std::uint32_t pid) {
             return std::find(left.begin(), left.end(), pid) != left.end();
           })) {
      std::this_thread::sleep_for(kPortFreePoll);
    }
  }
  return !signalled.empty();
}

// The stop of whatever holds the port: our own gateway by TERM, the processes of its launch
// while it hands over (nothing else listens), any other through `openclaw gateway stop`.
Result<std::string> stop_port_gateway(std::uint16_t port, std::optional<std::uint32_t> listener,
                                      std::optional<std::uint32_t> own, const std::vector<std::string>& launches) {
  auto log = logs::get(logs::kService);
  const std::string term_held = fmt::format("[服务] Gateway 收到停止信号后端口 {} 尚未释放，将继续本地清理", port);
  const std::string term_held_log = fmt::format("[服务] Gateway 收到停止信号后端口 {} 尚未释放，继续本地清理", port);
  // `openclaw gateway stop` acts only on a gateway run as a system service; ours is our child.
  if (own) {
    logs::service_log(fmt::format("[服务] 向本管理器启动的 Gateway 发送停止信号，PID {}", *own));
    kill_pid(*own, false);
    return await_stop(port, "[服务] Gateway 已退出", term_held, term_held_log);
  }
  // Between its old process and the fresh one it hands over to, nothing of our gateway listens;
  // the fresh one listening is known by its launch mark.
  const auto launch_of_listener = listener ? gateway_launch_of(*listener) : std::nullopt;
  const bool ours_or_none =
      !listener || (launch_of_listener &&
                    std::find(launches.begin(), launches.end(), *launch_of_listener) != launches.end());
  if (ours_or_none && end_launch_processes(launches)) {
    return await_stop(port, "[服务] Gateway 已退出", term_held, term_held_log);
  }
  const auto stopped = runner::run_openclaw_with_timeout({"gateway", "stop"}, kStopCommandLimitSecs);
  if (!stopped) {
    log->warn("[服务] openclaw gateway stop 失败，将回退到本地端口清理: {}", stopped.error());
    logs::service_log(fmt::format("[服务] openclaw gateway stop 失败，回退到本地端口清理: {}", stopped.error()));
    return stop_by_port_clean_up(port);
  }
  const std::string_view output = store::trim_white_space(*stopped);
  if (output.empty()) {
    logs::service_log("[服务] 已请求 openclaw gateway stop");
  } else {
    logs::service_log(fmt::format("[服务] openclaw gateway stop: {}", output));
  }
  return await_stop(port, "[服务] Gateway 已通过官方停止流程退出",
                    fmt::format("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，将继续本地清理", port),
                    fmt::format("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，继续本地清理", port));
}

}  // namespace

void apply_gateway_start_defaults(nlohmann::json& document) {
  if (!document.is_object()) {
    return;
  }
  if (!document.contains("gateway")) {
    document["gateway"] = nlohmann::json::object();
  }
  nlohmann::json& gateway = document["gateway"];
  if (!gateway.is_object()) {
    return;
  }
  const bool set_mode = mode_missing(gateway);
  const bool set_port = !valid_port_member(gateway);
  if (set_mode) {
    gateway["mode"] = kDefaultGatewayMode;
  }
  if (set_port) {
    gateway["port"] = kDefaultGatewayPort;
  }
  store::apply_gateway_auth_defaults(document);
}

std::string format_pid_list(const std::vector<std::uint32_t>& pids) {
  return fmt::format("[{}]", fmt::join(pids, ", "));
}

std::vector<std::string> gateway_program_argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (path.ends_with(".cmd")) {
    argv = {"cmd", "/c"};
  }
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Result<std::string> start_gateway_service() {
  // One start at a time, and none under a command that keeps the port: a background start, a
  // refresh's restart and the login start would otherwise each spawn a gateway, and the later
  // ones fail on the port.
  GatewayChangeLock lock;
  return start_locked();
}

std::optional<std::uint32_t> own_gateway_pid(std::uint16_t port, std::optional<std::uint32_t> listener) {
  if (!listener) {
    return std::nullopt;
  }
  if (const auto ended = runner::detached_child_ended(static_cast<pid_t>(*listener)); ended && !*ended) {
    return listener;
  }
  const auto record = read_gateway_owner();
  if (record && record->pid == listener && gateway_owner_matches(*record, port, listener)) {
    return listener;
  }
  return std::nullopt;
}

std::uint64_t gateway_changes() {
  return g_changes.load();
}

Result<std::string> stop_gateway_service() {
  logs::service_log("[服务] 开始停止 OpenClaw 服务");
  // A command connected to our gateway would meet whatever took the port after it.
  GatewayChangeLock lock;
  note_gateway_change();
  const std::uint16_t port = configured_gateway_port();
  const auto listener = first_port_listener(port);
  const auto own = own_gateway_pid(port, listener);
  const auto launches = launches_to_stop(port, own);
  auto stopped = stop_port_gateway(port, listener, own, launches);
  // The gateway may hand over to a fresh process as it ends, or be doing so already: that one
  // is ended too, listening or not.
  if (end_launch_processes(launches, own) && stopped && *stopped == "服务未在运行") {
    logs::service_log("[服务] 服务已停止");
    return std::string("服务已停止");
  }
  return stopped;
}

Result<std::string> restart_gateway_service() {
  logs::service_log("[服务] 开始重启 OpenClaw 服务");
  // Held across both halves: a start elsewhere can neither slip in between nor be stopped
  // half-way by this restart.
  GatewayChangeLock lock;
  TRY(stop_gateway_service());
  return start_locked();
}

Status free_gateway_port(std::uint16_t port) {
  auto pids = list_port_listeners(port);
  if (pids.empty()) {
    if (is_port_reachable(port)) {
      return fail(fmt::format("端口 {} 已可访问，但未能定位占用进程", port));
    }
    return {};
  }
  const auto record = read_gateway_owner();
  TRY(check_listeners_are_ours(port, pids, record));
  logs::service_log(fmt::format("[服务] 检测到端口 {} 被占用，准备清理进程: {}", port, format_pid_list(pids)));
  for (std::uint32_t pid : pids) {
    kill_pid(pid, false);
  }
  if (wait_port_free(port, kTermWait)) {
    remove_gateway_owner();
    logs::service_log(fmt::format("[服务] 端口 {} 占用已清理", port));
    return {};
  }
  const auto remaining = list_port_listeners(port);
  TRY(check_listeners_are_ours(port, remaining, record));
  for (std::uint32_t pid : remaining) {
    kill_pid(pid, true);
  }
  if (wait_port_free(port, kKillWait)) {
    remove_gateway_owner();
    logs::service_log(fmt::format("[服务] 端口 {} 已强制释放", port));
    return {};
  }
  return fail(fmt::format("端口 {} 仍被占用，无法自动清理，残留进程: {}", port,
                          format_pid_list(list_port_listeners(port))));
}

bool wait_port_free(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (list_port_listeners(port).empty() && !is_port_reachable(port)) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPortFreePoll);
  }
}

void kill_pid(std::uint32_t pid, bool force) {
  logs::get(logs::kService)->info("[服务] 杀死进程 PID: {}, force: {}", pid, force);
  {
    std::lock_guard lock(g_seam_mutex);
    if (g_kill_for_tests) {
      (*g_kill_for_tests)(pid, force);
      return;
    }
  }
  // 0 would signal our own process group, and a value past INT_MAX a negative pid: a group,
  // or with -1 every process we may signal.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
    return;
  }
  ::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM);
}

bool process_is_alive(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
    return false;
  }
  // A gateway we started is reaped when it ends: ask what the reaper saw. kill -0 also
  // succeeds on a zombie, such as a process whose parent ended where nothing reaps orphans.
  if (const auto ended = runner::detached_child_ended(static_cast<pid_t>(pid))) {
    return !*ended;
  }
  return ::kill(static_cast<pid_t>(pid), 0) == 0 && !platform::process_is_zombie(pid);
}

void set_start_poll_interval_for_tests(std::optional<std::chrono::milliseconds> interval) {
  std::lock_guard lock(g_seam_mutex);
  g_poll_interval_for_tests = interval;
}

void set_kill_for_tests(std::optional<KillFunction> kill) {
  std::lock_guard lock(g_seam_mutex);
  g_kill_for_tests = std::move(kill);
}

}  // namespace gateway
