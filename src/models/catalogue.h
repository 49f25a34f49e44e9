#pragma once
// The fixed catalogue of the model providers OpenClaw supports out of the box, with their
// default endpoints, API kinds and suggested models. Program data: built afresh on each call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace models {

struct SuggestedModel {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::uint64_t> context_window;
  std::optional<std::uint64_t> max_tokens;
  std::vector<std::string> input;
  std::optional<bool> reasoning;
  std::vector<std::string> manager_tags;
  bool recommended = false;
};

struct OfficialProviderPreset {
  std::string id;
  std::string name;
  std::string icon;
  std::optional<std::string> default_base_url;
  std::string api_type;
  std::vector<SuggestedModel> suggested_models;
  bool requires_api_key = true;
  std::optional<std::string> docs_url;
};

/// OpenClaw's documentation site.
inline constexpr const char* kOpenClawDocsSite = "https://docs.openclaw.ai";

/// One suggested model; the texts are copied.
SuggestedModel build_suggested_model(std::string id, std::string name, std::string description,
                                     std::vector<std::string> input,
                                     std::vector<std::string> manager_tags,
                                     std::optional<std::uint64_t> context_window,
                                     std::optional<std::uint64_t> max_tokens, bool reasoning,
                                     bool recommended);

/// The fourteen providers in catalogue order (79 suggested models, the first of each
/// recommended).
std::vector<OfficialProviderPreset> official_provider_presets();

/// The tags a model's input kinds give: "text", then "image-understanding",
/// "audio-transcription" and "video-understanding" for "image", "audio" and "video".
std::vector<std::string> derived_manager_tags(const std::vector<std::string>& input);

/// The catalogue's tags of `model` under `provider` (both exact); none when the catalogue does
/// not list it. OpenClaw refuses `managerTags` in its file, so a saved model loses them.
std::optional<std::vector<std::string>> catalogue_manager_tags(std::string_view provider,
                                                              std::string_view model);

/// The records as the interface reads them, fields in declared order, nulls written.
nlohmann::ordered_json to_ordered_json(const OfficialProviderPreset& preset);
/// The reduced form of the older command: no API kind, docs or model details.
nlohmann::ordered_json to_legacy_json(const OfficialProviderPreset& preset);

}  // namespace models
