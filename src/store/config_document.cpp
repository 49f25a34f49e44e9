/*
 * Reads and writes openclaw.json and manager-settings.json, and migrates legacy content in
 * openclaw.json as it is read. read_openclaw_config reads the file as it stands. When meta.manager
 * is present, or a non-empty plugins.allow lacks bundledDiscovery, it takes ConfigWriteLock, reads
 * again and lets migrate_on_read write the result back. Every configuration write passes through
 * write_config_text, which puts bundledDiscovery "compat" into the serialized copy when it is due.
 * load_config_with_manager_settings joins the two files into one view under meta.manager, and
 * normalize_openclaw_config edits a document in place.
 */
#include "store/config_document.h"

#include <fmt/format.h>

#include "store/agent_paths.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// openclaw.json as it is on disk, without migrations.
Result<json> read_config_file() {
  const fs::path path = openclaw_config_path();
  // A missing file reads as the empty object, so a first run sees no configuration instead of a
  // failure.
  if (!path_exists(path)) {
    return json::object();
  }
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    return fail(fmt::format("读取配置文件失败: {}", bytes.error()));
  }
  // The UTF-8 check runs before parsing, so bad bytes get the read message with kNotUtf8Cause
  // instead of a parse error.
  if (!is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取配置文件失败: {}", kNotUtf8Cause));
  }
  auto parsed = parse_json_strict(*bytes);
  if (!parsed) {
    return fail(fmt::format("解析配置文件失败: {}", parsed.error()));
  }
  return std::move(*parsed);
}

/// Runs both migrations on a document just read; the caller holds CONFIG_WRITE_LOCK.
Result<json> migrate_on_read(json document) {
  // take_manager_settings removes meta.manager from `document` in place, so the rewrite below no
  // longer carries it.
  if (auto settings = take_manager_settings(document)) {
    // Settings first: if this write fails, openclaw.json still holds them.
    if (auto written = write_manager_settings(*settings); !written) {
      return fail(written.error());
    }
    if (auto written = write_openclaw_config(document); !written) {
      return fail(written.error());
    }
  }
  // This sees the in-memory document. The write above added bundledDiscovery only to its
  // serialized copy, so this step can still be due here.
  if (plugin_discovery_due(document)) {
    // Set on the returned value as well, so the caller sees what the file now holds.
    document["plugins"]["bundledDiscovery"] = "compat";
    if (auto written = write_openclaw_config(document); !written) {
      return fail(written.error());
    }
  }
  return document;
}

}  // namespace

Result<json> read_openclaw_config() {
  json document = TRY(read_config_file());
  // Empty unless a migration is due; once emplaced, the lock lasts until the function returns,
  // which covers every write in migrate_on_read.
  std::optional<ConfigWriteLock> lock;
  // A thread that already holds the lock made its first read under it, so it needs neither the
  // lock nor a second read.
  if ((legacy_settings_due(document) || plugin_discovery_due(document)) &&
      !config_write_lock_held()) {
    // Another writer may be between its read and its write; migrate only under the lock,
    // from what the file holds once we have it.
    lock.emplace();
    // The due checks in migrate_on_read run again on this copy, so a migration that another writer
    // finished in the meantime is not repeated.
    document = TRY(read_config_file());
  }
  // Without anything due this only drops an empty `meta` from the returned value.
  return migrate_on_read(std::move(document));
}

namespace {

// Gives true when the file was written. The unconditional path maps its success to true;
// write_file_if_changed reports false for identical text.
Result<bool> write_config_text(const json& document, bool keep_unchanged) {
  // OpenClaw reads a non-empty allow-list without bundledDiscovery as exclusive, its bundled
  // provider plugins included; the pair is written together so no reload sees one alone.
  std::optional<json> completed;
  if (plugin_discovery_due(document)) {
    // Copied so the caller's const document stays untouched; without a due allow-list, the
    // document is serialized directly with no copy.
    completed = document;
    (*completed)["plugins"]["bundledDiscovery"] = "compat";
  }
  auto text = to_pretty_json(completed ? *completed : document);
  if (!text) {
    return fail(fmt::format("序列化配置失败: {}", text.error()));
  }
  const fs::path path = openclaw_config_path();
  auto written = keep_unchanged
                     ? write_file_if_changed(path, *text, kPrivateFileMode)
                     : write_file_creating_dirs(path, *text, kPrivateFileMode).map([] { return true; });
  if (!written) {
    return fail(fmt::format("写入配置文件失败: {}", written.error()));
  }
  return *written;
}

}  // namespace

Status write_openclaw_config(const json& document) {
  TRY(write_config_text(document, false));
  return {};
}

Result<bool> write_openclaw_config_if_changed(const json& document) {
  return write_config_text(document, true);
}

