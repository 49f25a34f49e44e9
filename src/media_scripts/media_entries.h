#pragma once
// Media entries of openclaw.json (tools.media.{image,audio,video}.models) that run a built-in
// media script: the script key that names a preset, and the completion of such entries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "media_scripts/builtin_scripts.h"

namespace media_scripts {

/// The file name of a command without folders and extension, trimmed and in ASCII lower case
/// ("/x/Zhipu-Image-Understanding.MJS" gives "zhipu-image-understanding"). None when nothing
/// is left: a blank text, a text ending in "/" or "\", a name that is only an extension.
std::optional<std::string> media_script_key(std::string_view command);

/// The default arguments of a preset's script: media path, prompt or language, length limit.
std::vector<std::string> default_media_args(std::string_view preset_id);

/// Completes every "cli" entry (any ASCII case) whose command names a preset of the same
/// capability: `command` becomes the preset's path, `type` "cli", and `args` the default list
/// unless it is a non-empty array. Other entries and documents without tools.media stay.
void complete_media_entries(nlohmann::json& document,
                            const std::vector<BuiltinMediaPreset>& presets);

}  // namespace media_scripts
