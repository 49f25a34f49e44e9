/*
 * Edits the memory settings in openclaw.json. The *_in functions change a given document through
 * edit_document, which works on a copy so that a failure leaves the document as it was. The
 * command functions use save_edited, which holds the config write lock across the read, the edit
 * and the save. set_memory_search_enabled also marks the gateway logs before the write and
 * refreshes the gateway after it.
 */
#include "memory/settings.h"

#include "config/save_pipeline.h"
#include "gateway/refresh.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"

namespace memory {
namespace {

using nlohmann::json;

/// agents.defaults.memorySearch, made an object on the way.
Result<json*> memory_search_section(json& document) {
  // The root must be an object; the third argument of each object_member call is the key path used
  // in its failure text.
  if (!document.is_object()) {
    return fail("openclaw.json 配置格式无效");
  }
  json* agents = TRY(store::object_member(document, "agents", "agents"));
  json* defaults = TRY(store::object_member(*agents, "defaults", "agents.defaults"));
  return store::object_member(*defaults, "memorySearch", "agents.defaults.memorySearch");
}

/// Runs `edit` on a copy, so that a failure half-way changes nothing.
template <class Edit>
Status edit_document(json& document, Edit edit) {
  // A full copy of the document, so the cost grows with its size.
  json copy = document;
  TRY(edit(copy));
  document = std::move(copy);
  return {};
}

/// Reads, edits and saves under CONFIG_WRITE_LOCK.
template <class Edit>
Status save_edited(Edit edit) {
  // The lock lives until return, covering both read and save, so the edit always starts from the
  // saved file.
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  TRY(edit(document));
  return config::save_openclaw_config(document);
}

}  // namespace

Status set_memory_search_in(json& document, bool enabled) {
  return edit_document(document, [enabled](json& doc) -> Status {
    json* section = TRY(memory_search_section(doc));
    (*section)["enabled"] = enabled;
    return {};
  });
}

Status repair_memory_plugin_in(json& document) {
  return edit_document(document, [](json& doc) -> Status {
    json* search = TRY(memory_search_section(doc));
    json* plugins = TRY(store::object_member(doc, "plugins", "plugins"));
    json* slots = TRY(store::object_member(*plugins, "slots", "plugins.slots"));
    // OpenClaw loads every plugin when the allow list is missing or empty, memory-core
    // included: such a list stays as it is, so that the repair takes no plugin away.
    if (plugins->contains("allow")) {
      json& allow = (*plugins)["allow"];
      if (!allow.is_array()) {
        return fail("plugins.allow 配置格式无效");
      }
      if (!allow.empty()) {
        json kept = json::array();
        bool has_core = false;
        for (const json& entry : allow) {
          // is_string is tested first because get_ref on a non-string throws; non-texts and the
          // old id "memory" are dropped.
          if (!entry.is_string() || entry.get_ref<const std::string&>() == "memory") {
            continue;
          }
          has_core = has_core || entry.get_ref<const std::string&>() == "memory-core";
          kept.push_back(entry);
        }
        // Example: ["a","memory",3] becomes ["a","memory-core"], and ["memory-core","memory"]
        // becomes ["memory-core"].
        if (!has_core) {
          kept.push_back("memory-core");
        }
        allow = std::move(kept);
      }
    }
    (*slots)["memory"] = "memory-core";
    (*search)["enabled"] = true;
    return {};
  });
}

Result<std::string> set_memory_search_enabled(bool enabled) {
  // Taken before saving and passed to the refresh, so it holds a point in the logs from before the
  // change.
  const gateway::GatewayLogMark before_write = gateway::mark_gateway_logs();
  TRY(save_edited([enabled](json& document) { return set_memory_search_in(document, enabled); }));
  TRY(gateway::refresh_gateway_after_config_save("Memory Search 开关", before_write));
  return std::string(enabled ? "Memory Search 已开启" : "Memory Search 已关闭");
}

Result<std::string> repair_memory_plugin_config() {
  // Unlike the switch, no gateway refresh follows this save.
  TRY(save_edited(repair_memory_plugin_in));
  return std::string(
      "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 "
      "`agents.defaults.memorySearch.enabled`。");
}

}  // namespace memory
