#pragma once
// Starting, stopping and restarting the gateway as a child of the manager that outlives it,
// and clearing its port of whatever else listens there. Every step is told through service_log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "gateway/launch.h"
#include "platform/process_identity.h"

namespace gateway {

/// The start polls this many times for the gateway to listen, one interval apart.
inline constexpr int kStartPollAttempts = 15;
inline constexpr std::string_view kDefaultGatewayMode = "local";

/// Makes a document startable: gateway.mode "local" when it is missing, no text or blank;
/// gateway.port 18789 when it is no integer from 1 to 65535. A root or `gateway` that is not
/// an object is left as it is.
void apply_gateway_start_defaults(nlohmann::json& document);

/// The pids as "[1234, 5678]".
std::string format_pid_list(const std::vector<std::uint32_t>& pids);

/// The program and arguments that run the gateway from an `openclaw` path: a ".cmd" path
/// through "cmd" "/c", any other path itself.
std::vector<std::string> gateway_program_argv(const std::string& path, const std::vector<std::string>& args);

/// Starts the gateway unless this manager's own already runs ("服务已在运行中", a failure); a
/// foreign listener is cleared first. Saves the start defaults through the save pipeline, spawns
/// the gateway and polls for its listener, which must be the gateway spawned: a process of its
/// session, or the fresh process an OpenClaw restart hands over to (it keeps the launch's
/// environment). "服务已启动，PID: {}"; else the failure text ("端口 {} 已被其他用户的程序占用"
/// when another user's program answers there, "端口 {} 已被 {} (pid {}) 占用" for another program
/// of this user; the spawned gateway's process group is then ended and no owner recorded).
/// Holds GatewayChangeLock: starts of this process run one at a time, each after the OpenClaw
/// commands that keep the port (GatewayPortHold) have ended.
Result<std::string> start_gateway_service();

/// The listener's pid when it is the gateway this manager started: a child of this process, or
/// the pid the owner record names for this installation and port. None for any other listener.
std::optional<std::uint32_t> own_gateway_pid(std::uint16_t port, std::optional<std::uint32_t> listener);

/// Our own gateway is sent TERM, any other is asked through `openclaw gateway stop`; then the
/// port is cleared if something still listens, and the owner record removed. The gateway of the
/// start it stops is ended wherever it runs: the processes carrying that start's launch mark
/// (the listener's, the owner record's, or this process's last start's), the fresh process
/// OpenClaw hands the gateway over to included, listening or not.
/// "服务已停止" or "服务未在运行"; the clean-up's failure text. Holds GatewayChangeLock.
Result<std::string> stop_gateway_service();

/// Stop, then start, under one GatewayChangeLock; the stop's failure text ends it before the start.
Result<std::string> restart_gateway_service();

/// How many starts and stops of the gateway this process has begun: a start that goes past
/// "服务已在运行中" and every stop (a restart is both). Each is counted under
/// GatewayChangeLock, so a holder of that lock sees the count stand still.
std::uint64_t gateway_changes();

/// Ends the listeners on the port (TERM, then -9) and removes the owner record, when each is an
/// OpenClaw gateway of this user or the one the owner record names. Fails with
/// "端口 {} 已被 {} (pid {}) 占用" (the program, nothing ended) for any other listener, else
/// "端口 {} 仍被占用，无法自动清理，残留进程: {}" or "端口 {} 已可访问，但未能定位占用进程".
Status free_gateway_port(std::uint16_t port);

/// True once nothing listens on the port and it refuses connections, polled every 150 ms
/// until `limit` has passed.
bool wait_port_free(std::uint16_t port, std::chrono::milliseconds limit);

/// Sends TERM, or KILL when `force`; the outcome is ignored. Pid 0 and pids beyond the
/// system's range are never signalled.
void kill_pid(std::uint32_t pid, bool force);

/// For a gateway this process started, whether it has not ended yet; else whether a signal
/// could be sent to the pid and it is no zombie.
bool process_is_alive(std::uint32_t pid);

/// Test seams: the interval of the start poll (1 s), and what kill_pid does (a signal).
void set_start_poll_interval_for_tests(std::optional<std::chrono::milliseconds> interval);
using KillFunction = std::function<void(std::uint32_t pid, bool force)>;
void set_kill_for_tests(std::optional<KillFunction> kill);

}  // namespace gateway
