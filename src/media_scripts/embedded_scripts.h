#pragma once
// The texts of the built-in media scripts, embedded at build time (the source is generated
// from resources/media by cmake/media_scripts.cmake).

#include <span>
#include <string_view>

namespace media_scripts {

struct EmbeddedScript {
  std::string_view relative_path;  // under model-script, e.g. "zhipu/zhipu-common.mjs"
  std::string_view text;
};

/// The eighteen scripts in deployment order: the two shared modules, then for zhipu, mimo,
/// qwen and doubao the provider's common module and its image, video and audio scripts.
std::span<const EmbeddedScript> embedded_media_scripts();

}  // namespace media_scripts
