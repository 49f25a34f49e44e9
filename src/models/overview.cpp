/*
 * Builds the AI configuration overview from the config file and serialises it.
 * build_ai_config_overview reads the document, runs the credential migration under the config
 * write lock, then hands the loaded document to overview_of. overview_of gathers the default model
 * references, the audio and speech choices, the allow-list keys and each configured provider.
 * Providers go through read_provider and parse_configured_model, and each key found is kept both
 * plain and masked. to_ordered_json writes the result with nulls for absent values.
 */
#include "models/overview.h"

#include "base/log.h"
#include "models/auth_profiles.h"
#include "models/catalogue.h"
#include "models/model_refs.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/paths.h"

namespace models {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The largest 32-bit unsigned value; limit_of rejects anything above it.
constexpr std::uint64_t kLargestLimit = 4294967295ULL;

/// A non-negative integer of at most 32 bits; anything else reads as none.
std::optional<std::uint64_t> limit_of(const json& entry, std::string_view key) {
  // find on a non-object json yields end(), so a non-object entry reads as none. Floating values
  // fail both checks below, so 200000.0 reads as none, as do -1 and 4294967296.
  auto it = entry.find(key);
  if (it == entry.end()) {
    return std::nullopt;
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= kLargestLimit) {
    return it->get<std::uint64_t>();
  }
  // This covers values the parser stored as signed; negatives stop here.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(it->get<std::int64_t>()) <= kLargestLimit) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

using store::text_member;

// Keeps only the string items: ["text", 3, "image"] gives text and image.
std::vector<std::string> text_elements(const json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    }
  }
  return out;
}

/// The byte length of the UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead) {
  // Continuation bytes 0x80 to 0xBF count as one byte, so a malformed key still advances by at
  // least one byte each step.
  if (lead >= 0xF0) {
    return 4;
  }
  if (lead >= 0xE0) {
    return 3;
  }
  if (lead >= 0xC0) {
    return 2;
  }
  return 1;
}

std::optional<std::string> audio_model(const json& config) {
  // Only the first entry counts, and both its provider and model must be texts: {provider: p,
  // model: m} gives p/m.
  const json* first = store::find_json_member(config, {"tools", "media", "audio", "models"});
  if (first == nullptr || !first->is_array() || first->empty()) {
    return std::nullopt;
  }
  const auto provider = text_member((*first)[0], "provider");
  const auto model = text_member((*first)[0], "model");
  if (!provider || !model) {
    return std::nullopt;
  }
  return *provider + "/" + *model;
}

ConfiguredProvider read_provider(const std::string& name, const json& entry,
                                 const std::optional<std::string>& primary) {
  ConfiguredProvider provider;
  provider.name = name;
  // A missing base URL becomes an empty string, not none.
  provider.base_url = text_member(entry, "baseUrl").value_or("");
  provider.api_type = text_member(entry, "api");
  const json* models = nullptr;
  if (entry.is_object()) {
    if (auto it = entry.find("models"); it != entry.end() && it->is_array()) {
      models = &*it;
    }
    if (auto it = entry.find("authHeader"); it != entry.end() && it->is_boolean()) {
      provider.auth_header = it->get<bool>();
    }
  }
  // Without a provider-level api, the first model that carries an api text supplies it.
  if (!provider.api_type && models != nullptr) {
    for (const auto& model : *models) {
      if (auto api = text_member(model, "api")) {
        provider.api_type = std::move(api);
        break;
      }
    }
  }
  if (models != nullptr) {
    provider.models = parse_configured_model(*models, name, primary);
  }
  return provider;
}

ordered_json text_or_null(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json();
}

}  // namespace

// Counts characters by their lead bytes rather than counting bytes. A key of eight characters or
// fewer becomes four asterisks; a longer one keeps four characters on each side, so sk-abcdefghij
// (13 characters) gives sk-a...ghij.
std::string mask_api_key(std::string_view key) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < key.size(); i += char_length(static_cast<unsigned char>(key[i]))) {
    starts.push_back(i);
  }
  if (starts.size() <= 8) {
    return "****";
  }
  const std::size_t head_end = starts[4];
  const std::size_t tail_start = starts[starts.size() - 4];
  return std::string(key.substr(0, head_end)) + "..." + std::string(key.substr(tail_start));
}

