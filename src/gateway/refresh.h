#pragma once
// The gateway refresh every configuration writer ends with: a running gateway is restarted
// so that it reads what was just saved.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace gateway {

/// Restarts a running gateway after the section `label` of the configuration was saved:
/// `openclaw gateway restart` (45 s), and the manager's own stop and start when that fails.
/// A stopped gateway is left alone, and a refresh within 2.5 s of the end of the last
/// successful one is skipped. Callers have released CONFIG_WRITE_LOCK; what they wrote stays
/// written when the refresh fails, and they pass its failure text (the fallback's) on as their own.
Status refresh_gateway_after_config_save(std::string_view label);

/// Test seams: the monotonic clock the 2.5 s window reads, and the restart command's limit
/// in seconds (45); none puts the default back.
using RefreshClock = std::function<std::chrono::steady_clock::time_point()>;
void set_refresh_clock_for_tests(std::optional<RefreshClock> clock);
void set_refresh_restart_limit_for_tests(std::optional<std::uint64_t> secs);

}  // namespace gateway
