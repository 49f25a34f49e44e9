#include "app/save_config.h"

#include "app/prevent_sleep.h"
#include "base/log.h"
#include "config/peer_line.h"
#include "config/save_pipeline.h"
#include "gateway/refresh.h"
#include "media_scripts/builtin_scripts.h"
#include "store/config_document.h"
#include "store/config_lock.h"

namespace app {
namespace {

using nlohmann::json;

const json::json_pointer kPreventSleepPointer("/meta/manager/preventSleep/enabled");

std::optional<bool> prevent_sleep_at(const json& view) {
  if (view.is_object() && view.contains(kPreventSleepPointer)) {
    if (const json& value = view.at(kPreventSleepPointer); value.is_boolean()) {
      return value.get<bool>();
    }
  }
  return std::nullopt;
}

/// Everything up to the release of CONFIG_WRITE_LOCK; true when openclaw.json changed.
/// `before_write` is the gateway logs' mark taken just before the files are written.
Result<bool> save_under_lock(const json& config, gateway::GatewayLogMark& before_write) {
  // Refused before prevent-sleep is switched or any script is deployed; the pipeline asks again.
  json document = config;
  store::take_manager_settings(document);
  store::normalize_openclaw_config(document);
  TRY(config::check_config_fits_installed_openclaw(document));
  store::ConfigWriteLock lock;
  const json stored = TRY(store::load_config_with_manager_settings());
  const bool old_value = prevent_sleep_at(stored).value_or(false);
  const bool new_value = prevent_sleep_at(config).value_or(old_value);
  TRY(set_prevent_sleep(new_value));
  Result<bool> saved = false;
  if (auto deployed = media_scripts::deploy_builtin_media_scripts(); !deployed) {
    saved = fail(std::move(deployed).error());
  } else {
    // The pipeline deploys the scripts again and completes the media entries from that run.
    before_write = gateway::mark_gateway_logs();
    saved = config::save_openclaw_config_if_changed(config);
  }
  if (!saved) {
    // The switch is undone only for a save that did not happen; its own outcome is moot.
    (void)set_prevent_sleep(old_value);
  }
  return saved;
}

}  // namespace

Result<std::string> save_config(const json& config) {
  auto log = logs::get(logs::kConfig);
  log->info("[保存配置] 保存 openclaw.json 配置...");
  gateway::GatewayLogMark before_write;
  const Result<bool> saved = config.is_object() ? save_under_lock(config, before_write) : fail("配置格式无效");
  if (!saved) {
    log->error("[保存配置] ✗ 配置保存失败: {}", saved.error());
    return fail(saved.error());
  }
  // A gateway has nothing to read again when its file did not change.
  if (*saved) {
    TRY(gateway::refresh_gateway_after_config_save("通用配置", before_write));
  }
  log->info("[保存配置] ✓ 配置保存成功");
  return std::string("配置已保存");
}

Result<JsonText> cmd_save_config(const dispatch::Args& args) {
  return JsonText::string(TRY(save_config(args.json(0))));
}

}  // namespace app
