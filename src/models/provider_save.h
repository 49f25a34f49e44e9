#pragma once
// Saving one model provider into openclaw.json: its entry, its models, the allow-list keys,
// the touch time, and its key in every agent's auth profiles.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "gateway/refresh.h"

namespace models {

struct ModelCostConfig {
  double input = 0;
  double output = 0;
  double cache_read = 0;
  double cache_write = 0;
};

/// One model of a provider as the models page sends it (camelCase keys).
struct ModelConfig {
  std::string id;
  std::string name;
  std::optional<std::string> api;
  std::vector<std::string> input;
  std::vector<std::string> manager_tags;  // accepted, never written
  std::optional<std::uint64_t> context_window;
  std::optional<std::uint64_t> max_tokens;
  std::optional<bool> reasoning;
  std::optional<ModelCostConfig> cost;
};

/// The decoder's description of the first field error of a ModelConfig value; empty when valid.
std::string check_model_config(const nlohmann::json& value);

/// A value check_model_config accepts, as a record.
ModelConfig decode_model_config(const nlohmann::json& value);

struct ProviderSave {
  std::string provider_name;
  std::string base_url;
  std::optional<std::string> api_key;
  std::string api_type;
  std::vector<ModelConfig> models;
};

/// How a writer asks for the gateway refresh with its section label and the gateway logs' mark
/// taken before it wrote the file.
using RefreshGateway = std::function<Status(std::string_view label, const gateway::GatewayLogMark& before_write)>;

/// The refresh of the running gateway.
RefreshGateway default_refresh();

/// The model entry for openclaw.json. `stored` is the entry of the same id already saved (or
/// null): the members the page never shows (its cost when none is sent, other `compat` flags,
/// members outside the form) stay.
nlohmann::json build_model_entry(const ModelConfig& model, std::string_view api_type,
                                 std::string_view base_url, const nlohmann::json* stored);

/// The provider entry without its apiKey. `stored` is the entry already saved (or null); its
/// members outside the form stay, and its `authHeader` unless the provider is minimax.
nlohmann::json build_provider_entry(const ProviderSave& save, const nlohmann::json* stored);

/// Keeps one allow-list key "{provider}/{model}" per saved model: the provider's other keys
/// go, missing ones are added with {}, present ones keep their value.
void update_allow_list(nlohmann::json& allow_list, std::string_view provider,
                       const std::vector<ModelConfig>& models);

/// The save_provider command: "Provider {} 已保存", or the failing step's text.
Result<std::string> save_provider(const ProviderSave& save,
                                  const RefreshGateway& refresh = default_refresh());

}  // namespace models
