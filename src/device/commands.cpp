/*
 * Binds the device room's command names to their functions. Each body forwards to pairing, token,
 * dashboard or connect-parameter code and wraps the result: text through JsonText::string, the
 * connect parameters as they are.
 */
#include "device/commands.h"

#include <vector>

#include "device/connect_params.h"
#include "device/dashboard_links.h"
#include "device/device_pairing.h"
#include "device/gateway_token.h"

namespace device {
namespace {

Result<JsonText> cmd_get_dashboard_url(const dispatch::Args&) {
  return JsonText::string(TRY(get_dashboard_url()));
}

Result<JsonText> cmd_get_dashboard_share_url(const dispatch::Args&) {
  return JsonText::string(TRY(get_dashboard_share_url()));
}

Result<JsonText> cmd_ensure_gateway_operator_access(const dispatch::Args&) {
  // Returns whatever text ensure_local_device_paired gives once pairing is in place.
  return JsonText::string(TRY(ensure_local_device_paired()));
}

Result<JsonText> cmd_get_or_create_gateway_token(const dispatch::Args&) {
  return JsonText::string(TRY(get_or_create_gateway_token()));
}

// Arguments are read by position: gatewayToken first and connectNonce second, the order of this
// row's specs.
Result<JsonText> cmd_build_gateway_connect_params(const dispatch::Args& args) {
  return JsonText(TRY(build_gateway_connect_params(args.text(0), args.text(1))));
}

}  // namespace

// The table is built once, on the first call; the span points into that static vector.
std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"build_gateway_connect_params",
       {{"gatewayToken", ArgType::Text}, {"connectNonce", ArgType::Text}},
       cmd_build_gateway_connect_params},
      {"ensure_gateway_operator_access", {}, cmd_ensure_gateway_operator_access},
      {"get_dashboard_share_url", {}, cmd_get_dashboard_share_url},
      {"get_dashboard_url", {}, cmd_get_dashboard_url},
      {"get_or_create_gateway_token", {}, cmd_get_or_create_gateway_token},
  };
  return rows;
}

}  // namespace device
