#pragma once
// A JSON value already serialised, so command bodies can answer with either the
// sorted document type (nlohmann::json) or a record with its declared field order
// (nlohmann::ordered_json).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct JsonText {
  std::string text;

  JsonText() : text("null") {}
  JsonText(const nlohmann::json& value)  // NOLINT(google-explicit-constructor)
      : text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}
  JsonText(const nlohmann::ordered_json& value)  // NOLINT(google-explicit-constructor)
      : text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {}

  /// A JSON string holding `s` (invalid UTF-8 becomes U+FFFD).
  static JsonText string(std::string_view s) { return JsonText(nlohmann::json(std::string(s))); }
  static JsonText raw(std::string already_serialised) {
    JsonText t;
    t.text = std::move(already_serialised);
    return t;
  }
};

/// An optional text field of a record: the text, or null when absent.
inline nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
