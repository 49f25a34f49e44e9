/*
 * Builds the built-in provider catalogue from compact rows and serves it in three ways: as full
 * records, as a tag lookup for one provider and model pair, and as two JSON shapes. build_presets
 * passes each provider's Row list through suggested(), which fills tags from the input kinds when
 * a row gives none and marks the first row recommended, then wraps the result with preset().
 * official_provider_presets builds a fresh list on every call, while catalogue_manager_tags keeps
 * one static copy built on its first call. The JSON writers only read the records they are given.
 */
#include "models/catalogue.h"

#include <algorithm>
#include <initializer_list>

#include "base/log.h"

namespace models {
namespace {

using Kinds = std::vector<std::string>;

// Shared input-kind lists. A Row only refers to its list, so every list named in a row must stay
// alive until the suggested() call that reads it returns; these namespace constants and the locals
// in build_presets both do.
const Kinds kText = {"text"};
const Kinds kTextImage = {"text", "image"};
const Kinds kTextImageVideo = {"text", "image", "video"};
const Kinds kAllKinds = {"text", "image", "audio", "video"};

// Marks an unknown context window or output limit; to_ordered_json writes it as null.
constexpr std::optional<std::uint64_t> kNone = std::nullopt;

/// A row whose tags follow from its input kinds.
struct Row {
  // The ids and texts are literals with static storage; build_suggested_model copies them into
  // std::string.
  const char* id;
  const char* name;
  const char* description;
  // A reference, not a copy: build_suggested_model copies the kinds into the finished model, so
  // the Row may end right after.
  const Kinds& input;
  std::optional<std::uint64_t> context_window;
  std::optional<std::uint64_t> max_tokens;
  bool reasoning;
  // A row cannot ask for an empty tag list, because empty always means derive. A non-empty list
  // replaces derivation entirely, so a tag such as image-generation appears without the text tag
  // that derivation always adds.
  std::vector<std::string> tags = {};  // empty: derived from the input kinds
};

// Turns rows into models in row order. The recommended flag is out.empty() at the moment of each
// push, so only the first row is recommended; three rows give true, false, false.
std::vector<SuggestedModel> suggested(std::initializer_list<Row> rows) {
  std::vector<SuggestedModel> out;
  for (const Row& row : rows) {
    // Example: a row with kTextImage and no tags gets text and image-understanding, while a row
    // with explicit tags keeps exactly those tags whatever its input.
    out.push_back(build_suggested_model(row.id, row.name, row.description, row.input,
                                        row.tags.empty() ? derived_manager_tags(row.input) : row.tags,
                                        row.context_window, row.max_tokens, row.reasoning,
                                        out.empty()));
  }
  return out;
}

// Wraps one provider's models into a preset. The brace list follows the field order of
// OfficialProviderPreset, and several neighbouring fields are strings, so reordering either side
// would put values into the wrong fields without a compile error.
OfficialProviderPreset preset(const char* id, const char* name, const char* icon, const char* base_url,
                              const char* api_type, const char* docs_page, bool requires_key,
                              std::vector<SuggestedModel> models) {
  // default_base_url is always set here, and docs_url is the docs site constant with docs_page
  // appended, e.g. the site address followed by /providers/mistral.
  return {id,       name, icon, std::string(base_url), api_type, std::move(models), requires_key,
          std::string(kOpenClawDocsSite) + docs_page};
}

// An empty optional becomes JSON null rather than a missing key, so every record carries the same
// set of keys.
nlohmann::ordered_json optional_json(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

// The same for the numeric limits.
nlohmann::ordered_json optional_json(const std::optional<std::uint64_t>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

// The provider order here is the order of every returned list and the order in which
// catalogue_manager_tags searches. Model ids are only compared within one provider, so the same id
// can appear under several providers, as kimi-k2.5, glm-5 and glm-4.7 do.
std::vector<OfficialProviderPreset> build_presets() {
  // Local kinds lists; they outlive every suggested() call below, which is all that their rows
  // need.
  const Kinds audio = {"audio"};
  const Kinds audio_text = {"audio", "text"};
  std::vector<OfficialProviderPreset> out;
  // Each push_back builds its rows and models within one expression, so the Row references are
  // only needed for its duration.
  out.push_back(preset(
      "anthropic", "Anthropic Claude", "🟣", "https://api.anthropic.com", "anthropic-messages",
      "/providers/anthropic", true,
      suggested({
          {"claude-opus-4-6", "Claude Opus 4.6", "上游当前旗舰模型，支持文本和图片。", kTextImage, 200000, kNone, false},
          {"claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", "均衡的 Claude 模型，支持文本和图片。", kTextImage, 200000, kNone, false},
      })));
  // Most rows derive their tags from kText or kTextImage. The generation, transcription and speech
  // rows carry explicit tags instead, and the transcription row lists two.
  out.push_back(preset(
      "openai", "OpenAI", "🟢", "https://api.openai.com/v1", "openai-responses", "/providers/openai", true,
      suggested({
          {"chat-latest", "Chat Latest", "OpenClaw 上游保留的 ChatGPT 即时别名。", kTextImage, 400000, 128000, false},
          {"gpt-5.5", "GPT-5.5", "OpenAI 旗舰推理模型。", kTextImage, 400000, 128000, true},
          {"gpt-5.5-pro", "GPT-5.5 Pro", "更强推理的专业版模型。", kTextImage, 400000, 128000, true},
          {"gpt-5.4", "GPT-5.4", "上一代旗舰推理模型。", kTextImage, 400000, 128000, true},
          {"gpt-5.4-mini", "GPT-5.4 Mini", "更快更经济的推理模型。", kTextImage, 400000, 128000, true},
          {"gpt-5.4-nano", "GPT-5.4 Nano", "低延迟的轻量推理模型。", kTextImage, 400000, 128000, true},
          {"gpt-image-2", "GPT Image 2", "OpenClaw 上游图片生成模型。", kText, kNone, kNone, false, {"image-generation"}},
          {"sora-2", "Sora 2", "OpenClaw 上游视频生成模型。", kText, kNone, kNone, false, {"video-generation"}},
          {"gpt-4o-transcribe", "GPT-4o Transcribe", "OpenClaw 上游音频转写与流式转写模型。", audio, kNone, kNone, false,
           {"audio-transcription", "realtime-transcription"}},
          {"gpt-4o-mini-tts", "GPT-4o Mini TTS", "OpenClaw 上游 TTS 默认模型。", kText, kNone, kNone, false, {"tts"}},
      })));
  // Every chat row here uses kAllKinds and so derives all four tags. The last row takes
  // audio_text, but its explicit tag list replaces derivation.
  out.push_back(preset(
      "google", "Google Gemini", "🌈", "https://generativelanguage.googleapis.com/v1beta", "google-generative-ai",
      "/providers/google", true,
      suggested({
          {"gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview", "Google 上游默认主模型，支持图片、音频、视频理解。", kAllKinds,
           1048576, 65536, true},
          {"gemini-3-flash-preview", "Gemini 3 Flash Preview", "快速的多模态模型。", kAllKinds, 1048576, 65536, false},
          {"gemini-3.1-flash-lite-preview", "Gemini 3.1 Flash Lite Preview", "轻量低成本的多模态模型。", kAllKinds, 1048576,
           65536, false},
          {"gemini-2.5-pro", "Gemini 2.5 Pro", "稳定版推理模型。", kAllKinds, 1048576, 65536, true},
          {"gemini-2.5-flash", "Gemini 2.5 Flash", "稳定版快速模型。", kAllKinds, 1048576, 65536, false},
          {"gemini-2.5-flash-lite", "Gemini 2.5 Flash Lite", "稳定版轻量模型。", kAllKinds, 1048576, 65536, false},
          {"gemini-3.1-flash-tts-preview", "Gemini 3.1 Flash TTS Preview", "OpenClaw 上游 Google TTS 模型。", kText, kNone,
           kNone, false, {"tts"}},
          {"gemini-2.5-flash-native-audio-preview-12-2025", "Gemini 2.5 Flash Native Audio Preview",
           "OpenClaw 上游 Google 实时语音模型。", audio_text, kNone, kNone, false, {"realtime-voice"}},
      })));
  // The context window and max_tokens are equal in every row here.
  out.push_back(preset(
      "moonshot", "Moonshot", "🌙", "https://api.moonshot.ai/v1", "openai-completions", "/providers/moonshot", true,
      suggested({
          {"kimi-k2.6", "Kimi K2.6", "上游当前默认 Kimi，支持文本与图片理解。", kTextImage, 262144, 262144, false},
          {"kimi-k2.5", "Kimi K2.5", "多模态 Kimi 模型，支持图片理解。", kTextImage, 262144, 262144, false},
          {"kimi-k2-thinking", "Kimi K2 Thinking", "深度思考模型。", kText, 262144, 262144, true},
          {"kimi-k2-thinking-turbo", "Kimi K2 Thinking Turbo", "高速深度思考模型。", kText, 262144, 262144, true},
          {"kimi-k2-turbo", "Kimi K2 Turbo", "高速文本模型。", kText, 262144, 262144, false},
      })));
  // Some rows leave max_tokens as kNone while the context window is known, and some wan rows take
  // kTextImage input yet show only their explicit generation tag.
  out.push_back(preset(
      "qwen", "Qwen (通义千问)", "🔮", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "openai-completions",
      "/providers/qwen", true,
      suggested({
          {"qwen3.5-plus", "Qwen 3.5 Plus", "上游当前默认模型，支持文本和图片。", kTextImage, 1000000, 65536, false},
          {"qwen3.6-plus", "Qwen 3.6 Plus", "较新的 Plus 模型，支持文本和图片。", kTextImage, 1000000, 65536, false},
          {"qwen3-max-2026-01-23", "Qwen3 Max", "通义千问旗舰文本模型。", kText, 262144, 65536, false},
          {"qwen3-coder-next", "Qwen3 Coder Next", "新一代代码模型。", kText, 262144, 65536, false},
          {"qwen3-coder-plus", "Qwen3 Coder Plus", "代码专用模型。", kText, 1000000, 65536, false},
          {"MiniMax-M2.5", "MiniMax M2.5", "百炼托管的 MiniMax 模型。", kText, 196608, kNone, true},
          {"glm-5", "GLM 5", "百炼托管的 GLM 5 模型。", kText, 202752, kNone, true},
          {"glm-4.7", "GLM 4.7", "百炼托管的 GLM 4.7 模型。", kText, 202752, kNone, true},
          {"kimi-k2.5", "Kimi K2.5", "百炼托管的 Kimi 模型，支持图片理解。", kTextImage, 262144, 32768, false},
          {"qwen-vl-max-latest", "Qwen VL Max", "视觉理解模型，支持图片和视频。", kTextImageVideo, kNone, kNone, false},
          {"wan2.6-t2v", "Wan 2.6 T2V", "OpenClaw 上游默认文生视频模型。", kText, kNone, kNone, false, {"video-generation"}},
          {"wan2.6-i2v", "Wan 2.6 I2V", "OpenClaw 上游图生视频模型。", kTextImage, kNone, kNone, false, {"video-generation"}},
          {"wan2.6-r2v", "Wan 2.6 R2V", "OpenClaw 上游参考图视频模型。", kTextImage, kNone, kNone, false, {"video-generation"}},
          {"wan2.6-r2v-flash", "Wan 2.6 R2V Flash", "更快的参考图视频模型。", kTextImage, kNone, kNone, false,
           {"video-generation"}},
          {"wan2.7-r2v", "Wan 2.7 R2V", "OpenClaw 上游较新的参考图视频模型。", kTextImage, kNone, kNone, false,
           {"video-generation"}},
      })));
  out.push_back(preset(
      "deepseek", "DeepSeek", "🔵", "https://api.deepseek.com", "openai-completions", "/providers/deepseek", true,
      suggested({
          {"deepseek-v4-flash", "DeepSeek V4 Flash", "上游当前主推高性价比模型。", kText, 1000000, 384000, true},
          {"deepseek-v4-pro", "DeepSeek V4 Pro", "更强的旗舰推理模型。", kText, 1000000, 384000, true},
          {"deepseek-chat", "DeepSeek Chat", "旧版对话模型别名。", kText, 131072, 8192, false},
          {"deepseek-reasoner", "DeepSeek Reasoner", "旧版推理模型别名。", kText, 131072, 65536, true},
      })));
  // The docs page path differs from the preset id, so docs_url cannot be rebuilt from the id.
  out.push_back(preset(
      "zai", "Z.AI / GLM", "🔷", "https://api.z.ai/api/paas/v4", "openai-completions", "/providers/glm", true,
      suggested({
          {"glm-5.1", "GLM 5.1", "上游当前默认文本模型。", kText, 202800, 131100, true},
          {"glm-5", "GLM 5", "上一代旗舰文本模型。", kText, 202800, 131100, true},
          {"glm-5-turbo", "GLM 5 Turbo", "更快的 GLM 5。", kText, 202800, 131100, true},
          {"glm-5v-turbo", "GLM 5V Turbo", "视觉理解模型。", kTextImage, 202800, 131100, true},
          {"glm-4.7", "GLM 4.7", "稳定的文本模型。", kText, 204800, 131072, true},
          {"glm-4.7-flash", "GLM 4.7 Flash", "轻量快速模型。", kText, 204800, 131072, true},
          {"glm-4.7-flashx", "GLM 4.7 FlashX", "高速版轻量模型。", kText, 204800, 131072, true},
          {"glm-4.6", "GLM 4.6", "上一代文本模型。", kText, 204800, 131072, true},
          {"glm-4.6v", "GLM 4.6V", "上一代视觉模型。", kTextImage, 128000, 32768, true},
          {"glm-4.5", "GLM 4.5", "GLM 4.5 文本模型。", kText, 131072, 98304, true},
          {"glm-4.5-air", "GLM 4.5 Air", "轻量版 GLM 4.5。", kText, 131072, 98304, true},
          {"glm-4.5-flash", "GLM 4.5 Flash", "快速的 GLM 4.5。", kText, 131072, 98304, true},
          {"glm-4.5v", "GLM 4.5V", "GLM 4.5 视觉模型。", kTextImage, 65536, 16384, true},
      })));
  // The image and video generation rows take kTextImage input, but their explicit tags mean they
  // show no image-understanding tag.
  out.push_back(preset(
      "minimax", "MiniMax", "🟡", "https://api.minimax.io/anthropic", "anthropic-messages", "/providers/minimax", true,
      suggested({
          {"MiniMax-M2.7", "MiniMax M2.7", "MiniMax API Key 方案的默认文本模型。", kText, 204800, 131072, true},
          {"MiniMax-M2.7-highspeed", "MiniMax M2.7 Highspeed", "高速版 M2.7。", kText, 204800, 131072, true},
          {"MiniMax-VL-01", "MiniMax VL 01", "视觉理解模型。", kTextImage, kNone, kNone, false},
          {"image-01", "Image 01", "上游图片生成模型，支持文生图与图生图编辑。", kTextImage, kNone, kNone, false,
           {"image-generation"}},
          {"MiniMax-Hailuo-2.3", "MiniMax Hailuo 2.3", "上游视频生成模型。", kTextImage, kNone, kNone, false,
           {"video-generation"}},
      })));
  out.push_back(preset(
      "xai", "xAI Grok", "⚡", "https://api.x.ai/v1", "openai-responses", "/providers/xai", true,
      suggested({
          {"grok-4", "Grok 4", "xAI 当前主推荐模型。", kTextImage, kNone, kNone, true},
          {"grok-4-fast", "Grok 4 Fast", "更快的 Grok 4。", kTextImage, kNone, kNone, true},
          {"grok-code-fast-1", "Grok Code Fast 1", "快速代码模型。", kText, kNone, kNone, true},
          {"grok-imagine-image", "Grok Imagine Image", "OpenClaw 上游 xAI 图片生成模型。", kText, kNone, kNone, false,
           {"image-generation"}},
          {"grok-imagine-video", "Grok Imagine Video", "OpenClaw 上游 xAI 视频生成模型。", kText, kNone, kNone, false,
           {"video-generation"}},
          {"grok-stt", "Grok STT", "OpenClaw 上游 xAI 音频转写模型。", audio, kNone, kNone, false, {"audio-transcription"}},
      })));
  out.push_back(preset(
      "mistral", "Mistral", "🌪️", "https://api.mistral.ai/v1", "openai-completions", "/providers/mistral", true,
      suggested({
          {"mistral-large-latest", "Mistral Large Latest", "Mistral 旗舰模型。", kTextImage, kNone, kNone, false},
          {"mistral-small-latest", "Mistral Small Latest", "轻量快速模型。", kText, kNone, kNone, false},
          {"codestral-latest", "Codestral Latest", "代码模型。", kText, kNone, kNone, false},
      })));
  out.push_back(preset(
      "venice", "Venice AI", "🏛️", "https://api.venice.ai/api/v1", "openai-completions", "/providers/venice", true,
      suggested({
          {"qwen3-coder-480b-a35b-instruct", "Qwen3 Coder 480B", "Venice 文档中的隐私优先代码模型。", kText, 256000, kNone,
           false},
          {"qwen3-4b", "Qwen3 4B", "小型快速模型。", kText, 32768, kNone, false},
      })));
  // A single row, which is therefore the recommended one.
  out.push_back(preset("openrouter", "OpenRouter", "🔄", "https://openrouter.ai/api/v1", "openai-completions",
                       "/providers/openrouter", true,
                       suggested({
                           {"auto", "Auto Router", "OpenClaw 文档默认路由。", kTextImage, kNone, kNone, false},
                       })));
  // Both local servers pass false for requires_key and point at loopback addresses over plain
  // HTTP.
  out.push_back(preset("ollama", "Ollama (本地)", "🟠", "http://127.0.0.1:11434", "ollama", "/providers/ollama", false,
                       suggested({
                           {"gemma4", "Gemma 4", "OpenClaw 当前建议的本地默认模型。", kText, kNone, kNone, true},
                           {"qwen3.5:27b", "Qwen 3.5 27B", "本地通义千问模型。", kText, kNone, kNone, false},
                           {"llama3.3", "Llama 3.3", "本地 Llama 模型。", kText, kNone, kNone, false},
                       })));
  out.push_back(preset("lmstudio", "LM Studio", "💻", "http://localhost:1234/v1", "openai-completions",
                       "/providers/lmstudio", false,
                       suggested({
                           {"qwen/qwen3.5-9b", "Qwen 3.5 9B", "LM Studio 文档默认示例。", kText, kNone, kNone, false},
                           {"qwen/qwen3-coder-next", "Qwen3 Coder Next", "本地代码模型。", kText, kNone, kNone, false},
                       })));
  return out;
}

}  // namespace

// The aggregate order follows the declaration of SuggestedModel. Description and reasoning go into
// optionals that are therefore always filled for catalogue models, so to_ordered_json never writes
// null for them; only the two limits can be null.
SuggestedModel build_suggested_model(std::string id, std::string name, std::string description,
                                     std::vector<std::string> input,
                                     std::vector<std::string> manager_tags,
                                     std::optional<std::uint64_t> context_window,
                                     std::optional<std::uint64_t> max_tokens, bool reasoning,
                                     bool recommended) {
  return {std::move(id),     std::move(name),  std::move(description),      context_window,
          max_tokens,        std::move(input), reasoning, std::move(manager_tags), recommended};
}

// Starts from the text tag whatever the input holds, so an empty or audio-only list still yields
// text. The others follow in a fixed image, audio, video order regardless of the order of kinds:
// {video, image} gives text, image-understanding, video-understanding. Duplicate kinds add nothing
// extra.
std::vector<std::string> derived_manager_tags(const std::vector<std::string>& input) {
  // Exact, case-sensitive match against each kind.
  auto holds = [&](std::string_view kind) {
    return std::find(input.begin(), input.end(), kind) != input.end();
  };
  std::vector<std::string> tags = {"text"};
  if (holds("image")) {
    tags.emplace_back("image-understanding");
  }
  if (holds("audio")) {
    tags.emplace_back("audio-transcription");
  }
  if (holds("video")) {
    tags.emplace_back("video-understanding");
  }
  return tags;
}

std::optional<std::vector<std::string>> catalogue_manager_tags(std::string_view provider,
                                                              std::string_view model) {
  // Built once, on the first call, and shared by later calls; C++ initialises a function-local
  // static only once, even with concurrent first callers.
  static const std::vector<OfficialProviderPreset> presets = build_presets();
  for (const OfficialProviderPreset& preset : presets) {
    // Provider and model ids must match exactly, including case. A provider that lacks the model
    // falls through to the remaining presets and then to nullopt.
    if (preset.id != provider) {
      continue;
    }
    for (const SuggestedModel& suggested : preset.suggested_models) {
      if (suggested.id == model) {
        // Returns a copy of the tags, whether they were explicit or derived from the input kinds.
        return suggested.manager_tags;
      }
    }
  }
  return std::nullopt;
}

// Rebuilds the whole catalogue on every call, so callers own the returned list and may change it
// without touching the static copy used for tag lookup.
std::vector<OfficialProviderPreset> official_provider_presets() {
  auto log = logs::get(logs::kConfig);
  log->info("[官方 Provider] 获取官方 Provider 预设列表...");
  auto presets = build_presets();
  log->info("[官方 Provider] ✓ 返回 {} 个官方 Provider 预设", presets.size());
  return presets;
}

// Keys are inserted in the order below, and ordered_json keeps that order in its output. The model
// keys are snake case except managerTags.
nlohmann::ordered_json to_ordered_json(const OfficialProviderPreset& preset) {
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const SuggestedModel& m : preset.suggested_models) {
    nlohmann::ordered_json model;
    model["id"] = m.id;
    model["name"] = m.name;
    model["description"] = optional_json(m.description);
    model["context_window"] = optional_json(m.context_window);
    model["max_tokens"] = optional_json(m.max_tokens);
    model["input"] = m.input;
    // reasoning is an optional bool: null when unset, otherwise its value.
    model["reasoning"] = m.reasoning ? nlohmann::ordered_json(*m.reasoning) : nlohmann::ordered_json();
    model["managerTags"] = m.manager_tags;
    model["recommended"] = m.recommended;
    models.push_back(std::move(model));
  }
  nlohmann::ordered_json out;
  out["id"] = preset.id;
  out["name"] = preset.name;
  out["icon"] = preset.icon;
  out["default_base_url"] = optional_json(preset.default_base_url);
  out["api_type"] = preset.api_type;
  out["suggested_models"] = std::move(models);
  out["requires_api_key"] = preset.requires_api_key;
  out["docs_url"] = optional_json(preset.docs_url);
  return out;
}

// Drops api_type, docs_url and each model's limits, inputs, reasoning and tags, and names the list
// models rather than suggested_models.
nlohmann::ordered_json to_legacy_json(const OfficialProviderPreset& preset) {
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const SuggestedModel& m : preset.suggested_models) {
    nlohmann::ordered_json model;
    model["id"] = m.id;
    model["name"] = m.name;
    model["description"] = optional_json(m.description);
    model["recommended"] = m.recommended;
    models.push_back(std::move(model));
  }
  nlohmann::ordered_json out;
  out["id"] = preset.id;
  out["name"] = preset.name;
  out["icon"] = preset.icon;
  out["default_base_url"] = optional_json(preset.default_base_url);
  out["models"] = std::move(models);
  out["requires_api_key"] = preset.requires_api_key;
  return out;
}

}  // namespace models
