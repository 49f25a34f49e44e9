/*
 * Turns a provider save request into that provider's entry in openclaw.json and keeps the
 * allow-list and agent keys in step with it. check_model_config validates one raw model object,
 * and decode_model_config reads an accepted one into a ModelConfig. build_model_entry and
 * build_provider_entry lay the saved values over what is stored and keep the members they do not
 * manage. save_provider first rejects unaccepted API kinds. Then, under the config write lock, it
 * checks the containers, migrates OAuth credentials, builds the entry, settles where the API key
 * lives, syncs the allow-list, stamps meta.lastTouchedAt and writes, calling the refresh only
 * after the lock is released.
 */
#include "models/provider_save.h"

#include <set>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/log.h"
#include "dispatch/record_check.h"
#include "gateway/refresh.h"
#include "models/api_kind.h"
#include "models/auth_profiles.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/text.h"

namespace models {
using nlohmann::json;

namespace {

using dispatch::field_error;
using dispatch::is_text_list;

// The largest value a u32 field may hold; the check rejects anything above it.
constexpr std::uint64_t kMaxU32 = 4294967295ULL;

// Accepts whole numbers from 0 to kMaxU32, whether nlohmann stored them as signed or unsigned.
// Floats fail both branches, so 3.0 is rejected while 3 passes, and -1 fails the >= 0 test.
bool is_whole_u32(const json& v) {
  if (v.is_number_unsigned()) {
    return v.get<std::uint64_t>() <= kMaxU32;
  }
  return v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
         static_cast<std::uint64_t>(v.get<std::int64_t>()) <= kMaxU32;
}


// Returns the items of `value[key]` when it is an array, and an empty list otherwise.
// get<std::string> throws on a non-string item, so this relies on check_model_config having
// accepted the list.
std::vector<std::string> text_list(const json& value, std::string_view key) {
  std::vector<std::string> out;
  if (auto it = value.find(key); it != value.end() && it->is_array()) {
    for (const auto& item : *it) {
      out.push_back(item.get<std::string>());
    }
  }
  return out;
}

/// The members of `value` (when an object) except `dropped`.
json members_except(const json* value, std::initializer_list<std::string_view> dropped) {
  // Starts from a copy of the stored object so that unmanaged members survive a save; a missing or
  // non-object stored value gives {}.
  json out = json::object();
  if (value == nullptr || !value->is_object()) {
    return out;
  }
  out = *value;
  for (std::string_view key : dropped) {
    out.erase(std::string(key));
  }
  return out;
}

// Returns the first object in the provider's `models` whose text id equals `id`, or null when the
// provider, its list or a match is missing. This lets each model's unmanaged members carry across
// a save.
const json* stored_model(const json* provider, std::string_view id) {
  if (provider == nullptr || !provider->is_object()) {
    return nullptr;
  }
  auto models = provider->find("models");
  if (models == provider->end() || !models->is_array()) {
    return nullptr;
  }
  for (const auto& model : *models) {
    if (model.is_object()) {
      if (auto mid = model.find("id"); mid != model.end() && mid->is_string() && *mid == id) {
        return &model;
      }
    }
  }
  return nullptr;
}

/// The API text a model is written with: its own, else the provider's.
const std::string& written_api(const ModelConfig& model, const std::string& api_type) {
  return model.api ? *model.api : api_type;
}

}  // namespace

// Returns an empty string when the object fits, or else the first problem found. Keys are checked
// in this order: id and name, api, input and managerTags, contextWindow and maxTokens, reasoning,
// cost.
std::string check_model_config(const json& value) {
  if (!value.is_object()) {
    return "invalid type: expected struct ModelConfig";
  }
  // id and name must be present and be text; a null value is reported as the wrong type, not as
  // missing.
  for (std::string_view key : {"id", "name"}) {
    auto it = value.find(key);
    if (it == value.end()) {
      return fmt::format("missing field `{}`", key);
    }
    if (!it->is_string()) {
      return field_error(key, "a string");
    }
  }
  if (auto it = value.find("api"); it != value.end() && !it->is_null() && !it->is_string()) {
    return field_error("api", "a string");
  }
  for (std::string_view key : {"input", "managerTags"}) {
    if (auto it = value.find(key); it != value.end() && !is_text_list(*it)) {
      return field_error(key, "a sequence of strings");
    }
  }
  for (std::string_view key : {"contextWindow", "maxTokens"}) {
    if (auto it = value.find(key); it != value.end() && !it->is_null() && !is_whole_u32(*it)) {
      return field_error(key, "u32");
    }
  }
  if (auto it = value.find("reasoning"); it != value.end() && !it->is_null() && !it->is_boolean()) {
    return field_error("reasoning", "a boolean");
  }
  if (auto it = value.find("cost"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) {
      return field_error("cost", "struct ModelCostConfig");
    }
    for (std::string_view key : {"input", "output", "cacheRead", "cacheWrite"}) {
      // Each cost part must be a number when present; missing parts are allowed and decode to 0.
      if (auto c = it->find(key); c != it->end() && !c->is_number()) {
        return field_error(key, "f64");
      }
    }
  }
  return {};
}

// Expects a value that check_model_config accepted, since id and name are read with at(). Optional
// members are taken only when they have the right kind, so null ones stay unset.
ModelConfig decode_model_config(const json& value) {
  ModelConfig model;
  model.id = value.at("id").get<std::string>();
  model.name = value.at("name").get<std::string>();
  if (auto it = value.find("api"); it != value.end() && it->is_string()) {
    model.api = it->get<std::string>();
  }
  model.input = text_list(value, "input");
  model.manager_tags = text_list(value, "managerTags");
  if (auto it = value.find("contextWindow"); it != value.end() && it->is_number()) {
    model.context_window = it->get<std::uint64_t>();
  }
  if (auto it = value.find("maxTokens"); it != value.end() && it->is_number()) {
    model.max_tokens = it->get<std::uint64_t>();
  }
  if (auto it = value.find("reasoning"); it != value.end() && it->is_boolean()) {
    model.reasoning = it->get<bool>();
  }
  if (auto it = value.find("cost"); it != value.end() && it->is_object()) {
    ModelCostConfig cost;
    cost.input = it->value("input", 0.0);
    cost.output = it->value("output", 0.0);
    cost.cache_read = it->value("cacheRead", 0.0);
    cost.cache_write = it->value("cacheWrite", 0.0);
    model.cost = cost;
  }
  return model;
}

// Hands the label and log mark straight to the gateway refresh; the RefreshGateway parameters let
// a caller supply a different callback.
RefreshGateway default_refresh() {
  return [](std::string_view label, const gateway::GatewayLogMark& before_write) {
    return gateway::refresh_gateway_after_config_save(label, before_write);
  };
}

json build_model_entry(const ModelConfig& model, std::string_view api_type,
                       std::string_view base_url, const json* stored) {
  // Managed members are dropped from the stored copy and rewritten below, so stale values cannot
  // linger while any other members pass through.
  json entry = members_except(stored, {"id", "name", "api", "input", "contextWindow", "maxTokens",
                                       "reasoning", "cost", "compat", "managerTags"});
  // A model's own api overrides the provider's, and the resulting value also drives the
  // developer-role compat decision.
  const std::string api = model.api ? *model.api : std::string(api_type);
  entry["id"] = model.id;
  entry["name"] = model.name;
  entry["api"] = api;
  // An empty input list is written as ["text"], so every written model names at least one input
  // kind.
  entry["input"] = model.input.empty() ? json::array({"text"}) : json(model.input);
  // Unset optional fields are left out of the entry. Because the stored ones were already dropped,
  // saving without them removes earlier values.
  if (model.context_window) {
    entry["contextWindow"] = *model.context_window;
  }
  if (model.max_tokens) {
    entry["maxTokens"] = *model.max_tokens;
  }
  if (model.reasoning) {
    entry["reasoning"] = *model.reasoning;
  }
  if (model.cost) {
    entry["cost"] = json{{"input", model.cost->input},
                         {"output", model.cost->output},
                         {"cacheRead", model.cost->cache_read},
                         {"cacheWrite", model.cost->cache_write}};
  } else if (stored != nullptr && stored->contains("cost")) {
    // The page never shows costs: a model saved without one keeps what it had.
    entry["cost"] = stored->at("cost");
  } else {
    // With neither a new nor a stored cost, all four parts are written as 0.
    entry["cost"] = json{{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}};
  }
  // compat keeps its stored members except supportsDeveloperRole, which is recomputed from the api
  // and base URL on each save. An empty result leaves compat out entirely.
  json compat = json::object();
  if (stored != nullptr) {
    if (auto it = stored->find("compat"); it != stored->end() && it->is_object()) {
      compat = *it;
    }
  }
  compat.erase("supportsDeveloperRole");
  if (needs_developer_role_compat(api, base_url)) {
    compat["supportsDeveloperRole"] = false;
  }
  if (!compat.empty()) {
    entry["compat"] = std::move(compat);
  }
  return entry;
}

json build_provider_entry(const ProviderSave& save, const json* stored) {
  // apiKey is dropped here and decided later by save_provider; other stored provider members,
  // authHeader among them, carry over.
  json entry = members_except(stored, {"baseUrl", "api", "models", "apiKey"});
  entry["baseUrl"] = save.base_url;
  entry["api"] = save.api_type;
  json models = json::array();
  for (const ModelConfig& model : save.models) {
    models.push_back(
        build_model_entry(model, save.api_type, save.base_url, stored_model(stored, model.id)));
  }
  entry["models"] = std::move(models);
  // A provider named "minimax" in any ASCII case, with surrounding white space ignored, also gets
  // authHeader true.
  if (store::equals_ignoring_ascii_case(store::trim_white_space(save.provider_name), "minimax")) {
    entry["authHeader"] = true;
  }
  return entry;
}

// Makes the allow-list keys under "provider/" match the saved models exactly, and leaves a
// non-object list alone. For example, stored "p/a" and "p/b" with models a and c keep "p/a", drop
// "p/b" and add "p/c" as {}. Kept keys keep their existing values.
void update_allow_list(json& allow_list, std::string_view provider,
                       const std::vector<ModelConfig>& models) {
  if (!allow_list.is_object()) {
    return;
  }
  std::set<std::string> refs;
  for (const ModelConfig& model : models) {
    refs.insert(fmt::format("{}/{}", provider, model.id));
  }
  const std::string prefix = fmt::format("{}/", provider);
  for (auto it = allow_list.begin(); it != allow_list.end();) {
    // The prefix includes the '/', so saving provider "p" never touches keys such as "pq/x".
    if (it.key().starts_with(prefix) && !refs.contains(it.key())) {
      it = allow_list.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::string& ref : refs) {
    if (!allow_list.contains(ref)) {
      allow_list[ref] = json::object();
    }
  }
}

Result<std::string> save_provider(const ProviderSave& save, const RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[保存 Provider] 保存 Provider: {} ({} 个模型)", save.provider_name, save.models.size());
  // OpenClaw refuses the whole file over one unknown API text, and the gateway would not start.
  if (!api_kind_accepted(save.api_type)) {
    return fail(fmt::format("不支持的 API 类型: {}", save.api_type));
  }
  // Each model's effective API is checked too, before the lock is taken, so a rejected kind writes
  // nothing.
  for (const ModelConfig& model : save.models) {
    if (const std::string& api = written_api(model, save.api_type); !api_kind_accepted(api)) {
      return fail(fmt::format("不支持的 API 类型: {}", api));
    }
  }
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    // A missing or empty document is treated as an empty object.
    if (config.is_null()) {
      config = json::object();
    }
    // Every container is checked before anything is written, the auth profiles included.
    json* models_section = TRY(store::object_member(config, "models", "models"));
    json* providers = TRY(store::object_member(*models_section, "providers", "models.providers"));
    json* agents = TRY(store::object_member(config, "agents", "agents"));
    json* defaults = TRY(store::object_member(*agents, "defaults", "agents.defaults"));
    json* meta = TRY(store::object_member(config, "meta", "meta"));
    // A missing or null allow-list becomes {} so update_allow_list has an object to fill. Any
    // other non-object value is kept, and update_allow_list then skips it.
    if (auto allow = defaults->find("models"); allow == defaults->end() || allow->is_null()) {
      (*defaults)["models"] = json::object();
    }

    // Runs only after every container check has passed, and before the provider entry is built and
    // the key is looked up.
    TRY(migrate_oauth_credentials(config));

    const json* stored = nullptr;
    // `stored` points into the document, so it is used only until the entry is replaced below.
    if (auto it = providers->find(save.provider_name); it != providers->end()) {
      stored = &*it;
    }
    json entry = build_provider_entry(save, stored);

    // Four cases decide apiKey. A new key goes to every agent, and so does a key found in
    // openclaw.json; in both cases the file keeps "". A key found elsewhere stays where it is,
    // again with "". With no key found, a stored text apiKey is kept, and otherwise the entry has
    // no apiKey.
    const auto found = TRY(find_provider_api_key(config, save.provider_name));
    // The new key is trimmed first, so a key of only white space counts as no new key.
    const std::string new_key =
        save.api_key ? std::string(store::trim_white_space(*save.api_key)) : std::string();
    if (!new_key.empty()) {
      const std::size_t count =
          TRY(write_provider_key_to_agents(config, save.provider_name, new_key, save.base_url));
      entry["apiKey"] = "";
      log->info("[保存 Provider] 使用新的 API Key（已同步到全部代理, count={})", count);
    } else if (found && found->from_config) {
      // Blanking openclaw.json's key would lose it: every agent gets it first.
      const std::size_t count =
          TRY(write_provider_key_to_agents(config, save.provider_name, found->key, save.base_url));
      entry["apiKey"] = "";
      log->info("[保存 Provider] 配置中的 API Key 已同步到全部代理, count={}", count);
    } else if (found) {
      entry["apiKey"] = "";
      log->info("[保存 Provider] 保留全部代理共享的 API Key");
    } else if (stored != nullptr && stored->is_object()) {
      if (auto old = stored->find("apiKey"); old != stored->end() && old->is_string()) {
        entry["apiKey"] = *old;
      }
    }

    (*providers)[save.provider_name] = std::move(entry);
    // Runs after the entry is in place, so the allow-list follows exactly the saved model ids.
    update_allow_list((*defaults)["models"], save.provider_name, save.models);
    (*meta)["lastTouchedAt"] = local_time::rfc3339_utc();
    before_write = gateway::mark_gateway_logs();
    TRY(store::write_openclaw_config(config));
    log->info("[保存 Provider] ✓ Provider {} 保存成功", save.provider_name);
  }
  // Runs after the lock scope ends, with the mark taken just before the write.
  TRY(refresh("AI Provider 配置", before_write));
  return fmt::format("Provider {} 已保存", save.provider_name);
}

}  // namespace models
