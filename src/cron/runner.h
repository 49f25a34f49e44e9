#pragma once
// The one way the scheduled-task commands reach OpenClaw.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace cron {

/// Runs `openclaw {args}` with a limit of `timeout_secs` seconds, after giving OpenClaw's own
/// command-line device the operator scopes its cron writes need. The JSON it printed, or the
/// run's failure text unchanged, or read_cli_json's failure for a successful run.
Result<nlohmann::ordered_json> run_cron_command(const std::vector<std::string>& args,
                                                std::uint64_t timeout_secs);

/// The limit a run of `openclaw cron` or `openclaw memory` gets: `secs`, or the test floor
/// when that is higher.
std::uint64_t cli_limit_secs(std::uint64_t secs);

/// Test seam: peer tests on a loaded machine raise every shorter limit to `secs`; none puts
/// the limits back as given.
void set_cli_limit_floor_for_tests(std::optional<std::uint64_t> secs);

}  // namespace cron
