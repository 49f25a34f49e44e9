#pragma once
// The configuration manifests an OpenClaw package may ship in config-manifests/: settings the
// package wants, applied through `openclaw config set` after a deployment.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace install {

/// One setting of a manifest: an OpenClaw configuration path in dot form and its value.
struct ManifestEntry {
  std::string path;
  nlohmann::ordered_json value;
};

/// The entries of a manifest document, in document order: the items of an object's `entries`
/// array, else one entry per member of an object, else the items of an array. Items that are
/// no object with a string `path` and a `value` are skipped; any other document has none.
std::vector<ManifestEntry> manifest_entries(const nlohmann::ordered_json& document);

/// The arguments of `openclaw` that set the entry: a string value as it is, any other value as
/// compact JSON followed by "--strict-json". Fails with "序列化配置值失败: {}".
Result<std::vector<std::string>> config_set_args(const ManifestEntry& entry);

/// The manifest files of the managed install, in the order they are applied: the general one,
/// then the one of this platform.
std::vector<std::string> manifest_file_names();

/// Applies "openclaw-config.json", then "openclaw-config.{platform}.json" of the managed
/// install's config-manifests folder, where present, entry by entry. The first failure ends it:
/// "读取配置清单失败: {}", "解析配置清单失败: {}" or "写入配置 {} 失败: {}".
Status apply_config_manifests();

}  // namespace install