std::vector<ConfiguredModel> parse_configured_model(const json& models, std::string_view provider,
                                                    const std::optional<std::string>& primary_model) {
  auto log = logs::get(logs::kConfig);
  std::vector<ConfiguredModel> out;
  if (!models.is_array()) {
    return out;
  }
  // Entries without a text id are skipped entirely.
  for (const auto& entry : models) {
    const auto id = text_member(entry, "id");
    if (!id) {
      continue;
    }
    ConfiguredModel model;
    model.id = *id;
    model.full_id = std::string(provider) + "/" + *id;
    model.name = text_member(entry, "name").value_or(*id);
    model.api_type = text_member(entry, "api");
    model.context_window = limit_of(entry, "contextWindow");
    model.max_tokens = limit_of(entry, "maxTokens");
    // A missing or non-array input defaults to text, but an empty array stays empty and then
    // derives only the text tag.
    if (auto input = entry.find("input"); input != entry.end() && input->is_array()) {
      model.input = text_elements(*input);
    } else {
      model.input = {"text"};
    }
    if (auto reasoning = entry.find("reasoning"); reasoning != entry.end() && reasoning->is_boolean()) {
      model.reasoning = reasoning->get<bool>();
    }
    if (auto tags = entry.find("managerTags"); tags != entry.end() && tags->is_array()) {
      model.manager_tags = text_elements(*tags);
    }
    // Tags come from the file first, then from the catalogue's exact provider and model match,
    // then from derivation over the inputs. value_or computes the derived tags even when the
    // catalogue answers.
    if (model.manager_tags.empty()) {
      model.manager_tags = catalogue_manager_tags(provider, *id).value_or(derived_manager_tags(model.input));
    }
    // An exact, case-sensitive comparison with the untrimmed primary reference.
    model.is_primary = primary_model && *primary_model == model.full_id;
    log->info("[AI 配置] 解析模型: {} (is_primary: {})", model.full_id, model.is_primary);
    out.push_back(std::move(model));
  }
  return out;
}

Result<AiConfigOverview> overview_of(const json& config) {
  auto log = logs::get(logs::kConfig);
  log->info("[AI 配置] 当前模式: 全局共享 AI 配置");
  AiConfigOverview overview;
  // The primary reference lives under the key model, unlike the other three.
  overview.primary_model = read_model_ref(config, "/agents/defaults/model");
  overview.image_model = read_model_ref(config, "/agents/defaults/imageModel");
  overview.image_generation_model = read_model_ref(config, "/agents/defaults/imageGenerationModel");
  overview.video_generation_model = read_model_ref(config, "/agents/defaults/videoGenerationModel");
  overview.audio_model = audio_model(config);
  if (const json* tts = store::find_json_member(config, {"messages", "tts"})) {
    overview.tts_provider = text_member(*tts, "provider");
    if (overview.tts_provider) {
      // The speech model is read only from the providers entry named by the tts provider.
      if (const json* entry = store::find_json_member(*tts, {"providers", *overview.tts_provider})) {
        overview.tts_model = text_member(*entry, "model");
      }
    }
  }
  log->info("[AI 配置] 主模型: {}", overview.primary_model.value_or("None"));

  // config is an nlohmann::json, whose objects keep their keys sorted, so available models and
  // providers come out in alphabetical key order, not file order.
  if (const json* allow = store::find_json_member(config, {"agents", "defaults", "models"});
      allow != nullptr && allow->is_object()) {
    for (auto it = allow->begin(); it != allow->end(); ++it) {
      overview.available_models.push_back(it.key());
    }
  }
  log->info("[AI 配置] 可用模型数: {}", overview.available_models.size());

  const json* providers = store::find_json_member(config, {"models", "providers"});
  log->info("[AI 配置] providers 节点存在: {}", providers != nullptr);
  if (providers == nullptr || !providers->is_object()) {
    log->info("[AI 配置] 未找到 providers 配置或格式不正确");
  } else {
    log->info("[AI 配置] 找到 {} 个 Provider", providers->size());
    for (auto it = providers->begin(); it != providers->end(); ++it) {
      log->info("[AI 配置] 解析 Provider: {}", it.key());
      const json& entry = it.value();
      if (entry.is_object() && entry.contains("models") && entry["models"].is_array()) {
        log->info("[AI 配置] Provider {} 的 models 数组: {}", it.key(), entry["models"].size());
      } else {
        log->info("[AI 配置] Provider {} 的 models 数组: None", it.key());
      }
      ConfiguredProvider provider = read_provider(it.key(), entry, overview.primary_model);
      // A failed key lookup aborts the whole overview. A provider with no key keeps has_api_key
      // false and both key fields empty.
      if (auto found = TRY(find_provider_api_key(config, it.key()))) {
        provider.api_key_masked = mask_api_key(found->key);
        provider.api_key = std::move(found->key);
        provider.has_api_key = true;
      }
      log->info("[AI 配置] Provider {} 解析完成: {} 个模型", it.key(), provider.models.size());
      overview.configured_providers.push_back(std::move(provider));
    }
  }
  log->info("[AI 配置] ✓ 最终结果 - 主模型: {}, {} 个 Provider, {} 个可用模型",
            overview.primary_model.value_or("None"), overview.configured_providers.size(),
            overview.available_models.size());
  return overview;
}

