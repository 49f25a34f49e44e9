#pragma once
// Reading members of outside JSON the lenient way: what is not the expected type counts as
// missing.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace store {

/// The member `key` of `object`; null when `object` is no object or has no such member.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);

/// The text member `key` of `object` as it stands; none when `object` is no object, or the
/// member is missing or not a text.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key);

/// The text member `key` of `object`, trimmed of white space; none when `object` is no object,
/// or the member is missing, not a text, or blank.
std::optional<std::string> trimmed_text_member(const nlohmann::json& object, std::string_view key);

/// The value at the JSON pointer `pointer` (such as "/choices/0/text") below `value`; null when
/// a step is missing or the pointer is malformed.
const nlohmann::json* json_at_pointer(const nlohmann::json& value, std::string_view pointer);

}  // namespace store
