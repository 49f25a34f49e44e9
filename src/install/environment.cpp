/*
 * Builds one EnvironmentStatus from the managed Node.js probes, the OpenClaw version probe (with a
 * binary search as fallback) and the state-directory check, then turns it into ordered JSON for
 * the page; nothing is written on disk.
 */
#include "install/environment.h"

#include "base/json_text.h"
#include "install/version_probes.h"
#include "runner/locate.h"
#include "store/paths.h"

namespace install {

EnvironmentStatus detect_environment() {
  EnvironmentStatus status;
  status.os = std::string(store::platform_name());
  status.node_version = managed_node_version();
  status.node_installed = managed_node_present();
  status.node_version_ok = node_version_supported(status.node_version);
  status.openclaw_version = openclaw_cli_version();
  // The full search may start a login shell; it runs only when the probe failed.
  status.openclaw_installed =
      status.openclaw_version.has_value() || runner::find_openclaw_binary().has_value();
  status.config_dir_exists = store::path_exists(store::openclaw_state_dir());
  // config_dir_exists plays no part here: a machine without the state directory can still be
  // ready.
  status.ready = status.openclaw_installed && status.node_installed && status.node_version_ok;
  return status;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order the page
// receives; moving a line changes the output text.
nlohmann::ordered_json to_json(const EnvironmentStatus& status) {
  nlohmann::ordered_json j;
  j["node_installed"] = status.node_installed;
  j["node_version"] = text_or_null(status.node_version);
  j["node_version_ok"] = status.node_version_ok;
  j["openclaw_installed"] = status.openclaw_installed;
  j["openclaw_version"] = text_or_null(status.openclaw_version);
  j["config_dir_exists"] = status.config_dir_exists;
  j["ready"] = status.ready;
  j["os"] = status.os;
  return j;
}

}  // namespace install
