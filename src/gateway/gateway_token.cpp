/*
 * Reads and sets the gateway's token in the configuration document's gateway.auth object, writing
 * through edit_gateway_section.
 */
#include "gateway/gateway_token.h"

#include "gateway/gateway_section.h"
#include "store/json_file.h"
#include "store/text.h"

namespace gateway {
using nlohmann::json;

std::optional<std::string> configured_gateway_token(const json& document) {
  const json* token = store::find_json_member(document, {"gateway", "auth", "token"});
  if (token == nullptr || !token->is_string()) {
    return std::nullopt;
  }
  // A blank token counts as none; "  abc " comes back as "abc".
  const std::string_view trimmed = store::trim_white_space(token->get_ref<const std::string&>());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

Status put_gateway_token(json& document, const std::string& token) {
  return edit_gateway_section(document, [&token](json& section) -> Status {
    json* auth = TRY(store::object_member(section, "auth", "gateway.auth"));
    (*auth)["token"] = token;
    (*auth)["mode"] = "token";
    // An existing non-blank gateway.mode such as "remote" is kept; only a missing, non-string or
    // blank one becomes "local".
    const json* mode = store::find_json_member(section, {"mode"});
    if (mode == nullptr || !mode->is_string() ||
        store::trim_white_space(mode->get_ref<const std::string&>()).empty()) {
      section["mode"] = "local";
    }
    return {};
  });
}

}  // namespace gateway
