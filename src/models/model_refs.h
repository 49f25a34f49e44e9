#pragma once
// Model references "provider/model" as OpenClaw writes them under agents.defaults: a text, or
// an object whose `primary` holds it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace models {

/// The text at `pointer` (e.g. "/agents/defaults/model"), or the `primary` text of an object
/// there; none otherwise.
std::optional<std::string> read_model_ref(const nlohmann::json& document, std::string_view pointer);

/// (provider, model) of a reference split at its first "/", both trimmed and non-empty.
std::optional<std::pair<std::string, std::string>> split_model_ref(std::string_view reference);

/// Sets agents.defaults.<key> to {"primary": reference trimmed}, creating agents and defaults;
/// a missing or blank reference removes the key instead. Containers that are not objects
/// (or null) are left alone.
void set_agent_default_model(nlohmann::json& document, std::string_view key,
                             std::optional<std::string_view> reference);

/// Removes agents.defaults.<key> when its reference names `provider` (ASCII case ignored).
void clear_default_model_ref(nlohmann::json& document, std::string_view key, std::string_view provider);

}  // namespace models
