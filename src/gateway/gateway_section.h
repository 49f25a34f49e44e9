#pragma once
// Edits of the `gateway` object of the configuration document that change all or nothing.

#include <functional>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gateway {

/// Runs `edit` on the document's `gateway` object (made when missing or null) and keeps the
/// result only when `edit` succeeds. Failures: "openclaw.json 配置格式无效" and
/// "gateway 配置格式无效" when the document or `gateway` is not an object, or `edit`'s own.
Status edit_gateway_section(nlohmann::json& document,
                            const std::function<Status(nlohmann::json& gateway)>& edit);

}  // namespace gateway
