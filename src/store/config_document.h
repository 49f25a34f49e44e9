#pragma once
// openclaw.json (the configuration document) and manager-settings.json (the manager
// settings), and the configuration view that joins them under meta.manager.

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace store {

/// Reads openclaw.json (a missing file is the empty object) and runs the one-off migrations
/// on read. A read that finds a migration due takes CONFIG_WRITE_LOCK (unless this thread
/// holds it), reads again and migrates under it.
/// Failures: "读取配置文件失败: {}", "解析配置文件失败: {}", or a failed migration write.
Result<nlohmann::json> read_openclaw_config();

/// Writes the whole document (two-space indent, no final newline), creating folders; a new
/// file is private. A non-empty plugins.allow without bundledDiscovery is written with
/// bundledDiscovery "compat" beside it. Failures: "序列化配置失败: {}", "写入配置文件失败: {}".
Status write_openclaw_config(const nlohmann::json& document);

/// write_openclaw_config that leaves a file already holding that text untouched (a gateway
/// watching it sees no change); true when it was written.
Result<bool> write_openclaw_config_if_changed(const nlohmann::json& document);

/// manager-settings.json in the state directory.
std::filesystem::path manager_settings_path();

/// The settings object; a missing file or a value other than an object reads as {}.
Result<nlohmann::json> read_manager_settings();

/// Writes the settings whole (an object; anything else writes {}), with a final newline; a file
/// already holding that text is left untouched.
Status write_manager_settings(const nlohmann::json& settings);

/// Removes meta.manager from the document and gives what stood there; drops a `meta`
/// left empty. None when the document has no object `meta` holding `manager`.
std::optional<nlohmann::json> take_manager_settings(nlohmann::json& document);

/// Puts a non-empty settings object at meta.manager. A document that is neither an
/// object nor null is left as it is.
void merge_manager_settings(nlohmann::json& document, const nlohmann::json& settings);

/// True when the document carries the legacy meta.manager.
bool legacy_settings_due(const nlohmann::json& document);

/// True when a non-empty plugins.allow lacks plugins.bundledDiscovery.
bool plugin_discovery_due(const nlohmann::json& document);

/// The document with the settings merged under meta.manager.
Result<nlohmann::json> load_config_with_manager_settings();

/// Drops interface-only members and puts the agent defaults' workspace in absolute form.
void normalize_openclaw_config(nlohmann::json& document);

}  // namespace store
