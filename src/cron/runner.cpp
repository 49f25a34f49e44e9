#include "cron/runner.h"

#include "cron/cli_output.h"
#include "gateway/device_pairing.h"
#include "runner/runner.h"

namespace cron {

Result<nlohmann::ordered_json> run_cron_command(const std::vector<std::string>& args,
                                                std::uint64_t timeout_secs) {
  // OpenClaw pairs its own device with the scope of its first call only (read after a
  // listing), and every later write would then be refused as "pairing required".
  gateway::ensure_cli_device_operator_scopes();
  const std::string out =
      TRY(runner::run_openclaw_with_timeout(args, timeout_secs, runner::Stdin::null_device));
  return read_cli_json(out);
}

}  // namespace cron
