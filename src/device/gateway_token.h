#pragma once
// The gateway's shared token in openclaw.json, created when there is none.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace device {

/// gateway.auth.token trimmed, when it is a string that is not blank; the mode is not looked at.
std::optional<std::string> configured_gateway_token(const nlohmann::json& document);

/// Stores `token` as gateway.auth.token with gateway.auth.mode "token" (whatever mode stood
/// there), and gateway.mode "local" when that is missing, not a string or blank. Creates
/// `gateway` and `gateway.auth` when missing; failure "{key} 配置格式无效" when one of them
/// (or the document) is not an object, the document then unchanged.
Status put_gateway_token(nlohmann::json& document, const std::string& token);

/// The configured token, or a new one stored with put_gateway_token through the save pipeline
/// under CONFIG_WRITE_LOCK (a token another writer stored meanwhile wins). The running gateway
/// is not refreshed. Failure: the configuration store's text.
Result<std::string> get_or_create_gateway_token();

}  // namespace device
