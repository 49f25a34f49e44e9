#pragma once
// Whether the download server offers another OpenClaw than the one installed: its
// manifest.json names a version, compared with `openclaw --version` by the version rule.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace install {

struct OpenClawUpdateCheck {
  bool update_available = false;
  std::optional<std::string> action_kind;  // "upgrade", "rollback", "reinstall"
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> error;  // why nothing could be compared, or the reinstall hint
};

/// {update_available, action_kind, current_version, latest_version, error} in that order.
nlohmann::ordered_json to_json(const OpenClawUpdateCheck& check);

/// "{base without its trailing slashes}/manifest.json".
std::string manifest_url(std::string_view base);

/// The manifest's OpenClaw version, trimmed: the top-level "version", else meta's
/// "lastTouchedVersion", else the first "packages" element's "version"; only texts that are
/// not blank count. Nothing for a manifest that is not an object.
std::optional<std::string> manifest_version(const nlohmann::json& manifest);

/// Probes the installed OpenClaw and, when there is one, reads the manifest under `base`.
/// Never fails: problems end in `error`.
OpenClawUpdateCheck check_openclaw_update(std::string_view base);

/// Test seam: the manifest request's connect and whole-request limits (20 s and 60 s).
void set_manifest_limits_for_tests(std::optional<std::chrono::milliseconds> connect,
                                   std::optional<std::chrono::milliseconds> total);

}  // namespace install
