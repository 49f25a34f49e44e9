/*
 * Fills in gateway.auth so it has a mode and, in token mode, a token, generating one only when
 * none is set.
 */
#include "store/gateway_auth.h"

#include <optional>
#include <string>

#include "store/json_member.h"
#include "store/paths.h"

namespace store {
bool apply_gateway_auth_defaults(nlohmann::json& document) {
  // at() throws when `gateway` is missing.
  nlohmann::json& gateway = document.at("gateway");
  if (!gateway.contains("auth") || !gateway["auth"].is_object()) {
    gateway["auth"] = nlohmann::json::object();
  }
  nlohmann::json& auth = gateway["auth"];
  const auto mode = trimmed_text_member(auth, "mode");
  const bool has_token = trimmed_text_member(auth, "token").has_value();
  const bool has_password = trimmed_text_member(auth, "password").has_value();
  if (!mode) {
    if (has_token) {
      auth["mode"] = "token";
    } else if (has_password) {
      auth["mode"] = "password";
    } else {
      auth["mode"] = "token";
      auth["token"] = generate_gateway_token();
    }
    return true;
  }
  // A set mode other than "token", or token mode with a token, leaves auth as it is.
  if (*mode == "token" && !has_token) {
    auth["token"] = generate_gateway_token();
    return true;
  }
  return false;
}

}  // namespace store
