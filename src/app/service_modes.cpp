// The two modes without a window. They call none of the window's libraries, so the small
// vexlan-helper executable runs them as well as the app.

#include "app/startup.h"

#include <cstdio>

#include <fmt/format.h>

#include "gateway/owner_record.h"
#include "gateway/start_stop.h"
#include "gateway/status.h"
#include "logs/operation_log.h"
#include "privileged/helper.h"

namespace app {

int run_file_lock_helper_mode(const std::string& request_path) {
  if (auto done = privileged::run_privileged_file_lock_helper(request_path); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  return 0;
}

void run_autostart_service_mode() {
  logs::service_log("[服务] 开机自启动触发，准备启动 OpenClaw 服务");
  const auto outcome = [&]() -> Result<std::string> {
    const gateway::ServiceStatus status = gateway::query_service_status();
    if (!status.running) {
      return gateway::start_gateway_service();
    }
    const auto record = gateway::read_gateway_owner();
    if (record && gateway::gateway_owner_matches(*record, status.port, status.pid)) {
      return std::string("服务已在运行中");
    }
    TRY(gateway::free_gateway_port(status.port));
    return gateway::start_gateway_service();
  }();
  if (outcome) {
    logs::service_log(fmt::format("[服务] 开机自启动完成: {}", *outcome));
  } else {
    logs::service_log(fmt::format("[服务] 开机自启动失败: {}", outcome.error()));
  }
}

}  // namespace app
