#pragma once
// The command table's vocabulary: argument types, decoded arguments, rows and calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/result.h"

namespace dispatch {

enum class ArgType {
  Text,
  OptText,
  Bool,
  OptBool,
  U16,
  OptU16,
  OptU32,
  OptU64,
  OptF64,
  TextList,
  Json,        // any value, null included; absent fails
  JsonObject,  // an object whose values may be any JSON
  Record,
  RecordList,
  OptRecord,
};

/// Checks one record value; returns an empty text when it is valid, else the
/// description of the first field error.
using RecordCheck = std::string (*)(const nlohmann::json&);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  RecordCheck check = nullptr;  // Record, RecordList and OptRecord only
};

/// One decoded argument. monostate means "not given" (optional arguments only).
using ArgValue = std::variant<std::monostate, std::string, bool, std::uint64_t, double,
                              std::vector<std::string>, nlohmann::json>;

/// The decoded arguments of one call, in the order of the row's ArgSpec list.
class Args {
 public:
  explicit Args(std::vector<ArgValue> values) : m_values(std::move(values)) {}

  const std::string& text(std::size_t i) const { return std::get<std::string>(m_values.at(i)); }
  std::optional<std::string> opt_text(std::size_t i) const;
  bool flag(std::size_t i) const { return std::get<bool>(m_values.at(i)); }
  std::optional<bool> opt_flag(std::size_t i) const;
  std::uint16_t u16(std::size_t i) const {
    return static_cast<std::uint16_t>(std::get<std::uint64_t>(m_values.at(i)));
  }
  std::optional<std::uint64_t> opt_uint(std::size_t i) const;
  std::optional<double> opt_f64(std::size_t i) const;
  const std::vector<std::string>& text_list(std::size_t i) const {
    return std::get<std::vector<std::string>>(m_values.at(i));
  }
  /// JSON, object of JSON, records and record lists.
  const nlohmann::json& json(std::size_t i) const { return std::get<nlohmann::json>(m_values.at(i)); }
  const nlohmann::json* opt_json(std::size_t i) const;
  bool given(std::size_t i) const { return !std::holds_alternative<std::monostate>(m_values.at(i)); }
  std::size_t size() const { return m_values.size(); }

 private:
  std::vector<ArgValue> m_values;
};

/// A command body: the decoded arguments in, a JSON value or a failure message out.
using Body = std::function<Result<JsonText>(const Args&)>;

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  Body body;
};

/// What the bridge delivers: normally a JSON value; it can also deliver raw bytes.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<nlohmann::json, RawBytes>;

/// How a call is answered: ok with a JSON value, or a failure whose value is the
/// message as a JSON string. Called exactly once per call, from any thread.
using Reply = std::function<void(bool ok, std::string json_text)>;

/// Where an object member was named more than once in the arguments' text (keys and array
/// indices from the arguments object down); the parsed payload keeps only the last of them.
using MemberPath = std::vector<std::string>;

struct Call {
  std::string name;
  Payload payload;
  Reply reply;
  std::vector<MemberPath> repeated_members = {};
};

/// Reads the arguments of `spec` from `payload`. The failure text is the full
/// "invalid args `{}` for command `{}`: {}" message of the first failing argument. A record
/// (or a record of a list) that named one of its fields twice fails ("duplicate field `{}`").
Result<Args> decode_args(std::string_view command, std::span<const ArgSpec> spec,
                         const Payload& payload, std::span<const MemberPath> repeated_members = {});

}  // namespace dispatch
