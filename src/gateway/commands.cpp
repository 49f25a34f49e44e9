/*
 * Adapts gateway operations to command handlers. Each cmd_ function calls one operation and wraps
 * its value as JsonText, and command_rows lists the handlers with their names and argument specs.
 * Only check_port_in_use takes an argument.
 */
#include "gateway/commands.h"

#include <vector>

#include "gateway/service_ops.h"
#include "gateway/status.h"

namespace gateway {
namespace {

Result<JsonText> cmd_get_service_status(const dispatch::Args&) {
  return JsonText(service_status_json(query_service_status()));
}

Result<JsonText> cmd_probe_service_ready(const dispatch::Args&) {
  return JsonText(nlohmann::json(probe_service_ready()));
}

Result<JsonText> cmd_start_service(const dispatch::Args&) {
  return JsonText::string(start_service());
}

Result<JsonText> cmd_restart_service(const dispatch::Args&) {
  return JsonText::string(restart_service());
}

Result<JsonText> cmd_stop_service(const dispatch::Args&) {
  // stop_service can fail; TRY passes its failure to the caller instead of a value.
  return JsonText::string(TRY(stop_service()));
}

Result<JsonText> cmd_get_openclaw_version(const dispatch::Args&) {
  const auto version = get_openclaw_version();
  // An unknown version answers JSON null rather than failing.
  return JsonText(version ? nlohmann::json(*version) : nlohmann::json(nullptr));
}

Result<JsonText> cmd_get_client_version(const dispatch::Args&) {
  return JsonText::string(get_client_version());
}

Result<JsonText> cmd_check_port_in_use(const dispatch::Args& args) {
  // Index 0 is the single U16 "port" declared in this command's row.
  return JsonText(nlohmann::json(check_port_in_use(args.u16(0))));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Built once on the first call; the static vector outlives every span returned.
  static const std::vector<dispatch::Command> rows = {
      {"check_port_in_use", {{"port", ArgType::U16}}, cmd_check_port_in_use},
      {"get_client_version", {}, cmd_get_client_version},
      {"get_openclaw_version", {}, cmd_get_openclaw_version},
      {"get_service_status", {}, cmd_get_service_status},
      {"probe_service_ready", {}, cmd_probe_service_ready},
      {"restart_service", {}, cmd_restart_service},
      {"start_service", {}, cmd_start_service},
      {"stop_service", {}, cmd_stop_service},
  };
  return rows;
}

}  // namespace gateway
