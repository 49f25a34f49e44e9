/*
 * Edits openclaw.json for skill management: it removes ids from the plugin sections, keeps
 * skills.load.extraDirs in step with local skill folders, and runs the repairs the skills list
 * needs. The helpers that take a json document only change it in memory. The Status functions and
 * repairs read openclaw.json, edit it and write it back under ConfigWriteLock. object_member gates
 * most edits, so a section of an unexpected kind is left untouched rather than replaced.
 */
#include "skills/cleanups.h"

#include <algorithm>
#include <map>

#include "base/log.h"
#include "skills/skill_files.h"
#include "skills/stores.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/paths.h"
#include "store/text.h"

namespace skills {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// Removes every string element equal to one of `ids`; true when any went.
bool erase_strings(json& array, const std::vector<std::string>& ids) {
  // The array is rebuilt and the change is detected from the size difference. For example,
  // ["a","b","a",1] with ids {"a"} becomes ["b",1] and returns true. Non-string elements are
  // always kept.
  const auto before = array.size();
  json kept = json::array();
  for (json& element : array) {
    if (element.is_string() &&
        std::find(ids.begin(), ids.end(), element.get_ref<const std::string&>()) != ids.end()) {
      continue;
    }
    kept.push_back(std::move(element));
  }
  array = std::move(kept);
  return array.size() != before;
}

// This returns a pointer only when parent is an object and the member exists with exactly that
// kind. The pointer is valid only until parent is changed.
json* object_member(json& parent, std::string_view key, json::value_t kind) {
  if (!parent.is_object()) {
    return nullptr;
  }
  auto it = parent.find(key);
  if (it == parent.end() || it->type() != kind) {
    return nullptr;
  }
  return &*it;
}

}  // namespace

bool remove_plugin_from_config(json& document, const std::string& id) {
  // A document that is not an object, or has no plugins object, gives false.
  json* plugins = object_member(document, "plugins", json::value_t::object);
  if (!plugins) {
    return false;
  }
  bool removed = false;
  for (std::string_view section : {"entries", "installs"}) {
    if (json* map = object_member(*plugins, section, json::value_t::object)) {
      // erase by key returns the number of members removed, which is 0 or 1.
      removed |= map->erase(id) > 0;
    }
  }
  for (std::string_view section : {"allow", "deny"}) {
    if (json* list = object_member(*plugins, section, json::value_t::array)) {
      removed |= erase_strings(*list, {id});
    }
  }
  if (json* slots = object_member(*plugins, "slots", json::value_t::object)) {
    // Only a slot whose string value equals id is removed. Other slots and values of other kinds
    // stay.
    for (std::string_view slot : {"memory", "contextEngine"}) {
      auto it = slots->find(slot);
      if (it != slots->end() && it->is_string() && it->get_ref<const std::string&>() == id) {
        slots->erase(it);
        removed = true;
      }
    }
  }
  return removed;
}

json& ensure_plugin_sections(json& document) {
  // The document must be an object or null, because nlohmann's operator[] turns null into an
  // object and throws on any other kind.
  json& plugins = document["plugins"];
  if (!plugins.is_object()) {
    plugins = json{{"allow", json::array()}, {"entries", json::object()}};
  }
  // An existing allow of another kind is kept, and set_plugin_allowed then leaves it alone.
  if (!plugins.contains("allow")) {
    plugins["allow"] = json::array();
  }
  json& entries = plugins["entries"];
  if (!entries.is_object()) {
    entries = json::object();
  }
  return plugins;
}

void set_plugin_allowed(json& plugins, const std::string& id, bool allowed) {
  json* allow = object_member(plugins, "allow", json::value_t::array);
  if (!allow) {
    return;
  }
  if (!allowed) {
    erase_strings(*allow, {id});
  } else if (std::find(allow->begin(), allow->end(), json(id)) == allow->end()) {
    allow->push_back(id);
  }
}

Status sync_skill_extra_dir(const std::string& folder, bool add) {
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  // Top-level kinds other than an object fail. Lower sections of the wrong kind below are replaced
  // by empty ones instead.
  if (!document.is_object()) {
    // Never replace a whole document that is not ours to understand.
    return fail(std::string(kConfigNotObject));
  }
  json& section = document["skills"];
  if (!section.is_object()) {
    section = json::object();
  }
  json& load = section["load"];
  if (!load.is_object()) {
    load = json::object();
  }
  json& dirs = load["extraDirs"];
  if (!dirs.is_array()) {
    dirs = json::array();
  }
  // Adding is idempotent. Removing drops every string equal to folder.
  if (add) {
    if (std::find(dirs.begin(), dirs.end(), json(folder)) == dirs.end()) {
      dirs.push_back(folder);
    }
  } else {
    erase_strings(dirs, {folder});
  }
  return store::write_openclaw_config(document);
}

