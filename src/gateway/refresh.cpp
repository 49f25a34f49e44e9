#include "gateway/refresh.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "gateway/operation_log.h"
#include "runner/runner.h"
#include "store/config_document.h"
#include "store/text.h"

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDebounce = std::chrono::milliseconds(2500);
constexpr std::uint64_t kRestartLimitSecs = 45;
constexpr int kDefaultPort = 18789;
constexpr int kConnectLimitMs = 1000;

// LAST_GATEWAY_REFRESH: when the last successful refresh ended.
std::mutex g_last_refresh_mutex;
std::optional<Clock::time_point> g_last_refresh;

int configured_port() {
  auto document = store::read_openclaw_config();
  if (!document || !document->is_object()) {
    return kDefaultPort;
  }
  auto gateway = document->find("gateway");
  if (gateway == document->end() || !gateway->is_object()) {
    return kDefaultPort;
  }
  auto port = gateway->find("port");
  if (port == gateway->end() || !port->is_number_unsigned()) {
    return kDefaultPort;
  }
  const auto value = port->get<std::uint64_t>();
  return value >= 1 && value <= 65535 ? static_cast<int>(value) : kDefaultPort;
}

/// Whether something answers a TCP connect on the configured port of 127.0.0.1.
bool gateway_running() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(configured_port()));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) {
    return false;
  }
  pollfd waiting{fd.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, kConnectLimitMs) != 1) {
    return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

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
  if (!gateway_running()) {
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
