/*
 * Builds the signed parameters of the gateway's connect request. build_gateway_connect_params
 * first refuses another user's listener on the configured port and makes sure the local device is
 * paired. sign_connect_params then trims the token and nonce, loads the device identity, signs
 * device_auth_payload at the current time and hands the signature to connect_params_json. The
 * payload and the JSON carry the same client id, mode, role, scopes, time, token and nonce,
 * because the signature covers exactly the payload text.
 */
#include "device/connect_params.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "device/device_pairing.h"
#include "gateway/probes.h"
#include "store/paths.h"
#include "store/text.h"

namespace device {
using nlohmann::json;

namespace {

// Both minProtocol and maxProtocol take this value, so only this one version is offered.
constexpr int kProtocolVersion = 3;
constexpr std::string_view kClientDisplayName = "Vexlan Manager";
constexpr std::string_view kLocale = "zh-CN";

}  // namespace

std::string device_auth_payload(std::string_view device_id, std::uint64_t signed_at_ms,
                                std::string_view token, std::string_view nonce) {
  // With an empty token, two bars stand side by side, as in "…|1000||nonce", so the field count
  // stays the same.
  return fmt::format("v2|{}|{}|{}|{}|{}|{}|{}|{}", device_id, kOperatorClientId,
                     kOperatorClientMode, kOperatorRole, fmt::join(kOperatorScopes, ","),
                     signed_at_ms, token, nonce);
}

json connect_params_json(const DeviceIdentity& identity, std::uint64_t signed_at_ms,
                         std::string_view token, std::string_view nonce,
                         std::string_view signature) {
  json params = {
      {"minProtocol", kProtocolVersion},
      {"maxProtocol", kProtocolVersion},
      {"client",
       {{"id", kOperatorClientId},
        {"displayName", kClientDisplayName},
        {"version", VEXLAN_VERSION},
        {"platform", store::platform_name()},
        {"deviceFamily", kDeviceFamily},
        {"mode", kOperatorClientMode}}},
      {"role", kOperatorRole},
      {"scopes", kOperatorScopes},
      {"caps", json::array({"tool-events"})},
      {"device",
       {{"id", identity.device_id},
        {"publicKey", identity.public_key},
        {"signedAt", signed_at_ms},
        {"nonce", nonce},
        {"signature", signature}}},
      {"locale", kLocale},
      {"userAgent", fmt::format("Vexlan/{}", VEXLAN_VERSION)},
  };
  if (!token.empty()) {
    params["auth"] = {{"token", token}};
  }
  return params;
}

Result<json> sign_connect_params(std::string_view gateway_token, std::string_view connect_nonce) {
  // Both values are trimmed before signing, so the payload and the sent JSON carry the same text.
  // A blank token is signed as empty and sends no auth.
  const std::string_view token = store::trim_white_space(gateway_token);
  const std::string_view nonce = store::trim_white_space(connect_nonce);
  if (nonce.empty()) {
    return fail("Gateway connect challenge 缺少 nonce");
  }
  const DeviceIdentity identity = TRY(load_or_create_device_identity());
  // The time is read once and used both in the signed payload and as signedAt.
  const std::uint64_t signed_at_ms = TRY(unix_time_ms());
  const std::string signature = TRY(sign_with_device_key(
      identity, device_auth_payload(identity.device_id, signed_at_ms, token, nonce)));
  return connect_params_json(identity, signed_at_ms, token, nonce, signature);
}

Result<json> build_gateway_connect_params(std::string_view gateway_token,
                                          std::string_view connect_nonce) {
  // The port check comes first, so no pairing or signing happens while another user's program
  // holds the port.
  TRY(gateway::refuse_other_users_listener(gateway::configured_gateway_port()));
  TRY(ensure_local_device_paired());
  return sign_connect_params(gateway_token, connect_nonce);
}

}  // namespace device
