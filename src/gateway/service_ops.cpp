#include "gateway/service_ops.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "gateway/start_stop.h"
#include "logs/operation_log.h"
#include "runner/runner.h"
#include "store/text.h"

namespace gateway {
namespace {

// BACKGROUND_SERVICE_BUSY: held only to test and set, or to clear with the outcome line.
std::mutex g_busy_mutex;
bool g_busy = false;

void clear_busy() {
  std::lock_guard lock(g_busy_mutex);
  g_busy = false;
}

std::string outcome_line(const BackgroundServiceTask& task, const Result<std::string>& outcome) {
  return outcome ? fmt::format("{}: {}", task.success_label, *outcome)
                 : fmt::format("{}: {}", task.failure_label, outcome.error());
}

}  // namespace

std::string spawn_background_service_task(std::string_view busy_text, BackgroundServiceTask task) {
  {
    std::lock_guard lock(g_busy_mutex);
    if (g_busy) {
      return std::string(busy_text);
    }
    g_busy = true;
  }
  // Shared, so that the labels are still at hand when the thread cannot be created.
  auto shared = std::make_shared<const BackgroundServiceTask>(std::move(task));
  try {
    std::thread([shared] { run_background_service_task(*shared); }).detach();
  } catch (const std::system_error& e) {
    clear_busy();
    const std::string line = outcome_line(*shared, fail(fmt::format("无法启动后台任务: {}", e.what())));
    logs::service_log(line);
    return line;
  }
  return std::string(kBackgroundAccepted);
}

void run_background_service_task(const BackgroundServiceTask& task) {
  logs::attach_service_log_stream(task.emit);
  const auto outcome = task.operation();
  {
    // The outcome line goes out and the flag clears as one step: a start or restart asked for
    // by whoever has seen the line is never answered busy.
    std::lock_guard lock(g_busy_mutex);
    logs::service_log(outcome_line(task, outcome));
    g_busy = false;
  }
  logs::detach_service_log_stream();
}

bool background_service_busy() {
  std::lock_guard lock(g_busy_mutex);
  return g_busy;
}

std::string start_service(logs::EventEmitter emit) {
  return spawn_background_service_task(
      kStartBusy, {start_gateway_service, "[服务] 后台启动完成", "[服务] 后台启动失败", std::move(emit)});
}

std::string restart_service(logs::EventEmitter emit) {
  return spawn_background_service_task(
      kRestartBusy, {restart_gateway_service, "[服务] 后台重启完成", "[服务] 后台重启失败", std::move(emit)});
}

Result<std::string> stop_service(logs::EventEmitter emit) {
  logs::attach_service_log_stream(std::move(emit));
  auto stopped = stop_gateway_service();
  logs::detach_service_log_stream();
  return stopped;
}

std::optional<std::string> get_openclaw_version() {
  auto log = logs::get(logs::kProcess);
  log->info("[进程检查] 获取 OpenClaw 版本...");
  const auto output = runner::run_openclaw({"--version"});
  if (!output) {
    log->debug("[进程检查] 获取版本失败: {}", output.error());
    return std::nullopt;
  }
  std::string version(store::trim_white_space(*output));
  log->info("[进程检查] OpenClaw 版本: {}", version);
  return version;
}

std::string get_client_version() {
  const std::string version = VEXLAN_VERSION;
  logs::get(logs::kProcess)->info("[进程检查] 客户端版本: {}", version);
  return version;
}

}  // namespace gateway
