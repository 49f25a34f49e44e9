/*
 * Edits openclaw.json to delete a provider, choose the primary model, and add or remove allow-list
 * keys. Each public operation runs in the same order: take the config write lock, read the
 * document, change it in memory, take a gateway log mark, write the file, release the lock, then
 * call the refresh callback with that mark. add_available_model skips the write when the key is
 * already listed. remove_provider_references and apply_primary_model only change the document
 * passed in, so they touch no file. Deleting a provider also rewrites each affected agent's auth
 * store, still inside the config lock and before the main file is written.
 */
#include "models/provider_edits.h"

#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "config/save_pipeline.h"
#include "models/auth_profiles.h"
#include "models/model_refs.h"
#include "store/agent_paths.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/sidecar_lock.h"
#include "store/text.h"

namespace models {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Casts constness away from the const finder's result so callers can edit the member in place.
// Callers treat a null result as the path being absent.
json* member_at(json& document, std::initializer_list<std::string_view> keys) {
  return const_cast<json*>(store::find_json_member(document, keys));
}

// True only for a text that starts with `prefix`. Callers build the prefix as "name/", so provider
// "a" does not match "ab/x".
bool names_provider(const json& value, const std::string& prefix) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with(prefix);
}

/// Removes `primary` from a `model` object of `holder`, and `model` when left empty.
void drop_primary(json& holder) {
  // Callers pass only holders whose `model` is already an object, so operator[] finds it rather
  // than inserting a null member.
  json& model = holder["model"];
  model.erase("primary");
  if (model.empty()) {
    holder.erase("model");
  }
}

/// The canonical provider a profile belongs to for deletion: a blank `provider` text belongs
/// to nobody.
std::optional<std::string> owner_of(const std::string& id, const json& profile) {
  if (profile.is_object()) {
    if (auto p = profile.find("provider"); p != profile.end() && p->is_string()) {
      const std::string_view text = store::trim_white_space(p->get_ref<const std::string&>());
      if (text.empty()) {
        return std::nullopt;
      }
      return canonical_provider_id(text);
    }
  }
  // Without a text `provider`, the owner comes from the part of the id before the first ':'. For
  // example, "openai:default" gives canonical_provider_id("openai"), and an id with no ':' is used
  // whole.
  return canonical_provider_id(std::string_view(id).substr(0, id.find(':')));
}

// Collects the ids of profiles whose owner equals `canonical`. A nullopt owner never equals a
// string, so profiles with a blank provider are never picked.
std::vector<std::string> profiles_of(const json& store_value, const std::string& canonical) {
  std::vector<std::string> ids;
  for (auto it = store_value["profiles"].begin(); it != store_value["profiles"].end(); ++it) {
    if (owner_of(it.key(), it.value()) == canonical) {
      ids.push_back(it.key());
    }
  }
  return ids;
}

/// Removes the provider's profiles from every agent's store; the number of agents changed.
Result<std::size_t> remove_provider_profiles(const json& config, std::string_view provider) {
  // The target and each profile's owner both go through canonical_provider_id, so they are
  // compared in the same form.
  const std::string canonical = canonical_provider_id(provider);
  std::size_t changed = 0;
  for (const std::string& agent : store::list_agent_ids(config)) {
    const fs::path path = auth_profiles_path(config, agent);
    {
      // Reads the store first without the lock. An agent with no store file or no matching profile
      // is skipped without taking the sidecar lock and is not counted.
      auto seen = TRY(store::read_secret_json_file(path));
      if (!seen || profiles_of(normalize_auth_profile_store(seen), canonical).empty()) {
        continue;
      }
      // Reads the store again under the sidecar lock, because it may have changed since the
      // unlocked read. The write is based only on this second read.
      auto lock = TRY(store::SidecarLock::acquire(path));
      json store_value = normalize_auth_profile_store(TRY(store::read_secret_json_file(path)));
      const auto ids = profiles_of(store_value, canonical);
      // The matching profiles may have gone between the two reads; such an agent is left
      // uncounted.
      if (ids.empty()) {
        continue;
      }
      for (const std::string& id : ids) {
        store_value["profiles"].erase(id);
      }
      TRY(write_auth_store(path, store_value));
    }
    // Runs after the inner block closes, so the sidecar lock is already released. Only agents
    // whose store was rewritten reach this call and the count.
    TRY(remove_legacy_auth_entry(config, agent, provider));
    ++changed;
  }
  return changed;
}

/// The object at `keys` below the document, made {} when missing or null; a failure naming the
/// dotted key when something else stands there.
Result<json*> object_path(json& document, std::initializer_list<std::string_view> keys) {
  // A null document becomes an object so that the first key can be created under it.
  if (document.is_null()) {
    document = json::object();
  }
  json* node = &document;
  std::string label;
  for (std::string_view key : keys) {
    // The label grows as "agents", then "agents.defaults", and so on, so a failure names the exact
    // dotted path that was reached.
    label += label.empty() ? std::string(key) : "." + std::string(key);
    node = TRY(store::object_member(*node, key, label));
  }
  return node;
}

}  // namespace

