#pragma once
// The media room: the media page's writer of OpenClaw's default routes for the media
// abilities, and the catalogue of built-in presets, whose scripts media_scripts/ deploys.

#include <span>

#include "dispatch/command.h"

namespace media {

/// The media area's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// get_builtin_multimodal_catalog: deploys the scripts, then {presets: [BuiltinMediaPreset…]}.
Result<JsonText> cmd_get_builtin_multimodal_catalog(const dispatch::Args& args);

/// save_media_defaults: the six optional routes; "多模态默认路由已保存".
Result<JsonText> cmd_save_media_defaults(const dispatch::Args& args);

}  // namespace media
