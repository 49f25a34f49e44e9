#pragma once
// OpenClaw's default routes for the media abilities: image, image and video generation,
// audio understanding and text to speech, set together in openclaw.json.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "models/provider_save.h"

namespace media {

/// Each route is optional; a blank text counts as none.
struct MediaDefaults {
  std::optional<std::string> image_model;
  std::optional<std::string> image_generation_model;
  std::optional<std::string> video_generation_model;
  std::optional<std::string> audio_model;
  std::optional<std::string> tts_provider;
  std::optional<std::string> tts_model;
};

/// The routes trimmed, blanks made none, then checked: a TTS model needs a provider and the
/// audio model must split into provider/model. Failure is the check's own text.
Result<MediaDefaults> normalize_media_defaults(const MediaDefaults& routes);

/// Writes normalised routes into the document; an absent route removes its key. Fails,
/// leaving the document untouched, when a container on the way is neither object nor null.
Status apply_media_defaults(nlohmann::json& document, const MediaDefaults& routes);

/// The save_media_defaults command: "多模态默认路由已保存", or the failing step's text. Checks
/// run before anything is read; the refresh is asked only after a save.
Result<std::string> save_media_defaults(const MediaDefaults& routes,
                                        const models::RefreshGateway& refresh = models::default_refresh());

}  // namespace media
