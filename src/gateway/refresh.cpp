#include "gateway/refresh.h"

#include <cassert>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "gateway/operation_log.h"
#include "gateway/start_stop.h"
#include "gateway/status.h"
#include "runner/runner.h"
#include "store/config_lock.h"
#include "store/text.h"

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDebounce = std::chrono::milliseconds(2500);
constexpr std::uint64_t kRestartLimitSecs = 45;

// LAST_GATEWAY_REFRESH: when the last successful refresh ended. The seams sit under the
// same lock.
std::mutex g_last_refresh_mutex;
std::optional<Clock::time_point> g_last_refresh;
std::optional<RefreshClock> g_clock_for_tests;
std::optional<std::uint64_t> g_limit_for_tests;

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

}  // namespace

Status refresh_gateway_after_config_save(std::string_view label) {
  // The fallback's start saves through the pipeline, and other writers must not wait out a
  // 45 s restart.
  assert(!store::config_write_lock_held());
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
  auto output = runner::run_openclaw_with_timeout({"gateway", "restart"}, restart_limit_secs(),
                                                  runner::Stdin::null_device);
  if (!output) {
    log->warn("[服务] openclaw gateway restart 失败，回退到本地 stop/start: {}", output.error());
    service_log(fmt::format("[服务] 官方 Gateway 重启失败，回退到本地重启: {}", output.error()));
    TRY(restart_gateway_service());
    record_refresh();
    return {};
  }
  const std::string_view text = store::trim_white_space(*output);
  service_log(text.empty()
                  ? std::string("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置")
                  : fmt::format("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: {}", text));
  record_refresh();
  return {};
}

void set_refresh_clock_for_tests(std::optional<RefreshClock> clock) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_clock_for_tests = std::move(clock);
}

void set_refresh_restart_limit_for_tests(std::optional<std::uint64_t> secs) {
  std::lock_guard lock(g_last_refresh_mutex);
  g_limit_for_tests = secs;
}

}  // namespace gateway
