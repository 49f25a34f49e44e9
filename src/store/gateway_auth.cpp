#include "store/gateway_auth.h"

#include <optional>
#include <string>

#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace {

// The member's text, trimmed, when it is a string that is not blank.
std::optional<std::string> filled_text(const nlohmann::json& auth, const char* member) {
  const auto it = auth.find(member);
  if (it == auth.end() || !it->is_string()) {
    return std::nullopt;
  }
  std::string text(trim_white_space(it->get_ref<const std::string&>()));
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

bool apply_gateway_auth_defaults(nlohmann::json& document) {
  nlohmann::json& gateway = document.at("gateway");
  if (!gateway.contains("auth") || !gateway["auth"].is_object()) {
    gateway["auth"] = nlohmann::json::object();
  }
  nlohmann::json& auth = gateway["auth"];
  const auto mode = filled_text(auth, "mode");
  const bool has_token = filled_text(auth, "token").has_value();
  const bool has_password = filled_text(auth, "password").has_value();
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
  if (*mode == "token" && !has_token) {
    auth["token"] = generate_gateway_token();
    return true;
  }
  return false;
}

}  // namespace store
