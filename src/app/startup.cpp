#include "app/startup.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "app/prevent_sleep.h"
#include "base/log.h"
#include "channels/weixin_helper.h"
#include "gateway/owner_record.h"
#include "gateway/start_stop.h"
#include "gateway/status.h"
#include "logs/operation_log.h"
#include "privileged/helper.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/stale_temp.h"

namespace app {

namespace {

void restore_file_locks() {
  // The protected files are only recorded here: no helper runs and no file changes.
  auto targets = store::load_config_with_manager_settings().and_then(
      [](const nlohmann::json& view) { return store::resolve_file_lock_targets(view); });
  if (targets) {
    store::replace_file_lock_state(*targets);
  } else {
    logs::get(logs::kMain)->warn("初始化统一文件锁失败: {}", targets.error());
  }
}

void restore_prevent_sleep() {
  auto log = logs::get(logs::kMain);
  auto view = store::load_config_with_manager_settings();
  if (!view) {
    log->warn("初始化防睡眠状态失败: {}", view.error());
    return;
  }
  // Only a JSON true counts as enabled.
  const nlohmann::json* node =
      store::find_json_member(*view, {"meta", "manager", "preventSleep", "enabled"});
  const bool enabled = node && node->is_boolean() && node->get<bool>();
  if (auto switched = set_prevent_sleep(enabled); !switched) {
    log->warn("初始化防睡眠状态失败: {}", switched.error());
  }
}

// Saves killed before their rename leave copies of state files (keys among them) behind.
void remove_stale_save_temps() {
  for (const auto& path : store::remove_stale_save_temps(store::openclaw_state_dir())) {
    logs::get(logs::kMain)->info("已删除中断保存留下的临时文件: {}", store::path_to_display(path));
  }
}

}  // namespace

void restore_saved_states() {
  // A step that throws (out of memory on a strange file, say) only loses its own state;
  // the window still opens.
  try {
    restore_file_locks();
  } catch (const std::exception& e) {
    logs::get(logs::kMain)->warn("初始化统一文件锁失败: {}", e.what());
  }
  try {
    restore_prevent_sleep();
  } catch (const std::exception& e) {
    logs::get(logs::kMain)->warn("初始化防睡眠状态失败: {}", e.what());
  }
  try {
    remove_stale_save_temps();
  } catch (const std::exception& e) {
    logs::get(logs::kMain)->warn("清理中断保存的临时文件失败: {}", e.what());
  }
}

void on_run_loop_exit() {
  // The WeChat QR helper is ours alone: it does not outlive the manager.
  channels::stop_weixin_qr_helper();
  if (auto switched = set_prevent_sleep(false); !switched) {
    logs::get(logs::kPreventSleep)->warn("关闭防睡眠状态失败: {}", switched.error());
  }
}

}  // namespace app
