#include "config/save_pipeline.h"

#include "config/peer_line.h"
#include "media_scripts/builtin_scripts.h"
#include "media_scripts/media_entries.h"
#include "privileged/request.h"
#include "store/config_document.h"

namespace config {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::set<std::string> keys_of(const std::vector<store::FileLockTarget>& targets) {
  std::set<std::string> keys;
  for (const auto& target : targets) {
    keys.insert(target.key);
  }
  return keys;
}

/// The paths of `targets`, in their order, whose keys are not among `others`' keys.
std::vector<fs::path> paths_leaving(const std::vector<store::FileLockTarget>& targets,
                                    const std::vector<store::FileLockTarget>& others) {
  const std::set<std::string> keys = keys_of(others);
  std::vector<fs::path> paths;
  TargetIterator next = targets.begin();
  while (auto target = next_target_not_in_set(next, targets.end(), keys)) {
    paths.push_back(std::move(target->path));
  }
  return paths;
}

/// OpenClaw refuses an `installer` object in its file: it moves into the manager settings, whose
/// own members win (they are read first when the download base is resolved).
void move_installer_settings(json& document, json& settings) {
  if (!document.is_object()) {
    return;
  }
  const auto installer = document.find("installer");
  if (installer == document.end() || !installer->is_object()) {
    return;
  }
  json& kept = settings["installer"];
  if (!kept.is_object()) {
    kept = json::object();
  }
  for (const auto& [key, value] : installer->items()) {
    if (!kept.contains(key)) {
      kept[key] = value;
    }
  }
  document.erase(installer);
}

Result<bool> save_view(const json& view, bool keep_unchanged) {
  if (!view.is_object()) {
    // Written as it is, anything else would replace the user's whole configuration.
    return fail("配置格式无效: 配置必须是 JSON 对象");
  }
  json document = view;
  const std::optional<json> incoming = store::take_manager_settings(document);
  store::normalize_openclaw_config(document);
  // Before anything is written: a file the installed OpenClaw refuses would stop its gateway.
  TRY(check_config_fits_installed_openclaw(document));

  // An unreadable stored view only means there is nothing to unlock.
  std::optional<json> old_view;
  if (auto loaded = store::load_config_with_manager_settings()) {
    old_view = std::move(*loaded);
  }

  const auto presets = TRY(media_scripts::deploy_builtin_media_scripts());
  media_scripts::complete_media_entries(document, presets);

  json settings;
  if (incoming) {
    settings = incoming->is_object() ? *incoming : json::object();
  } else {
    settings = TRY(store::read_manager_settings());
  }
  move_installer_settings(document, settings);
  json new_view = document;
  store::merge_manager_settings(new_view, settings);

  std::vector<store::FileLockTarget> old_targets;
  if (old_view) {
    old_targets = TRY(store::resolve_file_lock_targets(*old_view));
  }
  const auto new_targets = TRY(store::resolve_file_lock_targets(new_view));

  // Each request shows at most one administrator prompt; none when the set did not change.
  TRY(privileged::request_privileged_file_lock(privileged::FileLockOperation::unlock,
                                               paths_leaving(old_targets, new_targets)));
  TRY(privileged::request_privileged_file_lock(privileged::FileLockOperation::lock,
                                               paths_leaving(new_targets, old_targets)));
  store::replace_file_lock_state(new_targets);

  bool written = true;
  if (keep_unchanged) {
    written = TRY(store::write_openclaw_config_if_changed(document));
  } else {
    TRY(store::write_openclaw_config(document));
  }
  TRY(store::write_manager_settings(settings));
  return written;
}

}  // namespace

std::optional<store::FileLockTarget> next_target_not_in_set(TargetIterator& next,
                                                            TargetIterator end,
                                                            const std::set<std::string>& keys) {
  for (; next != end; ++next) {
    if (!keys.contains(next->key)) {
      return *next++;
    }
  }
  return std::nullopt;
}

Status save_openclaw_config(const json& view) {
  TRY(save_view(view, false));
  return {};
}

Result<bool> save_openclaw_config_if_changed(const json& view) {
  return save_view(view, true);
}

}  // namespace config
