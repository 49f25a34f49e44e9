// The official provider catalogue: its invariants, the rows with rules of their own, and the
// legacy form.

#include "models/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "store/store_fixture.h"

namespace {

using nlohmann::json;

// Fetches the catalogue through the command layer, as any caller would, and parses its JSON text.
// EXPECT_TRUE is used because ASSERT_* cannot return from a function that returns json.
json catalogue() {
  auto answer = store_testing::call_command("get_official_providers", json::object());
  EXPECT_TRUE(answer.ok);
  return json::parse(answer.json_text);
}

// Checks 14 providers in a fixed order. Each has a known api_type and docs under the shared docs
// prefix. The default base URL starts with https when a key is required and with http otherwise.
// Each has exactly one recommended model, listed first. The suggested models total 79.
TEST(Catalogue, Invariants) {
  const json presets = catalogue();
  ASSERT_EQ(presets.size(), 14u);
  std::size_t total = 0;
  const std::vector<std::string> ids = {"anthropic", "openai",  "google", "moonshot", "qwen",
                                        "deepseek",  "zai",     "minimax", "xai",     "mistral",
                                        "venice",    "openrouter", "ollama", "lmstudio"};
  const std::set<std::string> kinds = {"openai-completions", "openai-responses", "anthropic-messages",
                                       "google-generative-ai", "ollama"};
  const std::set<std::string> vocabulary = {"text", "image-understanding", "image-generation", "video-understanding",
                                            "video-generation", "audio-transcription", "tts",
                                            "realtime-transcription", "realtime-voice"};
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const json& p = presets[i];
    SCOPED_TRACE(p["id"].get<std::string>());
    EXPECT_EQ(p["id"], ids[i]);
    EXPECT_TRUE(kinds.contains(p["api_type"].get<std::string>()));
    // Only the two local providers, ollama and lmstudio, need no key.
    EXPECT_EQ(p["requires_api_key"], p["id"] != "ollama" && p["id"] != "lmstudio");
    const std::string base = p["default_base_url"];
    EXPECT_TRUE(base.starts_with(p["requires_api_key"] == true ? "https://" : "http://")) << base;
    EXPECT_TRUE(p["docs_url"].get<std::string>().starts_with("https://docs.openclaw.ai/providers/"));
    std::size_t recommended = 0;
    for (std::size_t m = 0; m < p["suggested_models"].size(); ++m) {
      const json& model = p["suggested_models"][m];
      for (const char* key : {"description", "context_window", "max_tokens", "reasoning"}) {
        EXPECT_TRUE(model.contains(key)) << key;
      }
      EXPECT_TRUE(model["description"].is_string());
      EXPECT_TRUE(model["reasoning"].is_boolean());
      // Every tag must come from the fixed vocabulary of nine capability names.
      for (const auto& tag : model["managerTags"]) {
        EXPECT_TRUE(vocabulary.contains(tag.get<std::string>())) << tag;
      }
      if (model["recommended"] == true) {
        ++recommended;
        // The recommended model must sit at index 0.
        EXPECT_EQ(m, 0u);
      }
    }
    EXPECT_EQ(recommended, 1u);
    total += p["suggested_models"].size();
  }
  EXPECT_EQ(total, 79u);

  // Declared field order; two calls give equal data.
  const std::string text = store_testing::call_command("get_official_providers", json::object()).json_text;
  EXPECT_EQ(json::parse(text), presets);
  const auto ordered = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = ordered[0].begin(); it != ordered[0].end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "icon", "default_base_url", "api_type", "suggested_models",
                                            "requires_api_key", "docs_url"}));
  keys.clear();
  for (auto it = ordered[0]["suggested_models"][0].begin(); it != ordered[0]["suggested_models"][0].end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "context_window", "max_tokens", "input",
                                            "reasoning", "managerTags", "recommended"}));
}

// These rows have inputs, tags or limits that the general rules do not give. A null context_window
// or max_tokens expects that member to hold null.
TEST(Catalogue, RowsWithRulesOfTheirOwn) {
  const json presets = catalogue();
  auto find = [&](const std::string& provider, const std::string& id) {
    for (const json& p : presets) {
      if (p["id"] == provider) {
        for (const json& m : p["suggested_models"]) {
          if (m["id"] == id) {
            return m;
          }
        }
      }
    }
    // A null result means not found, and the is_object assertion turns it into a failure.
    return json();
  };
  struct Case {
    const char* provider;
    const char* id;
    json input;
    json tags;
    json context_window;
    json max_tokens;
  };
  const Case cases[] = {
      {"openai", "gpt-image-2", {"text"}, {"image-generation"}, nullptr, nullptr},
      {"google", "gemini-2.5-flash-native-audio-preview-12-2025", {"audio", "text"}, {"realtime-voice"}, nullptr, nullptr},
      {"openai", "gpt-4o-transcribe", {"audio"}, {"audio-transcription", "realtime-transcription"}, nullptr, nullptr},
      {"google", "gemini-2.5-pro", {"text", "image", "audio", "video"},
       {"text", "image-understanding", "audio-transcription", "video-understanding"}, 1048576, 65536},
      {"qwen", "qwen-vl-max-latest", {"text", "image", "video"}, {"text", "image-understanding", "video-understanding"},
       nullptr, nullptr},
      {"qwen", "wan2.6-i2v", {"text", "image"}, {"video-generation"}, nullptr, nullptr},
      {"anthropic", "claude-opus-4-6", {"text", "image"}, {"text", "image-understanding"}, 200000, nullptr},
      {"deepseek", "deepseek-v4-flash", {"text"}, {"text"}, 1000000, 384000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const json m = find(c.provider, c.id);
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(m["input"], c.input);
    EXPECT_EQ(m["managerTags"], c.tags);
    EXPECT_EQ(m["context_window"], c.context_window);
    EXPECT_EQ(m["max_tokens"], c.max_tokens);
  }
}

// The legacy command lists the same providers in the same order, without api_type and docs_url.
// Each model is reduced to four members, and model ids match suggested_models position by
// position.
TEST(Catalogue, LegacyForm) {
  const json presets = catalogue();
  auto answer = store_testing::call_command("get_ai_providers", json::object());
  ASSERT_TRUE(answer.ok);
  const json legacy = json::parse(answer.json_text);
  ASSERT_EQ(legacy.size(), presets.size());
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(legacy[i]["id"], presets[i]["id"]);
    EXPECT_FALSE(legacy[i].contains("api_type"));
    EXPECT_FALSE(legacy[i].contains("docs_url"));
    ASSERT_EQ(legacy[i]["models"].size(), presets[i]["suggested_models"].size());
    for (std::size_t m = 0; m < legacy[i]["models"].size(); ++m) {
      const json& model = legacy[i]["models"][m];
      EXPECT_EQ(model["id"], presets[i]["suggested_models"][m]["id"]);
      EXPECT_EQ(model.size(), 4u);
    }
  }
}

}  // namespace
