/*
 * Reads, splits, sets and clears model references under agents.defaults of a config document.
 */
#include "models/model_refs.h"

#include "store/json_member.h"
#include "store/text.h"

namespace models {
using nlohmann::json;

std::optional<std::string> read_model_ref(const json& document, std::string_view pointer) {
  const json* value = store::json_at_pointer(document, pointer);
  if (value == nullptr) {
    return std::nullopt;
  }
  // A text reference is returned as stored, without trimming.
  if (value->is_string()) {
    return value->get<std::string>();
  }
  return store::text_member(*value, "primary");
}

// Splits at the first slash only: " p / a/b " gives ("p", "a/b"), while "p/" or "/m" give none.
std::optional<std::pair<std::string, std::string>> split_model_ref(std::string_view reference) {
  const std::string_view text = store::trim_white_space(reference);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view provider = store::trim_white_space(text.substr(0, slash));
  const std::string_view model = store::trim_white_space(text.substr(slash + 1));
  if (provider.empty() || model.empty()) {
    return std::nullopt;
  }
  return std::make_pair(std::string(provider), std::string(model));
}

void set_agent_default_model(json& document, std::string_view key,
                             std::optional<std::string_view> reference) {
  if (document.is_null()) {
    document = json::object();
  }
  if (!document.is_object()) {
    return;
  }
  // operator[] inserts a null member when agents is missing, which the next step turns into an
  // object.
  json& agents = document["agents"];
  if (agents.is_null()) {
    agents = json::object();
  }
  if (!agents.is_object()) {
    return;
  }
  json& defaults = agents["defaults"];
  if (defaults.is_null()) {
    defaults = json::object();
  }
  if (!defaults.is_object()) {
    return;
  }
  const std::string_view trimmed =
      reference ? store::trim_white_space(*reference) : std::string_view();
  // A blank reference erases only the key. The agents and defaults objects created above remain,
  // so a null document ends as {"agents":{"defaults":{}}}.
  if (trimmed.empty()) {
    defaults.erase(std::string(key));
    return;
  }
  defaults[std::string(key)] = json{{"primary", std::string(trimmed)}};
}

void clear_default_model_ref(json& document, std::string_view key, std::string_view provider) {
  const auto reference = read_model_ref(document, "/agents/defaults/" + std::string(key));
  if (!reference) {
    return;
  }
  const auto parts = split_model_ref(*reference);
  // A reference with no slash, or one that names another provider, is left in place.
  if (parts && store::equals_ignoring_ascii_case(parts->first, provider)) {
    set_agent_default_model(document, key, std::nullopt);
  }
}

}  // namespace models
