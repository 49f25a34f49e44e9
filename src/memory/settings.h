#pragma once
// The memory settings of openclaw.json: the memory-search switch and the repair of the memory
// plugin's allow entry and slot.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace memory {

/// Sets agents.defaults.memorySearch.enabled in the document, creating the objects on the way.
/// Failure "{key} 配置格式无效" when the root or one of them is something else; the document is
/// then unchanged.
Status set_memory_search_in(nlohmann::json& document, bool enabled);

/// The repair on the document: memory-core allowed (the old id "memory" and non-texts dropped
/// from a non-empty allow list; a missing or empty list, which allows every plugin, stays),
/// the memory slot given to memory-core, memory search on. Failures "{key} 配置格式无效" and
/// "plugins.allow 配置格式无效" leave the document unchanged.
Status repair_memory_plugin_in(nlohmann::json& document);

/// The set_memory_search_enabled command: saved, then the running gateway refreshed.
Result<std::string> set_memory_search_enabled(bool enabled);

/// The repair_memory_plugin_config command: saved; the gateway is not restarted.
Result<std::string> repair_memory_plugin_config();

}  // namespace memory
