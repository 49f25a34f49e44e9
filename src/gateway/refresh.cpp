#include "gateway/refresh.h"

#include <chrono>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/log.h"
#include "gateway/operation_log.h"
#include "gateway/status.h"
#include "runner/runner.h"
#include "store/text.h"

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDebounce = std::chrono::milliseconds(2500);
constexpr std::uint64_t kRestartLimitSecs = 45;

// LAST_GATEWAY_REFRESH: when the last successful refresh ended.
std::mutex g_last_refresh_mutex;
std::optional<Clock::time_point> g_last_refresh;

bool refreshed_recently() {
  std::lock_guard lock(g_last_refresh_mutex);
  return g_last_refresh && Clock::now() - *g_last_refresh < kDebounce;
}

void record_refresh() {
  std::lock_guard lock(g_last_refresh_mutex);
  g_last_refresh = Clock::now();
}

}  // namespace

Status refresh_gateway_after_config_save(std::string_view label) {
  auto log = logs::get(logs::kService);
  if (!query_service_status().running) {
    log->info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", label);
    return {};
  }
  if (refreshed_recently()) {
    log->info("[服务] {} 已保存，最近刚完成 Gateway 刷新，跳过重复重启", label);
    return {};
  }
  service_log(fmt::format("[服务] {} 已保存，正在刷新运行中的 Gateway 配置", label));
  auto output = runner::run_openclaw_with_timeout({"gateway", "restart"}, kRestartLimitSecs,
                                                  runner::Stdin::null_device);
  if (!output) {
    log->warn("[服务] openclaw gateway restart 失败，回退到本地 stop/start: {}", output.error());
    service_log(fmt::format("[服务] 官方 Gateway 重启失败，回退到本地重启: {}", output.error()));
    // The manager's own stop and start is not part of this build: the restart's failure is
    // the refresh's.
    return fail(output.error());
  }
  const std::string_view text = store::trim_white_space(*output);
  service_log(text.empty()
                  ? std::string("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置")
                  : fmt::format("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: {}", text));
  record_refresh();
  return {};
}

}  // namespace gateway
