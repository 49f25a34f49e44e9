/*
 * Runs an edit on a copy of the document's gateway object and commits it only on success, though a
 * null document is already replaced by an empty object.
 */
#include "gateway/gateway_section.h"

#include "store/json_file.h"

namespace gateway {

Status edit_gateway_section(nlohmann::json& document,
                            const std::function<Status(nlohmann::json& gateway)>& edit) {
  if (document.is_null()) {
    document = nlohmann::json::object();
  }
  if (!document.is_object()) {
    return fail("openclaw.json 配置格式无效");
  }
  nlohmann::json candidate = document;
  nlohmann::json* section = TRY(store::object_member(candidate, "gateway", "gateway"));
  TRY(edit(*section));
  document = std::move(candidate);
  return {};
}

}  // namespace gateway