Status remove_skill_ids_from_plugin_config(const std::vector<std::string>& ids) {
  // An empty list returns before taking the lock or reading the file.
  if (ids.empty()) {
    return {};
  }
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  bool removed = false;
  if (json* plugins = object_member(document, "plugins", json::value_t::object)) {
    if (json* entries = object_member(*plugins, "entries", json::value_t::object)) {
      for (const std::string& id : ids) {
        removed |= entries->erase(id) > 0;
      }
    }
    if (json* allow = object_member(*plugins, "allow", json::value_t::array)) {
      removed |= erase_strings(*allow, ids);
    }
  }
  // No write happens when nothing was removed.
  if (!removed) {
    return {};
  }
  return store::write_openclaw_config(document);
}

void relocate_local_skills() {
  auto log = logs::get(logs::kConfig);
  // Held while copying too, so two listings never copy the same folder at once.
  store::ConfigWriteLock lock;
  LocalSkillRegistry registry = read_local_skill_registry();
  std::map<std::string, std::string> moved;
  bool changed = false;
  for (auto& [id, entry] : registry) {
    if (!entry.source_path) {
      continue;
    }
    const std::string old_path = *entry.source_path;
    // Entries already in the skills folder are skipped, and so are entries whose folder no longer
    // exists.
    if (is_in_skills_dir(old_path) || !store::path_exists(old_path)) {
      continue;
    }
    // moved maps an old path to the display text of its copy, so a second entry with the same old
    // path reuses that copy.
    auto known = moved.find(old_path);
    if (known == moved.end()) {
      auto copied = copy_skill_to_skills_dir(old_path);
      if (!copied) {
        log->warn("[技能库] 迁移本地技能到标准目录失败: {}", copied.error());
        // This returns at once. Registry changes made earlier in this call are then not written,
        // although their folders were already copied.
        return;
      }
      known = moved.emplace(old_path, store::path_to_display(*copied)).first;
    }
    // The optional is compared with the string directly, and only a real change marks the registry
    // for writing.
    if (entry.source_path != known->second) {
      entry.source_path = known->second;
      changed = true;
    }
    (void)sync_skill_extra_dir(old_path, false);
  }
  if (changed) {
    if (auto written = write_local_skill_registry(registry); !written) {
      log->warn("[技能库] 迁移本地技能到标准目录失败: {}", written.error());
    }
  }
}

void sync_local_skill_extra_dirs() {
  for (const auto& [id, entry] : read_local_skill_registry()) {
    if (!entry.source_path || is_in_skills_dir(*entry.source_path)) {
      continue;
    }
    // This stops at the first failure, so later entries are not synced.
    if (auto synced = sync_skill_extra_dir(*entry.source_path, true); !synced) {
      logs::get(logs::kConfig)->warn("[技能库] 同步本地技能 extraDirs 失败: {}", synced.error());
      return;
    }
  }
}

void clean_local_skill_plugin_config(std::span<const SkillListItem> items) {
  std::vector<std::string> ids;
  for (const SkillListItem& item : items) {
    // Only items that are both custom and local are collected. An empty list makes the call below
    // return success without touching the file.
    if (item.source == "custom" && item.install_mode == "local") {
      ids.push_back(item.id);
    }
  }
  if (auto removed = remove_skill_ids_from_plugin_config(ids); !removed) {
    logs::get(logs::kConfig)->warn("[技能库] 清理本地技能旧插件配置失败: {}", removed.error());
  }
}

void clean_leftover_skill_plugin_config(std::span<const SkillListItem> items) {
  std::vector<std::string> ids;
  for (const SkillListItem& item : items) {
    // Every item that is_plugin_managed_skill rejects is a candidate for cleanup.
    if (!is_plugin_managed_skill(item)) {
      ids.push_back(item.id);
    }
  }
  if (ids.empty()) {
    return;
  }
  auto log = logs::get(logs::kConfig);
  store::ConfigWriteLock lock;
  auto document = store::read_openclaw_config();
  if (!document) {
    log->warn("[技能库] 清理技能遗留插件配置失败: {}", document.error());
    return;
  }
  bool removed = false;
  // All ids are removed from one document so that at most one write happens.
  for (const std::string& id : ids) {
    removed |= remove_plugin_from_config(*document, id);
  }
  if (!removed) {
    return;
  }
  if (auto written = store::write_openclaw_config(*document); !written) {
    log->warn("[技能库] 清理技能遗留插件配置失败: {}", written.error());
  }
}

}  // namespace skills
