#pragma once
// The built-in media scripts: written into the state directory's model-script folder and
// offered as twelve presets, one per provider and ability.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace media_scripts {

struct BuiltinMediaPreset {
  std::string id;          // the script's file name without ".mjs"
  std::string label;       // shown to the user
  std::string provider;    // "zhipu", "mimo", "qwen" or "doubao"
  std::string capability;  // "image", "video" or "audio"
  std::string command;     // absolute path of the script
};

/// {id, label, provider, capability, command} in this order.
nlohmann::ordered_json preset_to_json(const BuiltinMediaPreset& preset);

/// The model-script folder of the state directory, made absolute.
std::filesystem::path builtin_script_dir();

/// Creates the parent folders, replaces the file atomically (a reader sees the old or the new
/// text whole) unless it already holds `text`, and sets mode 0755. Fails with "创建内置脚本目录失败: {}", "写入内置脚本失败: {}"
/// or "设置内置脚本权限失败: {}".
Status write_builtin_script(const std::filesystem::path& path, std::string_view text);

/// Writes the eighteen scripts in order and gives the twelve presets in catalogue order.
/// The first failure ends it; scripts written before it stay.
Result<std::vector<BuiltinMediaPreset>> deploy_builtin_media_scripts();

}  // namespace media_scripts
