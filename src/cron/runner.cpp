#include "cron/runner.h"

#include <algorithm>
#include <atomic>

#include "cron/cli_output.h"
#include "device/device_pairing.h"
#include "gateway/port_hold.h"
#include "runner/runner.h"

namespace cron {
namespace {

std::atomic<std::uint64_t> g_limit_floor_for_tests{0};

}  // namespace

std::uint64_t cli_limit_secs(std::uint64_t secs) {
  return std::max(secs, g_limit_floor_for_tests.load());
}

void set_cli_limit_floor_for_tests(std::optional<std::uint64_t> secs) {
  g_limit_floor_for_tests = secs.value_or(0);
}

Result<nlohmann::ordered_json> run_cron_command(const std::vector<std::string>& args,
                                                std::uint64_t timeout_secs) {
  // Every `openclaw cron` command connects to the gateway and sends it the token.
  const gateway::GatewayPortHold port = TRY(gateway::GatewayPortHold::take());
  // OpenClaw pairs its own device with the scope of its first call only (read after a
  // listing), and every later write would then be refused as "pairing required".
  device::ensure_cli_device_operator_scopes();
  const std::string out =
      TRY(runner::run_openclaw_with_timeout(args, cli_limit_secs(timeout_secs),
                                        runner::Stdin::null_device, port.child_env()));
  return read_cli_json(out);
}

}  // namespace cron
