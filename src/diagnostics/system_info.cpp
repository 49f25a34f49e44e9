/*
 * Gathers the platform name, build architecture, OS version, the OpenClaw and Node installation
 * state, and the OpenClaw state directory into one SystemInfo record. It serialises that record to
 * JSON with its keys in a fixed order.
 */
#include "diagnostics/system_info.h"

#include "base/json_text.h"
#include "base/log.h"
#include "install/environment.h"
#include "platform/system_version.h"
#include "store/paths.h"

namespace diagnostics {

SystemInfo get_system_info() {
  auto log = logs::get(logs::kDiagnostics);
  log->info("[系统信息] 获取系统信息...");
  SystemInfo info;
  info.os = std::string(store::platform_name());
  info.arch = std::string(platform::build_arch());
  log->info("[系统信息] OS: {}, Arch: {}", info.os, info.arch);
  // An unreadable OS version becomes the literal "unknown" rather than an empty field.
  info.os_version = platform::os_version().value_or("unknown");
  // The installed flag and both versions come from one detection run, so they describe the same
  // moment.
  const install::EnvironmentStatus env = install::detect_environment();
  info.openclaw_installed = env.openclaw_installed;
  info.openclaw_version = env.openclaw_version;
  info.node_version = env.node_version;
  info.config_dir = store::openclaw_state_dir();
  return info;
}

nlohmann::ordered_json to_json(const SystemInfo& info) {
  nlohmann::ordered_json j;
  j["os"] = info.os;
  j["os_version"] = info.os_version;
  j["arch"] = info.arch;
  j["openclaw_installed"] = info.openclaw_installed;
  j["openclaw_version"] = text_or_null(info.openclaw_version);
  j["node_version"] = text_or_null(info.node_version);
  j["config_dir"] = info.config_dir;
  return j;
}

}  // namespace diagnostics
