#pragma once
// The parameters of the gateway's "connect" request for the manager's device, signed over
// the nonce of the gateway's challenge (the gateway's version-2 device proof).

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "device/device_identity.h"

namespace device {

/// The signed text: "v2", device id, client id, client mode, role, the operator scopes joined
/// with ",", the signing time in milliseconds, the token (may be empty) and the nonce, joined
/// with "|".
std::string device_auth_payload(std::string_view device_id, std::uint64_t signed_at_ms,
                                std::string_view token, std::string_view nonce);

/// The connect parameters for a signature already made. `auth` is left out when the token is
/// empty: the gateway refuses a null one.
nlohmann::json connect_params_json(const DeviceIdentity& identity, std::uint64_t signed_at_ms,
                                   std::string_view token, std::string_view nonce,
                                   std::string_view signature);

/// Trims the token and the nonce, then signs with the key file's identity at the current
/// time. Failures: "Gateway connect challenge 缺少 nonce", the identity's texts,
/// "读取系统时间失败: {}".
Result<nlohmann::json> sign_connect_params(std::string_view gateway_token,
                                           std::string_view connect_nonce);

/// ensure_local_device_paired, then sign_connect_params: the parameters the memory page sends
/// as its "connect" request. Refused first ("端口 {port} 已被其他用户的程序占用") while another
/// user's program listens on the gateway's port.
Result<nlohmann::json> build_gateway_connect_params(std::string_view gateway_token,
                                                    std::string_view connect_nonce);

}  // namespace device
