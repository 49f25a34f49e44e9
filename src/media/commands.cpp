#include "media/commands.h"

#include <vector>

#include "media/builtin_scripts.h"

namespace media {

Result<JsonText> cmd_get_builtin_multimodal_catalog(const dispatch::Args&) {
  // Deploying on every call lets the media page repair missing or changed scripts.
  const auto presets = TRY(deploy_builtin_media_scripts());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& preset : presets) {
    list.push_back(preset_to_json(preset));
  }
  return JsonText(nlohmann::ordered_json{{"presets", std::move(list)}});
}

std::span<const dispatch::Command> command_rows() {
  static const std::vector<dispatch::Command> rows = {
      {"get_builtin_multimodal_catalog", {}, cmd_get_builtin_multimodal_catalog},
  };
  return rows;
}

}  // namespace media
