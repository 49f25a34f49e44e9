/*
 * Turns a JSON value into an optional unsigned 64-bit number: null gives none, a signed or
 * unsigned integer of at least zero gives its value, and anything else fails with a message built
 * from describe. optional_number_member applies the same reading to one member of an object and
 * puts the key in front of any failure message.
 */
#include "base/optional_number.h"

#include <string>

#include <fmt/format.h>

namespace {

constexpr std::string_view kExpected = "expected an unsigned integer";

// Names the JSON type and, for scalars, shows the value in backticks. Strings are dumped with
// invalid UTF-8 replaced, so the message stays printable.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return value.type_name();
  }
}

}  // namespace

Result<std::optional<std::uint64_t>> deserialize_optional_number(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return std::nullopt;
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    // A signed integer reaches this branch, and only a negative one fails. For example, -1 gives
    // "invalid value: integer `-1`, expected an unsigned integer", while a signed 7 is cast to 7.
    case nlohmann::json::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      if (n < 0) {
        return fail(fmt::format("invalid value: {}, {}", describe(value), kExpected));
      }
      return static_cast<std::uint64_t>(n);
    }
    default:
      return fail(fmt::format("invalid type: {}, {}", describe(value), kExpected));
  }
}

Result<std::optional<std::uint64_t>> optional_number_member(const nlohmann::json& object,
                                                           std::string_view key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto it = object.find(key);
  if (it == object.end()) {
    return std::nullopt;
  }
  auto number = deserialize_optional_number(*it);
  if (!number) {
    return fail(fmt::format("`{}`: {}", key, number.error()));
  }
  return number;
}
