#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/prevent_sleep.h"
#include "base/log.h"
#include "store/config_document.h"

namespace app {

int run_file_lock_helper_mode(const std::string& /*request_path*/) {
  std::fputs("the privileged file-lock helper is not available in this build\n", stderr);
  return 1;
}

void run_autostart_service_mode() {
  std::fputs("the headless login start is not available in this build\n", stderr);
  std::exit(1);
}

namespace {

void restore_prevent_sleep() {
  auto log = logs::get(logs::kMain);
  // The protected-file list is restored once the unified file lock exists; prevent-sleep now.
  auto view = store::load_config_with_manager_settings();
  if (!view) {
    log->warn("初始化防睡眠状态失败: {}", view.error());
    return;
  }
  // Only a JSON true counts as enabled.
  const nlohmann::json* node = &*view;
  for (const char* key : {"meta", "manager", "preventSleep", "enabled"}) {
    node = node->is_object() && node->contains(key) ? &(*node)[key] : nullptr;
    if (!node) break;
  }
  const bool enabled = node && node->is_boolean() && node->get<bool>();
  if (auto switched = set_prevent_sleep(enabled); !switched) {
    log->warn("初始化防睡眠状态失败: {}", switched.error());
  }
}

}  // namespace

void restore_saved_states() {
  // A step that throws (out of memory on a strange file, say) only loses its own state;
  // the window still opens.
  try {
    restore_prevent_sleep();
  } catch (const std::exception& e) {
    logs::get(logs::kMain)->warn("初始化防睡眠状态失败: {}", e.what());
  }
}

void on_run_loop_exit() {
  if (auto switched = set_prevent_sleep(false); !switched) {
    logs::get(logs::kPreventSleep)->warn("关闭防睡眠状态失败: {}", switched.error());
  }
}

}  // namespace app