void remove_provider_references(json& document, std::string_view provider) {
  const std::string name(provider);
  const std::string prefix = name + "/";
  if (json* providers = member_at(document, {"models", "providers"});
      providers != nullptr && providers->is_object()) {
    // The provider's own entry is removed by its exact name.
    providers->erase(name);
  }
  if (json* allow = member_at(document, {"agents", "defaults", "models"});
      allow != nullptr && allow->is_object()) {
    // erase returns the iterator after the removed key, so the loop never advances from an erased
    // position.
    for (auto it = allow->begin(); it != allow->end();) {
      it = it.key().starts_with(prefix) ? allow->erase(it) : std::next(it);
    }
  }
  for (std::string_view key : {"model", "imageModel", "imageGenerationModel", "videoGenerationModel"}) {
    clear_default_model_ref(document, key, provider);
  }
  // A reference "p/" names no model, so the split above leaves it; OpenClaw refuses a null
  // primary, so the member goes.
  if (json* defaults = member_at(document, {"agents", "defaults"});
      defaults != nullptr && defaults->is_object()) {
    // Handles both shapes of agents.defaults.model. An object loses only its `primary`, and is
    // dropped itself when nothing else remains; a bare text reference is erased whole.
    if (auto model = defaults->find("model"); model != defaults->end()) {
      if (model->is_object() && names_provider(model->value("primary", json()), prefix)) {
        drop_primary(*defaults);
      } else if (names_provider(*model, prefix)) {
        defaults->erase(model);
      }
    }
  }
  if (json* list = member_at(document, {"agents", "list"});
      list != nullptr && list->is_array()) {
    // Per-agent overrides lose only an object model's `primary`; an agent whose model is bare text
    // is not changed here.
    for (json& entry : *list) {
      if (!entry.is_object()) {
        continue;
      }
      auto model = entry.find("model");
      if (model != entry.end() && model->is_object() && names_provider(model->value("primary", json()), prefix)) {
        drop_primary(entry);
      }
    }
  }
}

Status apply_primary_model(json& document, std::string_view model_ref) {
  json* defaults = TRY((object_path(document, {"agents", "defaults"})));
  // OpenClaw also takes the reference as a bare text; the object form replaces it.
  if (auto text = defaults->find("model"); text != defaults->end() && text->is_string()) {
    defaults->erase(text);
  }
  // The text form was erased first; otherwise this second object_path would meet a string at
  // agents.defaults.model and fail.
  json* model = TRY((object_path(document, {"agents", "defaults", "model"})));
  (*model)["primary"] = std::string(model_ref);
  if (json* list = member_at(document, {"agents", "list"});
      list != nullptr && list->is_array()) {
    for (json& entry : *list) {
      if (entry.is_object()) {
        // Every agent's object model loses its `primary` so that the new default applies to all
        // agents; the object's other members stay.
        if (auto own = entry.find("model"); own != entry.end() && own->is_object()) {
          drop_primary(entry);
        }
      }
    }
  }
  return {};
}

Result<std::string> delete_provider(std::string_view provider, const RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[删除 Provider] 删除 Provider: {}", provider);
  // Declared outside the lock scope so the mark is still available to the refresh call, which runs
  // after the lock is released.
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    remove_provider_references(config, provider);
    // Runs after the document edit and before openclaw.json is written. If it fails, the function
    // returns before the main write, and any agent stores already rewritten stay as they are.
    const std::size_t agents = TRY(remove_provider_profiles(config, provider));
    // The mark is taken just before the write, so the refresh receives a position that precedes
    // the new file.
    before_write = gateway::mark_gateway_logs();
    TRY(store::write_openclaw_config(config));
    log->info("[删除 Provider] ✓ Provider {} 已删除 (auth_profiles={})", provider, agents);
  }
  TRY(refresh("AI Provider 配置", before_write));
  return fmt::format("Provider {} 已删除", provider);
}

Result<std::string> set_primary_model(std::string_view model_ref, const RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[设置主模型] 设置主模型: {}", model_ref);
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    TRY(apply_primary_model(config, model_ref));
    before_write = gateway::mark_gateway_logs();
    // Unlike the other edits here, this write goes through config::save_openclaw_config instead of
    // store::write_openclaw_config.
    TRY(config::save_openclaw_config(config));
  }
  TRY(refresh("主模型配置", before_write));
  log->info("[设置主模型] ✓ 主模型已设置为: {}", model_ref);
  return fmt::format("主模型已设置为 {}", model_ref);
}

Result<std::string> add_available_model(std::string_view model_ref, const RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[添加模型] 添加模型到可用列表: {}", model_ref);
  bool present = false;
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    json* allow = TRY((object_path(config, {"agents", "defaults", "models"})));
    // Checked under the lock. When the key already exists, the file is left untouched, yet the
    // refresh still runs and the same success text is returned.
    present = allow->contains(std::string(model_ref));
    before_write = gateway::mark_gateway_logs();
    if (!present) {
      (*allow)[std::string(model_ref)] = json::object();
      TRY(store::write_openclaw_config(config));
    }
  }
  TRY(refresh("模型列表配置", before_write));
  if (present) {
    log->info("[添加模型] 模型 {} 已存在，无需重复添加", model_ref);
  } else {
    log->info("[添加模型] ✓ 模型 {} 已添加", model_ref);
  }
  return fmt::format("模型 {} 已添加", model_ref);
}

Result<std::string> remove_available_model(std::string_view model_ref, const RefreshGateway& refresh) {
  auto log = logs::get(logs::kConfig);
  log->info("[移除模型] 从可用列表移除模型: {}", model_ref);
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    if (json* allow = member_at(config, {"agents", "defaults", "models"});
        allow != nullptr && allow->is_object()) {
      // A missing key, or a missing or non-object allow-list, leaves the document unchanged; the
      // write below happens anyway.
      allow->erase(std::string(model_ref));
    }
    before_write = gateway::mark_gateway_logs();
    TRY(store::write_openclaw_config(config));
  }
  TRY(refresh("模型列表配置", before_write));
  log->info("[移除模型] ✓ 模型 {} 已移除", model_ref);
  return fmt::format("模型 {} 已移除", model_ref);
}

}  // namespace models
