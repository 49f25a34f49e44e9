#pragma once
// The gateway refresh every configuration writer ends with: a running gateway is brought to
// read what was just saved, in the background, and the outcome is told in the service log.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace gateway {

/// Where gateway.log and gateway.err.log end. A writer takes it before it replaces
/// openclaw.json: a gateway may answer the new file within milliseconds, before the save returns.
/// With them, how many starts and stops of ours had begun: one after the mark has stopped the
/// gateway or started it on the new file, and the refresh has nothing left to do.
struct GatewayLogMark {
  std::uintmax_t log = 0;
  std::uintmax_t err_log = 0;
  std::uint64_t changes = 0;
};
GatewayLogMark mark_gateway_logs();

/// Hands the refresh after the section `label` of the configuration was saved to a thread of
/// its own and succeeds at once; the outcome goes to manager.log and the "service:log" stream.
/// The gateway's answer is looked for after `before_write`, the logs' mark taken before the
/// file was written. Nothing is handed on while /proc shows no socket listening on the
/// configured port. Callers have written the file and released CONFIG_WRITE_LOCK.
Status refresh_gateway_after_config_save(std::string_view label, const GatewayLogMark& before_write);

/// The refresh itself, in the caller's thread; `log_offset` is the size of gateway.log before the
/// file was written, `err_log_offset` that of gateway.err.log (none: its size now). A refusal of
/// the saved file in either log is the outcome: "OpenClaw 拒绝了新的配置: {issues}". A stopped gateway is left alone and a refresh within 2.5 s of the end of
/// the last successful one is skipped. Our own gateway is watched for reading the file itself
/// (3 s), else, when its version is known to restart on it, sent SIGUSR1 and awaited on its
/// port, else stopped and started; any other is
/// restarted by `openclaw gateway restart` (45 s), counted only when its pid changed or its
/// port went down and came back, else stopped and started. Fails with the last path's text.
/// Before it signals, restarts, or stops and starts, under GatewayChangeLock: when a start or
/// stop of ours began after `changes_at_save` (gateway_changes(), none: now) or the gateway it
/// set out to refresh no longer runs (its process, or the fresh one it handed over to), it ends
/// there, successfully, saying so in the service log.
Status refresh_gateway_now(std::string_view label, std::uintmax_t log_offset,
                           std::optional<std::uintmax_t> err_log_offset = std::nullopt,
                           std::optional<std::uint64_t> changes_at_save = std::nullopt);

/// Whether OpenClaw of `version` restarts in place on SIGUSR1: the 2026.5 line. Later lines
/// leave the signal to Node.js, which opens its debugger on it.
bool openclaw_restarts_on_sigusr1(std::string_view version);

/// The size of <state dir>/logs/gateway.log, 0 when it cannot be read.
std::uintmax_t gateway_log_size();
/// The same for gateway.err.log.
std::uintmax_t gateway_err_log_size();

/// Blocks until no refresh handed to a thread is waiting or running.
void wait_gateway_refresh_idle();

/// Test seams: the monotonic clock the 2.5 s window reads, the restart command's limit in
/// seconds (45), and the waits of our own gateway's refresh; none puts the default back.
using RefreshClock = std::function<std::chrono::steady_clock::time_point()>;
void set_refresh_clock_for_tests(std::optional<RefreshClock> clock);
void set_refresh_restart_limit_for_tests(std::optional<std::uint64_t> secs);
struct RefreshWaits {
  std::chrono::milliseconds detect{3000};     // for "config change detected" after the save
  std::chrono::milliseconds verdict{10000};   // for what the gateway made of the change
  std::chrono::milliseconds port_back{15000};  // for a restarted gateway to answer again
};
void set_refresh_waits_for_tests(std::optional<RefreshWaits> waits);
/// Test seam for the writers' tests: called in place of handing the refresh to a thread.
using RefreshSpy = std::function<void(std::string_view label)>;
void set_refresh_spy_for_tests(std::optional<RefreshSpy> spy);

}  // namespace gateway
