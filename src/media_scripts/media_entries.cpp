/*
 * Rewrites the cli-type media model entries of a parsed configuration document so that they point
 * at the deployed built-in scripts. complete_media_entries walks tools.media.<capability>.models
 * and takes each entry's command through cli_command. matching_preset then looks for a preset of
 * the same capability, matching either the whole command or the script key from media_script_key.
 * A match rewrites command and type and fills args from default_media_args when no usable list is
 * present. Any level of the wrong shape is skipped, never reported.
 */
#include "media_scripts/media_entries.h"

#include <array>

#include "store/text.h"

namespace media_scripts {
using nlohmann::json;

namespace {

// Sections visited in this order; a capability missing from the document is simply passed over.
constexpr std::array<std::string_view, 3> k_capabilities = {"image", "audio", "video"};
constexpr std::array<std::string_view, 4> k_providers = {"zhipu", "mimo", "qwen", "doubao"};

/// True when `id` is one of the four providers followed by `suffix`.
bool is_builtin_id(std::string_view id, std::string_view suffix) {
  if (!id.ends_with(suffix)) {
    return false;
  }
  const std::string_view provider = id.substr(0, id.size() - suffix.size());
  for (std::string_view known : k_providers) {
    if (provider == known) {
      return true;
    }
  }
  return false;
}

// The first preset in list order wins. The full trimmed path is compared ignoring ASCII case;
// failing that, the keys are compared, so a file of the same name in another folder still matches.
// A command with no key can only match by full path.
const BuiltinMediaPreset* matching_preset(std::string_view capability, std::string_view command,
                                          const std::vector<BuiltinMediaPreset>& presets) {
  const std::optional<std::string> key = media_script_key(command);
  for (const BuiltinMediaPreset& preset : presets) {
    if (preset.capability != capability) {
      continue;
    }
    if (store::equals_ignoring_ascii_case(store::trim_white_space(preset.command), command)) {
      return &preset;
    }
    if (key && media_script_key(preset.command) == key) {
      return &preset;
    }
  }
  return nullptr;
}

/// The trimmed command of an entry that runs a command line; empty when it runs none.
std::string_view cli_command(const json& entry) {
  if (!entry.is_object()) {
    return {};
  }
  const auto type = entry.find("type");
  // Type is compared ignoring ASCII case, so "CLI" counts; a missing or non-string type means the
  // entry is not a command line.
  if (type == entry.end() || !type->is_string() ||
      !store::equals_ignoring_ascii_case(type->get_ref<const std::string&>(), "cli")) {
    return {};
  }
  const auto command = entry.find("command");
  if (command == entry.end() || !command->is_string()) {
    return {};
  }
  // A command of only spaces trims to empty and is then treated as no command.
  return store::trim_white_space(command->get_ref<const std::string&>());
}

}  // namespace

// Example: " /a/b/Name.tar.MJS " trims and loses its folders to "Name.tar.MJS"; rfind drops only
// the last extension, giving "Name.tar", and the result is "name.tar".
std::optional<std::string> media_script_key(std::string_view command) {
  std::string_view text = store::trim_white_space(command);
  if (text.empty()) {
    return std::nullopt;
  }
  if (const auto slash = text.find_last_of("/\\"); slash != std::string_view::npos) {
    text = text.substr(slash + 1);
  }
  text = store::trim_white_space(text);
  // A name that is only an extension, such as ".mjs", leaves an empty text and so no key.
  if (const auto dot = text.rfind('.'); dot != std::string_view::npos) {
    text = store::trim_white_space(text.substr(0, dot));
  }
  if (text.empty()) {
    return std::nullopt;
  }
  return store::lower_ascii(text);
}

// Ids that are not a listed provider plus a known suffix get only the media path.
std::vector<std::string> default_media_args(std::string_view preset_id) {
  if (is_builtin_id(preset_id, "-image-understanding") ||
      is_builtin_id(preset_id, "-video-understanding")) {
    return {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"};
  }
  if (is_builtin_id(preset_id, "-audio-transcription")) {
    return {"{{MediaPath}}", "{{Language}}", "{{MaxChars}}"};
  }
  return {"{{MediaPath}}"};
}

void complete_media_entries(json& document, const std::vector<BuiltinMediaPreset>& presets) {
  if (!document.is_object()) {
    return;
  }
  const auto tools = document.find("tools");
  if (tools == document.end() || !tools->is_object()) {
    return;
  }
  const auto media = tools->find("media");
  if (media == tools->end() || !media->is_object()) {
    return;
  }
  for (std::string_view capability : k_capabilities) {
    const auto section = media->find(capability);
    if (section == media->end() || !section->is_object()) {
      continue;
    }
    const auto models = section->find("models");
    if (models == section->end() || !models->is_array()) {
      continue;
    }
    // Entries are changed in place through the reference.
    for (json& entry : *models) {
      const std::string_view command = cli_command(entry);
      if (command.empty()) {
        continue;
      }
      const BuiltinMediaPreset* preset = matching_preset(capability, command, presets);
      if (preset == nullptr) {
        continue;
      }
      // The command is overwritten even when it matched by full path, so case and folder become
      // those of the deployed script.
      entry["command"] = preset->command;
      // OpenClaw accepts only the lower-case type: a "CLI" entry kept as written would make
      // the gateway refuse the whole configuration.
      entry["type"] = "cli";
      const auto args = entry.find("args");
      // An existing non-empty args array is kept as written; a missing, empty or non-array value
      // is replaced.
      if (args == entry.end() || !args->is_array() || args->empty()) {
        entry["args"] = default_media_args(preset->id);
      }
    }
  }
}

}  // namespace media_scripts
