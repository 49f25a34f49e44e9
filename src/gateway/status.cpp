#include "gateway/status.h"

#include "base/log.h"
#include "gateway/launch.h"
#include "gateway/owner_record.h"
#include "gateway/port_hold.h"
#include "runner/runner.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;

constexpr auto kPortCheckConnect = 500ms;
constexpr auto kNoListenerConnect = 1000ms;
// The run keeps the gateway's port, and a start waits for it: it may not go on for good.
constexpr std::uint64_t kHealthLimitSecs = 60;

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json service_status_json(const ServiceStatus& status) {
  nlohmann::ordered_json out;
  out["running"] = status.running;
  out["pid"] = optional_json(status.pid);
  out["port"] = status.port;
  out["uptime_seconds"] = optional_json(status.uptime_seconds);
  out["memory_mb"] = optional_json(status.memory_mb);
  out["cpu_percent"] = optional_json(status.cpu_percent);
  if (status.port_error) {
    out["port_error"] = *status.port_error;
  }
  return out;
}

ServiceStatus query_service_status() {
  ServiceStatus status;
  status.port = configured_gateway_port();
  const auto record = read_gateway_owner();
  const PortListener listener = find_port_listener(status.port, record ? record->pid : std::nullopt);
  if (listener.other_user) {
    // Not our gateway, whoever it is: nothing of ours (the token least of all) goes there.
    status.port_error = other_user_listener_text(status.port);
    return status;
  }
  status.pid = listener.pid;
  if (status.pid) {
    const ProcessMeasures m = process_measures(*status.pid);
    status.memory_mb = m.memory_mb;
    status.cpu_percent = m.cpu_percent;
    status.uptime_seconds = m.uptime_seconds;
    status.running = true;
  } else if (listener.socket_seen == false ? connect_loopback(status.port, kNoListenerConnect)
                                            : is_port_reachable(status.port)) {
    // Without a listening socket only a forwarded port can answer, and it answers at once:
    // the pause between two attempts is for a listener on its way down or up.
    status.running = true;
  } else {
    // A gateway handing over to a fresh process listens nowhere for a moment: its record, which
    // tells a stop the start's launch mark, stays while a process of that start runs.
    if (!record || !record->launch || gateway_launch_processes(*record->launch).empty()) {
      remove_gateway_owner();
    }
    return status;
  }
  if (record) {
    refresh_gateway_owner(*record, status.port, status.pid);
  }
  return status;
}

bool probe_service_ready() {
  const std::uint16_t port = configured_gateway_port();
  return is_port_reachable(port) && (probe_gateway_http(port, "/health") || probe_gateway_http(port, "/"));
}

bool check_port_in_use(std::uint16_t port) {
  auto log = logs::get(logs::kProcess);
  log->info("[进程检查] 检查端口 {} 是否被占用...", port);
  if (port == kDefaultGatewayPort) {
    // `openclaw health` asks the configured port with the gateway token: where it is not run
    // (another user's program listens there, the configuration cannot be read), the port is
    // tested as any other.
    if (const auto hold = GatewayPortHold::take(); !hold) {
      log->info("[进程检查] {}，不使用 openclaw health", hold.error());
    } else {
      log->debug("[进程检查] 使用 openclaw health 检查端口 18789...");
      const bool in_use = runner::run_openclaw_with_timeout({"health", "--timeout", "2000"}, kHealthLimitSecs,
                                                            runner::Stdin::null_device, hold->child_env())
                              .has_value();
      log->info("[进程检查] 端口 18789 状态: {}", in_use ? "被占用" : "空闲");
      return in_use;
    }
  }
  log->debug("[进程检查] 使用 TCP 连接检查端口 {}...", port);
  const bool in_use = connect_loopback(port, kPortCheckConnect);
  if (in_use) {
    log->info("[进程检查] 端口 {} 被占用", port);
  } else {
    log->info("[进程检查] 端口 {} 空闲", port);
  }
  return in_use;
}

}  // namespace gateway
