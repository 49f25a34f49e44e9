#pragma once
// Reading one member of an outside JSON object the lenient way: what is not the expected type
// counts as missing.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace store {

/// The text member `key` of `object`, trimmed of white space; none when `object` is no object,
/// or the member is missing, not a text, or blank.
std::optional<std::string> trimmed_text_member(const nlohmann::json& object, std::string_view key);

}  // namespace store
