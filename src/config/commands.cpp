/*
 * Command bodies behind the configuration rows of the dispatch table. Each body reads its
 * arguments by position from dispatch::Args, calls into the store or privileged layer, logs under
 * the config channel and wraps the outcome as JsonText. command_rows binds each command name to
 * its argument names, types and body. The position of an argument in a row is the index its body
 * reads, so reordering a row's arguments changes which value each body sees.
 */
#include "config/commands.h"

#include <vector>

#include "base/log.h"
#include "privileged/file_lock_status.h"
#include "store/config_document.h"
#include "store/env_file.h"
#include "store/paths.h"

namespace config {

Result<JsonText> cmd_get_config(const dispatch::Args&) {
  auto log = logs::get(logs::kConfig);
  log->info("[获取配置] 读取 openclaw.json 配置...");
  auto view = store::load_config_with_manager_settings();
  if (!view) {
    log->error("[获取配置] ✗ 配置读取失败: {}", view.error());
    return fail(view.error());
  }
  // The loaded view is normalised in place before it is serialised; a load failure is returned
  // with the store's own text.
  store::normalize_openclaw_config(*view);
  log->info("[获取配置] ✓ 配置读取成功");
  return JsonText(*view);
}

Result<JsonText> cmd_get_env_value(const dispatch::Args& args) {
  auto log = logs::get(logs::kConfig);
  const std::string& key = args.text(0);
  log->info("[获取环境变量] 读取环境变量: {}", key);
  auto value = store::get_env_file_value(store::openclaw_env_file_path(), key);
  if (!value) {
    log->debug("[获取环境变量] {} 不存在", key);
    // A missing key is not an error: the answer is an empty JsonText, which callers receive as
    // null.
    return JsonText();
  }
  // The value itself never reaches the log; only a masked placeholder is written beside the key.
  log->debug("[获取环境变量] {}={} (已脱敏)", key, "***");
  return JsonText::string(*value);
}

Result<JsonText> cmd_save_env_value(const dispatch::Args& args) {
  auto log = logs::get(logs::kConfig);
  const std::string& key = args.text(0);
  log->info("[保存环境变量] 保存环境变量: {}", key);
  const std::string path = store::openclaw_env_file_path();
  log->debug("[保存环境变量] 环境文件路径: {}", store::path_to_display(path));
  // The dialog gets the prefixed text, while the log keeps the store's bare error.
  if (auto saved = store::set_env_file_value(path, key, args.text(1)); !saved) {
    log->error("[保存环境变量] ✗ 保存失败: {}", saved.error());
    return fail("保存环境变量失败: " + saved.error());
  }
  log->info("[保存环境变量] ✓ 环境变量 {} 保存成功", key);
  return JsonText::string("环境变量已保存");
}

Result<JsonText> cmd_get_managed_file_lock_status(const dispatch::Args&) {
  return JsonText(TRY(privileged::get_managed_file_lock_status()));
}

Result<JsonText> cmd_resolve_dialog_default_path(const dispatch::Args& args) {
  // args.flag(1) is the directory argument; when nothing resolves, the answer is null rather than
  // a failure.
  if (auto resolved = store::resolve_dialog_default_path(args.text(0), args.flag(1))) {
    return JsonText::string(*resolved);
  }
  return JsonText();
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Built once on first use and kept for the program's lifetime, so the returned span stays valid
  // after the call.
  static const std::vector<dispatch::Command> rows = {
      {"get_config", {}, cmd_get_config},
      {"get_env_value", {{"key", ArgType::Text}}, cmd_get_env_value},
      {"get_managed_file_lock_status", {}, cmd_get_managed_file_lock_status},
      {"resolve_dialog_default_path",
       {{"rawPath", ArgType::Text}, {"directory", ArgType::Bool}},
       cmd_resolve_dialog_default_path},
      {"save_env_value", {{"key", ArgType::Text}, {"value", ArgType::Text}}, cmd_save_env_value},
  };
  return rows;
}

}  // namespace config