Result<AiConfigOverview> build_ai_config_overview() {
  auto log = logs::get(logs::kConfig);
  log->info("[AI 配置] 获取 AI 配置概览...");
  log->info("[AI 配置] 配置文件路径: {}", store::openclaw_config_path());
  const json config = TRY(store::read_openclaw_config());
  {
    // The lock covers only the migration; overview_of works on the document loaded above.
    store::ConfigWriteLock guard;
    TRY(migrate_oauth_credentials(config));
  }
  return overview_of(config);
}

// Keys go out in the order they are inserted, and absent optionals become null; api_key is written
// unmasked next to its masked form.
ordered_json to_ordered_json(const AiConfigOverview& overview) {
  ordered_json providers = ordered_json::array();
  for (const ConfiguredProvider& p : overview.configured_providers) {
    ordered_json models = ordered_json::array();
    for (const ConfiguredModel& m : p.models) {
      ordered_json model;
      model["full_id"] = m.full_id;
      model["id"] = m.id;
      model["name"] = m.name;
      model["api_type"] = text_or_null(m.api_type);
      model["context_window"] = m.context_window ? ordered_json(*m.context_window) : ordered_json();
      model["max_tokens"] = m.max_tokens ? ordered_json(*m.max_tokens) : ordered_json();
      model["input"] = m.input;
      model["reasoning"] = m.reasoning ? ordered_json(*m.reasoning) : ordered_json();
      model["managerTags"] = m.manager_tags;
      model["is_primary"] = m.is_primary;
      models.push_back(std::move(model));
    }
    ordered_json provider;
    provider["name"] = p.name;
    provider["base_url"] = p.base_url;
    provider["api_type"] = text_or_null(p.api_type);
    provider["auth_header"] = p.auth_header ? ordered_json(*p.auth_header) : ordered_json();
    provider["api_key"] = text_or_null(p.api_key);
    provider["api_key_masked"] = text_or_null(p.api_key_masked);
    provider["has_api_key"] = p.has_api_key;
    provider["models"] = std::move(models);
    providers.push_back(std::move(provider));
  }
  ordered_json out;
  out["primary_model"] = text_or_null(overview.primary_model);
  out["image_model"] = text_or_null(overview.image_model);
  out["image_generation_model"] = text_or_null(overview.image_generation_model);
  out["video_generation_model"] = text_or_null(overview.video_generation_model);
  out["audio_model"] = text_or_null(overview.audio_model);
  out["tts_provider"] = text_or_null(overview.tts_provider);
  out["tts_model"] = text_or_null(overview.tts_model);
  out["configured_providers"] = std::move(providers);
  out["available_models"] = overview.available_models;
  return out;
}

}  // namespace models
