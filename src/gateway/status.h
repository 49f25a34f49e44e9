#pragma once
// The gateway's state as the interface and every gateway operation see it, found afresh
// on each query; the query keeps the owner record in step with what it finds.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gateway/probes.h"

namespace gateway {

struct ServiceStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  std::uint16_t port = kDefaultGatewayPort;
  std::optional<std::uint64_t> uptime_seconds;
  std::optional<double> memory_mb;
  std::optional<double> cpu_percent;
  /// Why the port is not ours although something listens: another user's program holds it.
  std::optional<std::string> port_error;
};

/// {running, pid, port, uptime_seconds, memory_mb, cpu_percent} in that order, then
/// `port_error` when there is one.
nlohmann::ordered_json service_status_json(const ServiceStatus& status);

/// The configured port, its first listener with its measures, else whether the port answers.
/// A listener of another user is not running: `port_error` names it, no pid or measures are
/// given and the owner record is left as it is. Removes the owner record when nothing listens
/// and the port is closed, unless a process of its start still runs (a gateway handing over to
/// a fresh process); refreshes a matching record's pid while the gateway runs. Never fails.
ServiceStatus query_service_status();

/// The port answers TCP and HTTP ("/health", then "/").
bool probe_service_ready();

/// For 18789, whether `openclaw health --timeout 2000` succeeds within 60 s, run on the port
/// GatewayPortHold keeps; for any other port, and for 18789 when GatewayPortHold refuses (another
/// user's program listens on the configured port, where `openclaw health` would send the gateway
/// token; openclaw.json cannot be read), whether a TCP connect succeeds within 500 ms.
bool check_port_in_use(std::uint16_t port);

}  // namespace gateway
