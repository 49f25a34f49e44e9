/*
 * Converts ChannelConfig to ordered JSON, and reads one back from either an object with the four
 * keys or an array of the four values. Both shapes are first gathered into one pointer per field,
 * in kFields order. The field's index then decides the required JSON type. The first missing key
 * or wrong type is reported.
 */
#include "channels/records.h"

#include <fmt/format.h>

namespace channels {
using nlohmann::json;

namespace {

// Record order. Index 2 (enabled) must be a boolean, index 3 (config) an object, and the rest
// strings.
constexpr std::array<std::string_view, 4> kFields = {"id", "channel_type", "enabled", "config"};

std::string_view expected_kind(std::size_t field) {
  switch (field) {
    case 2:
      return "a boolean";
    case 3:
      return "a map";
    default:
      return "a string";
  }
}

bool has_kind(std::size_t field, const json& value) {
  switch (field) {
    case 2:
      return value.is_boolean();
    case 3:
      return value.is_object();
    default:
      return value.is_string();
  }
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const ChannelConfig& channel) {
  nlohmann::ordered_json out;
  out["id"] = channel.id;
  out["channel_type"] = channel.channel_type;
  out["enabled"] = channel.enabled;
  // The members of `config` have no order of their own; they keep the document's.
  out["config"] = nlohmann::ordered_json::parse(
      channel.config.dump(-1, ' ', false, json::error_handler_t::replace));
  return out;
}

Result<ChannelConfig> read_channel_config(const json& value) {
  // Pointers into `value`. They are only read until the values are copied out at the end.
  std::array<const json*, 4> fields{};
  if (value.is_array()) {
    // Example: a three-element array fails with "invalid length 3" before any type is checked.
    if (value.size() != kFields.size()) {
      return fail(fmt::format("invalid length {}, expected struct ChannelConfig with 4 elements",
                              value.size()));
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      fields[i] = &value[i];
    }
  } else if (value.is_object()) {
    // All keys are looked up before any type check, so a missing "config" is reported even when
    // "id" has the wrong type.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const auto it = value.find(kFields[i]);
      if (it == value.end()) {
        return fail(fmt::format("missing field `{}`", kFields[i]));
      }
      fields[i] = &*it;
    }
  } else {
    return fail("invalid type, expected struct ChannelConfig");
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!has_kind(i, *fields[i])) {
      return fail(fmt::format("invalid type for `{}`, expected {}", kFields[i], expected_kind(i)));
    }
  }
  // `config` is copied whole; the check above guarantees it is an object.
  return ChannelConfig{fields[0]->get<std::string>(), fields[1]->get<std::string>(),
                       fields[2]->get<bool>(), *fields[3]};
}

}  // namespace channels
