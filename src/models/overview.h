#pragma once
// The read-only picture of the AI configuration: default model routes, the allow-list, and each
// configured provider with its key state and models.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace models {

struct ConfiguredModel {
  std::string full_id;
  std::string id;
  std::string name;
  std::optional<std::string> api_type;
  std::optional<std::uint64_t> context_window;
  std::optional<std::uint64_t> max_tokens;
  std::vector<std::string> input;
  std::optional<bool> reasoning;
  std::vector<std::string> manager_tags;
  bool is_primary = false;
};

struct ConfiguredProvider {
  std::string name;
  std::string base_url;
  std::optional<std::string> api_type;
  std::optional<bool> auth_header;
  std::optional<std::string> api_key;  // the real key: the models page fills its field with it
  std::optional<std::string> api_key_masked;
  bool has_api_key = false;
  std::vector<ConfiguredModel> models;
};

struct AiConfigOverview {
  std::optional<std::string> primary_model;
  std::optional<std::string> image_model;
  std::optional<std::string> image_generation_model;
  std::optional<std::string> video_generation_model;
  std::optional<std::string> audio_model;
  std::optional<std::string> tts_provider;
  std::optional<std::string> tts_model;
  std::vector<ConfiguredProvider> configured_providers;
  std::vector<std::string> available_models;
};

/// "****" for a key of at most 8 characters, else its first four characters, "..." and its
/// last four (Unicode characters, not bytes).
std::string mask_api_key(std::string_view key);

/// The models of one provider's `models` list: one per object with a text `id`, in order.
std::vector<ConfiguredModel> parse_configured_model(const nlohmann::json& models,
                                                    std::string_view provider,
                                                    const std::optional<std::string>& primary_model);

/// The overview of a configuration document, keys looked up in the agents' stores.
/// Fails only when a store cannot be read.
Result<AiConfigOverview> overview_of(const nlohmann::json& config);

/// Reads openclaw.json, copies legacy OAuth credentials into the agents' stores (under
/// CONFIG_WRITE_LOCK), and builds the overview. Never logs the document or a key.
Result<AiConfigOverview> build_ai_config_overview();

/// The record as the interface reads it: declared field order, nulls written.
nlohmann::ordered_json to_ordered_json(const AiConfigOverview& overview);

}  // namespace models
