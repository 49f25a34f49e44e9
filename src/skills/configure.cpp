#include "skills/configure.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "gateway/refresh.h"
#include "skills/cleanups.h"
#include "skills/stores.h"
#include "skills/uninstall.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/env_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace skills {
using nlohmann::json;

namespace {

std::optional<std::string> upper_case(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::nullopt;
  }
  std::unique_ptr<gchar, decltype(&g_free)> upper(
      g_utf8_strup(text.data(), static_cast<gssize>(text.size())), g_free);
  return std::string(upper.get());
}

/// Writes the credential-like string settings as env lines. A line the env-file writer
/// refuses (a name that is no shell identifier, a value a shell could break out of) is
/// skipped with a warning that names the skill and the key, never the value.
void write_credential_lines(const std::string& id, const json& config) {
  auto log = logs::get(logs::kConfig);
  const std::string path = store::openclaw_env_file_path();
  for (const auto& [key, value] : config.items()) {
    if (!value.is_string() || !is_credential_key(key)) {
      continue;
    }
    const auto name = skill_env_name(id, key);
    if (!name) {
      log->warn("[技能库] 技能 {} 的设置 {} 未写入环境变量: 名称不是有效的 UTF-8", id, key);
      continue;
    }
    if (auto written = store::set_env_file_value(path, *name, value.get_ref<const std::string&>());
        !written) {
      log->warn("[技能库] 技能 {} 的设置 {} 未写入环境变量: {}", id, key, written.error());
    }
  }
}

/// A local skill's switch and settings go to the manager's state. OpenClaw finds the skill's
/// copy in its skills folder by itself and switches it only under the skill's own name in
/// skills.entries: the switch is written there too, or it would never reach OpenClaw. The
/// settings stay with the manager.
Status save_local_skill_config(const std::string& id, const LocalSkillRegistryEntry& entry,
                               bool enabled, const json& config) {
  store::ConfigWriteLock lock;
  LocalSkillState state = read_local_skill_state();
  state[id] = LocalSkillStateEntry{enabled, config};
  TRY(write_local_skill_state(state));
  json document = TRY(store::read_openclaw_config());
  if (!document.is_object()) {
    return fail(std::string(kConfigNotObject));
  }
  ensure_skill_entries(document);
  json& switched = document["skills"]["entries"][local_skill_key(id, entry)];
  if (!switched.is_object()) {
    switched = json::object();
  }
  switched["enabled"] = enabled;
  return store::write_openclaw_config(document);
}

}  // namespace

std::optional<std::string> skill_env_name(std::string_view id, std::string_view key) {
  auto upper_id = upper_case(id);
  auto upper_key = upper_case(key);
  if (!upper_id || !upper_key) {
    return std::nullopt;
  }
  std::replace(upper_id->begin(), upper_id->end(), '-', '_');
  return fmt::format("OPENCLAW_SKILL_{}_{}", *upper_id, *upper_key);
}

bool is_credential_key(std::string_view key) {
  return key.ends_with("Key") || key.ends_with("Token") || key.ends_with("token") ||
         key.ends_with("Secret");
}

void apply_skill_config(json& document, const std::string& id, bool enabled, const json& config,
                        const std::optional<std::string>& install_mode,
                        const std::optional<std::string>& package_name) {
  const bool has_package = package_name && !store::trim_white_space(*package_name).empty();
  const json record = {{"enabled", enabled}, {"config", config}};
  // OpenClaw switches its bundled skills only through skills.entries, and a plugin may share a
  // bundled skill's id (slack): the plugin sections are not such a skill's.
  const bool bundled = !has_package && install_mode == "bundled";
  if (bundled || !(has_package || install_mode == "npm" || config_names_plugin(document, id))) {
    ensure_skill_entries(document);
    document["skills"]["entries"][id] = record;
    if (!bundled) {
      remove_plugin_from_config(document, id);
    }
    return;
  }
  json& plugins = ensure_plugin_sections(document);
  plugins["entries"][id] = record;
  set_plugin_allowed(plugins, id, enabled);
}

Result<std::string> save_skill_config(const std::string& id, bool enabled, const json& config,
                                      const std::optional<std::string>& install_mode,
                                      const std::optional<std::string>& package_name) {
  auto log = logs::get(logs::kConfig);
  log->info("[技能库] 保存技能配置: {} (enabled: {})", id, enabled);
  const LocalSkillRegistry registry = read_local_skill_registry();
  if (auto local = registry.find(id); local != registry.end()) {
    TRY(save_local_skill_config(id, local->second, enabled, config));
    log->info("[技能库] ✓ 本地技能 {} 配置已保存", id);
    return fmt::format("技能 {} 配置已保存", id);
  }

  (void)set_skill_hidden(id, false);
  gateway::GatewayLogMark before_write;
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    if (!document.is_object()) {
      return fail(std::string(kConfigNotObject));
    }
    apply_skill_config(document, id, enabled, config, install_mode, package_name);
    write_credential_lines(id, config);
    before_write = gateway::mark_gateway_logs();
    TRY(store::write_openclaw_config(document));
  }
  TRY(gateway::refresh_gateway_after_config_save("技能配置", before_write));
  log->info("[技能库] ✓ 技能 {} 配置已保存", id);
  return fmt::format("技能 {} 配置已保存", id);
}

}  // namespace skills
