/*
 * Turns a command's payload into Args, one typed value per ArgSpec, in the spec's order.
 * decode_args looks up each key, maps an absent or null optional key to monostate and fails on an
 * absent required key. It then passes the JSON to read_value, which checks its type and range and
 * stores it as one of the ArgValue alternatives; the Args accessors pull those alternatives back
 * out by index. Every failure is worded through invalid_args, so the caller gets one message
 * naming the key and the command.
 */
#include <fmt/format.h>

#include "dispatch/command.h"

namespace dispatch {

// at(i) throws std::out_of_range past the decoded list, while a value of any other alternative,
// monostate included, gives nullopt.
std::optional<std::string> Args::opt_text(std::size_t i) const {
  if (auto* s = std::get_if<std::string>(&m_values.at(i))) {
    return *s;
  }
  return std::nullopt;
}

std::optional<bool> Args::opt_flag(std::size_t i) const {
  if (auto* b = std::get_if<bool>(&m_values.at(i))) {
    return *b;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Args::opt_uint(std::size_t i) const {
  if (auto* n = std::get_if<std::uint64_t>(&m_values.at(i))) {
    return *n;
  }
  return std::nullopt;
}

std::optional<double> Args::opt_f64(std::size_t i) const {
  if (auto* d = std::get_if<double>(&m_values.at(i))) {
    return *d;
  }
  return std::nullopt;
}

const nlohmann::json* Args::opt_json(std::size_t i) const {
  return std::get_if<nlohmann::json>(&m_values.at(i));
}

namespace {

using nlohmann::json;

// Only these types may be absent or null. Json is required: null is accepted as its value, but a
// missing key fails.
bool is_optional(ArgType t) {
  switch (t) {
    case ArgType::OptText:
    case ArgType::OptBool:
    case ArgType::OptU16:
    case ArgType::OptU32:
    case ArgType::OptU64:
    case ArgType::OptF64:
    case ArgType::OptRecord:
      return true;
    default:
      return false;
  }
}

/// How a value looks in a mismatch description.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    // nlohmann keeps parsed negative integers as number_integer and non-negative ones as
    // number_unsigned, so both print as "integer".
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string:
      // The text is dumped as quoted JSON, with invalid UTF-8 replaced instead of throwing.
      return fmt::format("string {}", v.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// Both integer kinds are accepted, while floats such as 1.0 fail as an invalid type. With max
// 65535, -1 gives "invalid value: integer `-1`, expected u16", and 70000 gives the same wording
// with 70000.
Result<std::uint64_t> read_uint(const json& v, std::uint64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) {
      return fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
    }
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) {
      return static_cast<std::uint64_t>(n);
    }
    return fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
  }
  return fail(invalid_type(v, name));
}

Result<ArgValue> read_value(const ArgSpec& spec, const json& v) {
  switch (spec.type) {
    case ArgType::Text:
    case ArgType::OptText:
      if (!v.is_string()) {
        return fail(invalid_type(v, "a string"));
      }
      return ArgValue(v.get<std::string>());
    case ArgType::Bool:
    case ArgType::OptBool:
      if (!v.is_boolean()) {
        return fail(invalid_type(v, "a boolean"));
      }
      return ArgValue(v.get<bool>());
    case ArgType::U16:
    case ArgType::OptU16:
      // Every unsigned width is stored as uint64, and Args::u16 narrows it back; the 65535 bound
      // checked here keeps that cast lossless.
      return read_uint(v, 65535, "u16").map([](std::uint64_t n) { return ArgValue(n); });
    case ArgType::OptU32:
      return read_uint(v, 4294967295ULL, "u32").map([](std::uint64_t n) { return ArgValue(n); });
    case ArgType::OptU64:
      return read_uint(v, UINT64_MAX, "u64").map([](std::uint64_t n) { return ArgValue(n); });
    // Any number kind is accepted and converted to double, so an integer 3 is stored as 3.0.
    case ArgType::OptF64:
      if (!v.is_number()) {
        return fail(invalid_type(v, "f64"));
      }
      return ArgValue(v.get<double>());
    // The first element that is not a string fails the whole list.
    case ArgType::TextList: {
      if (!v.is_array()) {
        return fail(invalid_type(v, "a sequence"));
      }
      std::vector<std::string> items;
      items.reserve(v.size());
      for (const auto& item : v) {
        if (!item.is_string()) {
          return fail(invalid_type(item, "a string"));
        }
        items.push_back(item.get<std::string>());
      }
      return ArgValue(std::move(items));
    }
    // Json takes any value, null included, because null is special only for optional types.
    case ArgType::Json:
      return ArgValue(v);
    case ArgType::JsonObject:
      if (!v.is_object()) {
        return fail(invalid_type(v, "a map"));
      }
      return ArgValue(v);
    case ArgType::Record:
    case ArgType::OptRecord: {
      if (!v.is_object()) {
        return fail(invalid_type(v, "struct"));
      }
      // The record check runs only when the row attached one; an empty text means the record is
      // valid.
      if (spec.check) {
        if (auto err = spec.check(v); !err.empty()) {
          return fail(err);
        }
      }
      return ArgValue(v);
    }
    // Elements are checked in order and the first failure wins; the list is stored unchanged as
    // JSON.
    case ArgType::RecordList: {
      if (!v.is_array()) {
        return fail(invalid_type(v, "a sequence"));
      }
      for (const auto& item : v) {
        if (!item.is_object()) {
          return fail(invalid_type(item, "struct"));
        }
        if (spec.check) {
          if (auto err = spec.check(item); !err.empty()) {
            return fail(err);
          }
        }
      }
      return ArgValue(v);
    }
  }
  // Reached only for an enum value outside the listed cases.
  return fail("unknown argument type");
}

/// The field a record argument named twice: a repeated member directly in the record, or
/// directly in an element of a record list.
std::optional<std::string> repeated_field(const ArgSpec& arg, std::span<const MemberPath> repeated) {
  // Depth counts path parts: a record member is [key, field] (2), and a member of a record-list
  // element is [key, index, field] (3). For "items", the path ["items","0","name"] gives "name",
  // and other argument types never match.
  const bool record = arg.type == ArgType::Record || arg.type == ArgType::OptRecord;
  const std::size_t depth = record ? 2 : arg.type == ArgType::RecordList ? 3 : 0;
  for (const MemberPath& path : repeated) {
    if (depth != 0 && path.size() == depth && path.front() == arg.key) {
      return path.back();
    }
  }
  return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

}  // namespace

Result<Args> decode_args(std::string_view command, std::span<const ArgSpec> spec,
                         const Payload& payload, std::span<const MemberPath> repeated_members) {
  std::vector<ArgValue> values;
  values.reserve(spec.size());
  // A raw-bytes payload fails at the first spec key; a command with no arguments accepts it.
  if (!spec.empty() && std::holds_alternative<RawBytes>(payload)) {
    const auto& key = spec.front().key;
    return fail(invalid_args(
        key, command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key)));
  }
  // A static empty object lets non-object payloads take the same lookup path, with every key
  // absent.
  static const json kNotAnObject = json::object();
  const json* object = std::get_if<json>(&payload);
  if (!object || !object->is_object()) {
    object = &kNotAnObject;  // JSON that is not an object has no keys
  }
  for (const auto& arg : spec) {
    auto it = object->find(std::string(arg.key));
    const bool absent = it == object->end();
    const bool null = !absent && it->is_null();
    if (is_optional(arg.type)) {
      // Optional arguments that are absent or null become monostate, which Args::given reports as
      // not given.
      if (absent || null) {
        values.emplace_back(std::monostate{});
        continue;
      }
    } else if (absent) {
      return fail(invalid_args(arg.key, command,
                               fmt::format("command {} missing required key {}", command, arg.key)));
    }
    // A required key that holds null reaches read_value here and fails, unless its type is Json.
    auto value = read_value(arg, *it);
    if (!value) {
      return fail(invalid_args(arg.key, command, value.error()));
    }
    // The repeated-field check comes after read_value, so a wrongly typed argument reports its
    // type error first.
    if (auto field = repeated_field(arg, repeated_members)) {
      return fail(invalid_args(arg.key, command, fmt::format("duplicate field `{}`", *field)));
    }
    values.push_back(std::move(*value));
  }
  return Args(std::move(values));
}

}  // namespace dispatch
