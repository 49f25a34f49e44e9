/*
 * Looks up members of parsed JSON leniently. json_member finds a member only inside an object, and
 * the two text helpers build on it, so a member of any other type counts the same as a missing
 * one. json_at_pointer follows a JSON pointer and turns every library exception into null.
 */
#include "store/json_member.h"

#include "store/text.h"

namespace store {

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  // The pointer refers into `object`, so it can be used only while that value lives unchanged.
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) {
    return std::nullopt;
  }
  return member->get<std::string>();
}

std::optional<std::string> trimmed_text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) {
    return std::nullopt;
  }
  // For example, "  a b  " gives "a b", and "   " gives none.
  const std::string_view trimmed = trim_white_space(member->get_ref<const std::string&>());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

const nlohmann::json* json_at_pointer(const nlohmann::json& value, std::string_view pointer) {
  try {
    const nlohmann::json::json_pointer at{std::string(pointer)};
    // Checking contains first keeps at() from throwing on a missing step. A pointer without a
    // leading "/" throws while it is built and is caught below.
    return value.contains(at) ? &value.at(at) : nullptr;
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

}  // namespace store
