/*
 * Reads the OpenClaw configuration manifests of the managed install and turns each setting into
 * one `openclaw config set` run. manifest_entries accepts three document shapes and passes each
 * item through add_entry's filter; config_set_args builds the argument list for one entry;
 * apply_config_manifests walks the general file, then the platform file. The first read, parse,
 * serialization or run failure ends the walk, and settings already run before it stay applied.
 */
#include "install/config_manifests.h"

#include <fmt/format.h>

#include "runner/runner.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"

namespace install {
namespace fs = std::filesystem;

namespace {

// An item failing any check is dropped silently, so one malformed item never stops the rest of the
// manifest; a `value` of null still counts, since only its presence is checked.
void add_entry(std::vector<ManifestEntry>& entries, const nlohmann::ordered_json& item) {
  if (!item.is_object()) {
    return;
  }
  const auto path = item.find("path");
  if (path == item.end() || !path->is_string()) {
    return;
  }
  const auto value = item.find("value");
  if (value == item.end()) {
    return;
  }
  entries.push_back({path->get<std::string>(), *value});
}

}  // namespace

std::vector<ManifestEntry> manifest_entries(const nlohmann::ordered_json& document) {
  std::vector<ManifestEntry> entries;
  if (document.is_object()) {
    const auto listed = document.find("entries");
    // An object whose `entries` is an array is read only as a list: its other members are ignored,
    // so {"entries": [...], "a": 1} never sets "a".
    if (listed != document.end() && listed->is_array()) {
      for (const auto& item : *listed) {
        add_entry(entries, item);
      }
      return entries;
    }
    // Otherwise every member is one entry keyed by its name, e.g. {"gateway.port": 8080} sets
    // gateway.port to 8080; an `entries` that is not an array becomes an entry with the path
    // "entries".
    for (const auto& [key, value] : document.items()) {
      entries.push_back({key, value});
    }
  } else if (document.is_array()) {
    for (const auto& item : document) {
      add_entry(entries, item);
    }
  }
  return entries;
}

Result<std::vector<std::string>> config_set_args(const ManifestEntry& entry) {
  // A string goes as its bare text; any other value goes as compact JSON with --strict-json, e.g.
  // 8080 gives "8080" and {"a": 1} gives {"a":1}.
  if (entry.value.is_string()) {
    return std::vector<std::string>{"config", "set", entry.path, entry.value.get<std::string>()};
  }
  std::string json;
  try {
    // dump can throw, for instance on a string holding invalid UTF-8; that becomes a failure
    // instead of an exception.
    json = entry.value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("序列化配置值失败: {}", e.what()));
  }
  return std::vector<std::string>{"config", "set", entry.path, std::move(json), "--strict-json"};
}

std::vector<std::string> manifest_file_names() {
  // The general file comes first, so a path set in both files ends with the platform file's value.
  return {"openclaw-config.json", fmt::format("openclaw-config.{}.json", store::platform_name())};
}

Status apply_config_manifests() {
  const fs::path folder = store::managed_openclaw_root() / "config-manifests";
  for (const std::string& name : manifest_file_names()) {
    const fs::path file = folder / name;
    // A missing file is skipped, not a failure; without a config-manifests folder nothing runs.
    if (!store::path_exists(file)) {
      continue;
    }
    auto text = store::read_file_bytes(file);
    if (!text) {
      return fail(fmt::format("读取配置清单失败: {}", text.error()));
    }
    auto document = store::parse_json_strict_ordered(*text);
    if (!document) {
      return fail(fmt::format("解析配置清单失败: {}", document.error()));
    }
    for (const ManifestEntry& entry : manifest_entries(*document)) {
      // A value that cannot be serialized ends the whole apply here, before any later entry runs.
      const auto args = TRY(config_set_args(entry));
      if (auto set = runner::run_openclaw(args); !set) {
        return fail(fmt::format("写入配置 {} 失败: {}", entry.path, set.error()));
      }
    }
  }
  return {};
}

}  // namespace install
