/*
 * Validates and writes OpenClaw's default media routes. save_media_defaults normalises the routes
 * first. Under the config write lock it then reads openclaw.json, applies the routes with
 * apply_media_defaults, marks the gateway logs and saves. Only after the lock is released does it
 * ask for the refresh. apply_media_defaults checks every container it will touch before writing
 * anything, so a failed check leaves the document unchanged.
 */
#include "media/media_defaults.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "config/save_pipeline.h"
#include "models/model_refs.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/text.h"

namespace media {
using nlohmann::json;

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const std::string_view t = store::trim_white_space(*text);
  if (t.empty()) {
    return std::nullopt;
  }
  return std::string(t);
}

/// The first container on the edited paths holding something other than an object or null.
std::optional<std::string> non_object_container(const json& document, const MediaDefaults& routes) {
  // Every container written or erased below is listed, plus the chosen provider's own entry when a
  // TTS provider is set.
  std::vector<std::vector<std::string>> paths = {
      {"tools"}, {"tools", "media"}, {"tools", "media", "audio"},
      {"messages"}, {"messages", "tts"}, {"messages", "tts", "providers"},
      {"agents"}, {"agents", "defaults"},
  };
  if (routes.tts_provider) {
    paths.push_back({"messages", "tts", "providers", *routes.tts_provider});
  }
  for (const auto& path : paths) {
    const json* node = &document;
    std::string label;
    for (const std::string& key : path) {
      label += label.empty() ? key : "." + key;
      // A missing key or a non-object parent ends the walk. Only a present value that is neither
      // object nor null is reported, labelled by its dotted path, so "tools.media" is reported
      // when that member is a string.
      if (node == nullptr || !node->is_object()) {
        node = nullptr;
        break;
      }
      auto it = node->find(key);
      node = it == node->end() ? nullptr : &*it;
    }
    if (node != nullptr && !node->is_null() && !node->is_object()) {
      return label;
    }
  }
  return std::nullopt;
}

// Creates missing keys and replaces any non-object on the way with an empty object.
// apply_media_defaults runs it only after non_object_container has ruled out non-null non-objects,
// so only nulls get replaced.
json& object_at(json& document, std::initializer_list<std::string_view> keys) {
  json* node = &document;
  for (std::string_view key : keys) {
    json& child = (*node)[std::string(key)];
    if (!child.is_object()) {
      child = json::object();
    }
    node = &child;
  }
  return *node;
}

json* existing_object(json& document, std::initializer_list<std::string_view> keys) {
  // Null when the path is missing or ends at a non-object, so erase is only ever called on
  // objects.
  auto* node = const_cast<json*>(store::find_json_member(document, keys));
  return node != nullptr && node->is_object() ? node : nullptr;
}

}  // namespace

Result<MediaDefaults> normalize_media_defaults(const MediaDefaults& routes) {
  MediaDefaults out{trimmed(routes.image_model),  trimmed(routes.image_generation_model),
                    trimmed(routes.video_generation_model), trimmed(routes.audio_model),
                    trimmed(routes.tts_provider), trimmed(routes.tts_model)};
  // Checked after trimming, so a blank provider paired with a model fails here.
  if (out.tts_model && !out.tts_provider) {
    return tl::unexpected(std::string("配置 TTS 模型前，请先选择 TTS Provider"));
  }
  // Only the audio model must split as provider/model; the other models are passed on unchecked.
  if (out.audio_model && !models::split_model_ref(*out.audio_model)) {
    return tl::unexpected(std::string("音频理解模型必须为 provider/model 格式"));
  }
  return out;
}

Status apply_media_defaults(json& document, const MediaDefaults& routes) {
  if (document.is_null()) {
    document = json::object();
  }
  if (!document.is_object()) {
    return tl::unexpected(std::string("保存多模态默认路由失败: 配置文件不是 JSON 对象"));
  }
  if (auto key = non_object_container(document, routes)) {
    return tl::unexpected(fmt::format("保存多模态默认路由失败: {} 不是 JSON 对象", *key));
  }
  models::set_agent_default_model(document, "imageModel", routes.image_model);
  models::set_agent_default_model(document, "imageGenerationModel", routes.image_generation_model);
  models::set_agent_default_model(document, "videoGenerationModel", routes.video_generation_model);

  // The route is split again here, and an audio model that does not split is treated as absent,
  // which clears the audio keys.
  const auto audio = routes.audio_model ? models::split_model_ref(*routes.audio_model) : std::nullopt;
  if (audio) {
    json& section = object_at(document, {"tools", "media", "audio"});
    section["enabled"] = true;
    // The audio section gets exactly one model entry, replacing any earlier list.
    section["models"] = json::array({{{"provider", audio->first}, {"model", audio->second}}});
  } else if (json* section = existing_object(document, {"tools", "media", "audio"})) {
    section->erase("models");
    section->erase("enabled");
  }

  if (routes.tts_provider) {
    const std::string& provider = *routes.tts_provider;
    // Creates messages.tts.providers first, so the operator[] lookups below land on objects.
    object_at(document, {"messages", "tts", "providers"});
    json& tts = document["messages"]["tts"];
    tts["provider"] = provider;
    if (routes.tts_model) {
      // Clearing the model touches only the chosen provider's entry; other providers keep their
      // models.
      object_at(tts, {"providers", provider})["model"] = *routes.tts_model;
    } else if (json* entry = existing_object(tts, {"providers", provider})) {
      entry->erase("model");
    }
  } else if (json* tts = existing_object(document, {"messages", "tts"})) {
    tts->erase("provider");
  }
  return {};
}

Result<std::string> save_media_defaults(const MediaDefaults& routes,
                                        const models::RefreshGateway& refresh) {
  const MediaDefaults normalized = TRY(normalize_media_defaults(routes));
  gateway::GatewayLogMark before_write;
  {
    // The lock spans read, change and save, so no other writer under this lock can interleave; it
    // is released before the refresh.
    store::ConfigWriteLock guard;
    json config = TRY(store::read_openclaw_config());
    TRY(apply_media_defaults(config, normalized));
    // The mark is taken just before the save and handed to the refresh afterwards.
    before_write = gateway::mark_gateway_logs();
    TRY(config::save_openclaw_config(config));
  }
  // A failing refresh returns its error even though the file is already saved.
  TRY(refresh("多模态默认路由配置", before_write));
  logs::get(logs::kConfig)->info("[多模态默认路由] ✓ 多模态默认路由已保存");
  return std::string("多模态默认路由已保存");
}

}  // namespace media