fs::path manager_settings_path() {
  return fs::path(openclaw_state_dir()) / "manager-settings.json";
}

// An absent value or a non-object, such as an array, reads as {}, so callers can always treat the
// result as an object.
Result<json> read_manager_settings() {
  auto value = TRY(read_json_file(manager_settings_path()));
  if (value && value->is_object()) {
    return std::move(*value);
  }
  return json::object();
}

Status write_manager_settings(const json& settings) {
  TRY(write_json_file_pretty_if_changed(manager_settings_path(),
                                        settings.is_object() ? settings : json::object(),
                                        kPrivateFileMode));
  return {};
}

// Example: {"meta":{"a":1,"manager":{"x":2}}} gives {"x":2} and leaves {"meta":{"a":1}}.
// {"meta":{}} gives none but still loses its empty meta.
std::optional<json> take_manager_settings(json& document) {
  if (!document.is_object()) {
    return std::nullopt;
  }
  auto meta = document.find("meta");
  if (meta == document.end() || !meta->is_object()) {
    return std::nullopt;
  }
  std::optional<json> taken;
  if (auto manager = meta->find("manager"); manager != meta->end()) {
    taken = std::move(*manager);
    meta->erase(manager);
  }
  if (meta->empty()) {
    document.erase(meta);
  }
  return taken;
}

void merge_manager_settings(json& document, const json& settings) {
  // An empty settings object adds nothing, so no empty meta.manager is created.
  if (!settings.is_object() || settings.empty()) {
    return;
  }
  if (!document.is_object() && !document.is_null()) {
    // Not a configuration document; there is nowhere to put the settings.
    return;
  }
  // On a null document, nlohmann's operator[] turns it into an object and creates `meta`.
  json& meta = document["meta"];
  // A `meta` that is not an object, such as a string, is replaced and its value is lost.
  if (!meta.is_object()) {
    meta = json::object();
  }
  // Replaces the whole manager member; keys already there are not merged.
  meta["manager"] = settings;
}

bool legacy_settings_due(const json& document) {
  if (!document.is_object()) {
    return false;
  }
  auto meta = document.find("meta");
  // Only the key's presence counts; a null manager is still due.
  return meta != document.end() && meta->is_object() && meta->contains("manager");
}

bool plugin_discovery_due(const json& document) {
  if (!document.is_object()) {
    return false;
  }
  auto plugins = document.find("plugins");
  if (plugins == document.end() || !plugins->is_object()) {
    return false;
  }
  auto allow = plugins->find("allow");
  // Example: {"allow":["a"]} is due; {"allow":[]} is not; a bundledDiscovery of any value, even
  // null, stops it.
  return allow != plugins->end() && allow->is_array() && !allow->empty() &&
         !plugins->contains("bundledDiscovery");
}

Result<json> load_config_with_manager_settings() {
  // Read first: a migration in read_openclaw_config moves meta.manager into manager-settings.json
  // before the settings read below sees that file.
  json document = TRY(read_openclaw_config());
  json settings = TRY(read_manager_settings());
  merge_manager_settings(document, settings);
  return document;
}

void normalize_openclaw_config(json& document) {
  if (!document.is_object()) {
    return;
  }
  // Both spellings are erased from every object entry of every provider's models array; other
  // shapes are skipped.
  if (auto models = document.find("models"); models != document.end() && models->is_object()) {
    if (auto providers = models->find("providers");
        providers != models->end() && providers->is_object()) {
      for (auto& provider : *providers) {
        if (!provider.is_object()) {
          continue;
        }
        auto entries = provider.find("models");
        if (entries == provider.end() || !entries->is_array()) {
          continue;
        }
        for (auto& entry : *entries) {
          if (entry.is_object()) {
            entry.erase("managerTags");
            entry.erase("manager_tags");
          }
        }
      }
    }
  }
  // A member that is present but null is "not an object": only a missing one is added.
  if (!document.contains("agents")) {
    document["agents"] = json::object();
  }
  json& agents = document["agents"];
  if (!agents.is_object()) {
    return;
  }
  if (!agents.contains("defaults")) {
    agents["defaults"] = json::object();
  }
  json& defaults = agents["defaults"];
  if (!defaults.is_object()) {
    return;
  }
  if (auto workspace = defaults.find("workspace");
      workspace != defaults.end() && workspace->is_string()) {
    *workspace = resolve_agent_workspace(workspace->get_ref<const std::string&>());
  }
  // Removes `models` from each object in agents.list; entries of other types stay as they are.
  if (auto list = agents.find("list"); list != agents.end() && list->is_array()) {
    for (auto& entry : *list) {
      if (entry.is_object()) {
        entry.erase("models");
      }
    }
  }
}

}  // namespace store
