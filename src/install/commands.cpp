/*
 * Binds the installation area's command names to bodies that each call one installer routine and
 * wrap the record it returns as JSON text. Most bodies ignore their arguments and return the
 * routine's record even when that record reports a failure inside it; only uninstall_openclaw and
 * open_install_terminal read arguments, and only they can fail, through TRY. The two environment
 * checks write each detected value to the installer or process log before answering. command_rows
 * builds its table once, on the first call, and returns a span over it.
 */
#include "install/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "base/events.h"
#include "base/log.h"
#include "install/client_download.h"
#include "install/client_update.h"
#include "install/download.h"
#include "install/environment.h"
#include "install/install_commands.h"
#include "install/install_wizards.h"
#include "install/openclaw_deploy.h"
#include "install/state_init.h"
#include "install/uninstall.h"
#include "install/update_check.h"
#include "store/paths.h"

namespace install {
namespace {

// Gives an absent version a printable "None", so each log line always has a value to show; the
// returned view points into `text` and lives only as long as that optional.
std::string_view or_none(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view("None");
}

}  // namespace

Result<JsonText> cmd_check_environment(const dispatch::Args&) {
  auto log = logs::get(logs::kInstaller);
  log->info("[环境检查] 开始检查系统环境...");
  const EnvironmentStatus status = detect_environment();
  log->info("[环境检查] 操作系统: {}", status.os);
  log->info("[环境检查] Node.js: installed={}, version={}, version_ok={}", status.node_installed,
            or_none(status.node_version), status.node_version_ok);
  log->info("[环境检查] OpenClaw: installed={}, version={}", status.openclaw_installed,
            or_none(status.openclaw_version));
  log->info("[环境检查] 配置目录: {}, exists={}", store::openclaw_state_dir(),
            status.config_dir_exists);
  log->info("[环境检查] 环境就绪状态: ready={}", status.ready);
  return JsonText(to_json(status));
}

Result<JsonText> cmd_check_openclaw_installed(const dispatch::Args&) {
  auto log = logs::get(logs::kProcess);
  log->info("[进程检查] 检查 OpenClaw 是否已安装...");
  // Runs the full environment detection and keeps only the OpenClaw flag, so this check costs as
  // much as check_environment.
  const bool installed = detect_environment().openclaw_installed;
  log->info("[进程检查] OpenClaw 安装状态: {}", installed ? "已安装" : "未安装");
  return JsonText(nlohmann::json(installed));
}

Result<JsonText> cmd_init_openclaw_config(const dispatch::Args&) {
  // No live installer stream: the messages reach the console and manager.log only.
  return JsonText(to_json(init_openclaw_state()));
}

Result<JsonText> cmd_install_nodejs(const dispatch::Args&) {
  // events::emit is handed to run_installer_body as the sink it reports through while the body
  // runs; the outcome comes back only inside the returned record.
  return JsonText(to_json(run_installer_body(install_nodejs_body, events::emit)));
}

Result<JsonText> cmd_check_openclaw_update(const dispatch::Args&) {
  // The check goes against whatever base resolve_cdn_base_url picks: a settings override first,
  // then VEXLAN_DOWNLOAD_BASE, then the built-in address.
  return JsonText(to_json(check_openclaw_update(resolve_cdn_base_url())));
}

Result<JsonText> cmd_uninstall_openclaw(const dispatch::Args& args) {
  // A missing options argument reaches uninstall_options_from_json as absent; a failed removal
  // leaves through TRY as the command's failure rather than inside a record.
  auto result = TRY(uninstall_openclaw(uninstall_options_from_json(args.opt_json(0))));
  return JsonText(to_json(result));
}

Result<JsonText> cmd_install_openclaw(const dispatch::Args&) {
  return JsonText(to_json(run_installer_body(install_openclaw_silently, events::emit)));
}

Result<JsonText> cmd_update_openclaw(const dispatch::Args&) {
  return JsonText(to_json(run_installer_body(update_openclaw_body, events::emit)));
}

Result<JsonText> cmd_check_client_update(const dispatch::Args&) {
  return JsonText(to_json(query_client_releases()));
}

Result<JsonText> cmd_download_client_update(const dispatch::Args&) {
  return JsonText(to_json(download_client_update()));
}

Result<JsonText> cmd_open_install_terminal(const dispatch::Args& args) {
  // The installType text goes through unchanged, and the routine's text is answered as a JSON
  // string.
  return JsonText::string(TRY(open_install_terminal(args.text(0))));
}

std::span<const dispatch::Command> command_rows() {
  // Each row gives the command name, its arguments (name, type and, for the uninstall options, a
  // check) and the body; being function-local static, the vector is built on the first call only.
  static const std::vector<dispatch::Command> rows = {
      {"check_environment", {}, cmd_check_environment},
      {"check_openclaw_installed", {}, cmd_check_openclaw_installed},
      {"check_openclaw_update", {}, cmd_check_openclaw_update},
      {"init_openclaw_config", {}, cmd_init_openclaw_config},
      {"install_nodejs", {}, cmd_install_nodejs},
      {"uninstall_openclaw",
       {{"options", dispatch::ArgType::OptRecord, check_uninstall_options}},
       cmd_uninstall_openclaw},
      {"install_openclaw", {}, cmd_install_openclaw},
      {"update_openclaw", {}, cmd_update_openclaw},
      {"check_client_update", {}, cmd_check_client_update},
      {"download_client_update", {}, cmd_download_client_update},
      {"open_install_terminal", {{"installType", dispatch::ArgType::Text}}, cmd_open_install_terminal},
  };
  // The span stays valid for the rest of the program because it views the static vector.
  return rows;
}

}  // namespace install
