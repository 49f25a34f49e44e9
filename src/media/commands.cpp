/*
 * Backs the media page's two commands and registers them in the command table. The catalogue
 * command deploys the built-in media scripts and lists their presets. The save command maps its
 * six positional optional texts onto MediaDefaults and passes them to save_media_defaults.
 */
#include "media/commands.h"

#include <vector>

#include "media/media_defaults.h"
#include "media_scripts/builtin_scripts.h"

namespace media {

Result<JsonText> cmd_get_builtin_multimodal_catalog(const dispatch::Args&) {
  // Deploying on every call lets the media page repair missing or changed scripts.
  const auto presets = TRY(media_scripts::deploy_builtin_media_scripts());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& preset : presets) {
    list.push_back(media_scripts::preset_to_json(preset));
  }
  return JsonText(nlohmann::ordered_json{{"presets", std::move(list)}});
}

Result<JsonText> cmd_save_media_defaults(const dispatch::Args& args) {
  // Positions follow the argument order of the row below, from index 0 for imageModel to index 5
  // for ttsModel, so changing only one of the two orders mismatches the routes.
  const MediaDefaults routes{args.opt_text(0), args.opt_text(1), args.opt_text(2),
                             args.opt_text(3), args.opt_text(4), args.opt_text(5)};
  return JsonText::string(TRY(save_media_defaults(routes)));
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Built once on the first call and kept for the program's life, so the returned span stays
  // valid.
  static const std::vector<dispatch::Command> rows = {
      {"get_builtin_multimodal_catalog", {}, cmd_get_builtin_multimodal_catalog},
      {"save_media_defaults",
       {{"imageModel", ArgType::OptText},
        {"imageGenerationModel", ArgType::OptText},
        {"videoGenerationModel", ArgType::OptText},
        {"audioModel", ArgType::OptText},
        {"ttsProvider", ArgType::OptText},
        {"ttsModel", ArgType::OptText}},
       cmd_save_media_defaults},
  };
  return rows;
}

}  // namespace media
