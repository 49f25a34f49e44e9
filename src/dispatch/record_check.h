#pragma once
// Small pieces of the record checks that command rows attach to Record arguments.

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace dispatch {

/// The decoder's wording for a record field of the wrong type.
inline std::string field_error(std::string_view field, std::string_view expected) {
  return fmt::format("invalid type for field `{}`: expected {}", field, expected);
}

/// True for an array whose elements are all texts.
inline bool is_text_list(const nlohmann::json& v) {
  if (!v.is_array()) {
    return false;
  }
  for (const auto& item : v) {
    if (!item.is_string()) {
      return false;
    }
  }
  return true;
}

}  // namespace dispatch
