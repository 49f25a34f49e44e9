// The AI configuration overview built from small documents, the model references and the mask.

#include "models/overview.h"

#include "models/model_refs.h"
#include "models/models_fixture.h"

namespace {

using namespace models_testing;

// A reference is read as a plain string or as an object's primary. An object with only fallbacks,
// a non-string value, or a missing JSON-pointer path all give nullopt.
TEST(ModelRefs, ReadAndSplit) {
  const json doc = {{"a", "openai/gpt-5.4"}, {"b", {{"primary", "openai/gpt-5.4"}, {"fallbacks", {"x/y"}}}},
                    {"c", {{"fallbacks", {"x/y"}}}}, {"d", 5}};
  EXPECT_EQ(models::read_model_ref(doc, "/a"), "openai/gpt-5.4");
  EXPECT_EQ(models::read_model_ref(doc, "/b"), "openai/gpt-5.4");
  EXPECT_EQ(models::read_model_ref(doc, "/c"), std::nullopt);
  EXPECT_EQ(models::read_model_ref(doc, "/d"), std::nullopt);
  EXPECT_EQ(models::read_model_ref(doc, "/missing/deeper"), std::nullopt);

  using Pair = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Pair want;
  };
  // The cases show the text and each side trimmed, a split at the first slash so the model part
  // may hold more slashes, and rejection of an empty side: "  lmstudio / qwen/qwen3.5-9b " gives
  // lmstudio and qwen/qwen3.5-9b.
  const Case cases[] = {
      {"openai/gpt-5.4", Pair({"openai", "gpt-5.4"})},
      {"  lmstudio / qwen/qwen3.5-9b ", Pair({"lmstudio", "qwen/qwen3.5-9b"})},
      {"p/", std::nullopt},
      {"/m", std::nullopt},
      {" / ", std::nullopt},
      {"no-slash", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(models::split_model_ref(c.text), c.want);
  }
}

// The trimmed value is stored as agents.defaults.<key>.primary, and a blank value removes the key.
// clear_default_model_ref removes the entry only when its provider matches with case ignored:
// "openai" leaves zai/glm-4.6v, while "ZAI" removes it and leaves an empty defaults object.
TEST(ModelRefs, SetAndClearDefault) {
  json doc = json::object();
  models::set_agent_default_model(doc, "imageModel", std::string_view("  zai/glm-4.6v "));
  EXPECT_EQ(doc, json({{"agents", {{"defaults", {{"imageModel", {{"primary", "zai/glm-4.6v"}}}}}}}}));
  models::clear_default_model_ref(doc, "imageModel", "openai");
  EXPECT_TRUE(doc["agents"]["defaults"].contains("imageModel"));
  models::clear_default_model_ref(doc, "imageModel", "ZAI");
  EXPECT_EQ(doc, json({{"agents", {{"defaults", json::object()}}}}));
  models::set_agent_default_model(doc, "model", std::string_view("a/b"));
  models::set_agent_default_model(doc, "model", std::string_view("   "));
  EXPECT_FALSE(doc["agents"]["defaults"].contains("model"));
}

// The mask counts characters, not bytes. A key of 8 characters or fewer becomes "****", and a
// longer one shows its first 4 and last 4 around "...". The 11-character multibyte key keeps 4 and
// 4, while the 8-character one is fully masked.
TEST(Overview, KeyMask) {
  struct Case {
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"12345678", "****"},
      {"123456789", "1234...6789"},
      {"", "****"},
      {"密钥一二三四五六七八九", "密钥一二...六七八九"},
      {"一二三四五六七八", "****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(models::mask_api_key(c.key), c.want);
  }
}

class OverviewTest : public ModelsTest {
 protected:
  // Reparses the ordered form as plain json so that cases compare by member name. A build failure
  // returns null after the EXPECT has recorded it.
  json overview_of(const json& config) {
    auto built = models::overview_of(config);
    EXPECT_TRUE(built) << built.error();
    return built ? json::parse(models::to_ordered_json(*built).dump()) : json();
  }
};

// Each case lists only the members it checks. An object reference with only fallbacks gives null.
// available_models holds the keys of agents.defaults.models sorted by byte value, so "A/1" comes
// before "b/2". The audio model joins the audio entry's provider and model, and tts_model needs
// messages.tts.provider to pick the provider's entry.
TEST_F(OverviewTest, RoutesAndAllowList) {
  struct Case {
    const char* name;
    json config;
    json want;  // the members to compare
  };
  const Case cases[] = {
      {"empty",
       json::object(),
       {{"primary_model", nullptr}, {"image_model", nullptr}, {"image_generation_model", nullptr},
        {"video_generation_model", nullptr}, {"audio_model", nullptr}, {"tts_provider", nullptr},
        {"tts_model", nullptr}, {"configured_providers", json::array()}, {"available_models", json::array()}}},
      {"reference forms",
       {{"agents", {{"defaults", {{"model", "openai/gpt-5.4"}, {"imageModel", {{"primary", "z/v"}}},
                                  {"videoGenerationModel", {{"fallbacks", {"a/b"}}}},
                                  {"models", {{"b/2", json::object()}, {"A/1", json::object()}}}}}}}},
       {{"primary_model", "openai/gpt-5.4"}, {"image_model", "z/v"}, {"video_generation_model", nullptr},
        {"available_models", {"A/1", "b/2"}}}},
      {"audio and tts routes",
       {{"tools", {{"media", {{"audio", {{"models", {{{"provider", "openai"}, {"model", "gpt-4o-transcribe"}}}}}}}}}},
        {"messages", {{"tts", {{"provider", "openai"}, {"providers", {{"openai", {{"model", "gpt-4o-mini-tts"}}}}}}}}}},
       {{"audio_model", "openai/gpt-4o-transcribe"}, {"tts_provider", "openai"}, {"tts_model", "gpt-4o-mini-tts"}}},
      {"audio entry without model, tts model without provider",
       {{"tools", {{"media", {{"audio", {{"models", {{{"provider", "openai"}}}}}}}}}},
        {"messages", {{"tts", {{"providers", {{"openai", {{"model", "m"}}}}}}}}}},
       {{"audio_model", nullptr}, {"tts_provider", nullptr}, {"tts_model", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = overview_of(c.config);
    for (auto it = c.want.begin(); it != c.want.end(); ++it) {
      EXPECT_EQ(got[it.key()], it.value()) << it.key();
    }
  }
}

// Providers are sorted by byte value: Alpha, beta, zeta. A non-object entry still appears, with an
// empty base_url and nulls. A non-string baseUrl reads as "". When a provider sets no api of its
// own, its api_type comes from a model's api: beta takes openai-responses from y, and zeta takes
// ollama from M.
TEST_F(OverviewTest, Providers) {
  const json config = {
      {"agents", {{"defaults", {{"model", {{"primary", "zeta/M"}}}}}}},
      {"models",
       {{"providers",
         {{"zeta",
           {{"baseUrl", "https://z"}, {"authHeader", true}, {"apiKey", "config-key-123"},
            {"models",
             {{{"name", "no id"}},
              {{"id", "m"}},
              {{"id", "M"}, {"api", "ollama"}, {"input", {"text", "image", "audio"}}, {"contextWindow", -1},
               {"maxTokens", 1.5}, {"reasoning", true}},
              {{"id", "v"}, {"input", {"video"}}, {"managerTags", {"video-generation"}}, {"contextWindow", 4294967296ULL}},
              {{"id", "t"}, {"name", ""}, {"input", {"image", 3}}, {"managerTags", {1, 2}}, {"maxTokens", 8192}}}}}},
          {"Alpha", "a text entry"},
          {"beta", {{"baseUrl", 5}, {"models", {{{"id", "x"}}, {{"id", "y"}, {"api", "openai-responses"}}}}}}}}}}};
  const json got = overview_of(config);
  const json& providers = got["configured_providers"];
  ASSERT_EQ(providers.size(), 3u);
  EXPECT_EQ(providers[0], json({{"name", "Alpha"}, {"base_url", ""}, {"api_type", nullptr}, {"auth_header", nullptr},
                                {"api_key", nullptr}, {"api_key_masked", nullptr}, {"has_api_key", false},
                                {"models", json::array()}}));
  EXPECT_EQ(providers[1]["name"], "beta");
  EXPECT_EQ(providers[1]["base_url"], "");
  EXPECT_EQ(providers[1]["api_type"], "openai-responses");
  const json& zeta = providers[2];
  EXPECT_EQ(zeta["api_type"], "ollama");
  EXPECT_EQ(zeta["auth_header"], true);
  EXPECT_EQ(zeta["api_key"], "config-key-123");
  // "config-key-123" has 14 characters, so it keeps "conf" and "-123".
  EXPECT_EQ(zeta["api_key_masked"], "conf...-123");
  EXPECT_EQ(zeta["has_api_key"], true);
  const json& models = zeta["models"];
  // The model without an id is dropped, which leaves four. A model with no name, input or tags
  // takes its id as name, ["text"] as input, and ["text"] as tags.
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0], json({{"full_id", "zeta/m"}, {"id", "m"}, {"name", "m"}, {"api_type", nullptr},
                             {"context_window", nullptr}, {"max_tokens", nullptr}, {"input", {"text"}},
                             {"reasoning", nullptr}, {"managerTags", {"text"}}, {"is_primary", false}}));
  EXPECT_EQ(models[1]["managerTags"], json({"text", "image-understanding", "audio-transcription"}));
  // Only usable limits are kept: contextWindow -1, maxTokens 1.5 and, for v, 4294967296 (2^32) all
  // read as null, while t's 8192 stays.
  EXPECT_EQ(models[1]["context_window"], nullptr);
  EXPECT_EQ(models[1]["max_tokens"], nullptr);
  // The primary "zeta/M" matches M's full_id exactly; "zeta/m" differs in case and is not primary.
  EXPECT_EQ(models[1]["is_primary"], true);
  EXPECT_EQ(models[2]["managerTags"], json({"video-generation"}));
  EXPECT_EQ(models[2]["context_window"], nullptr);
  EXPECT_EQ(models[3]["name"], "");
  // The non-string input 3 is dropped. The non-string tags are ignored, so t's tags are derived
  // from its input: image gives text plus image-understanding. An empty name stays empty.
  EXPECT_EQ(models[3]["input"], json({"image"}));
  EXPECT_EQ(models[3]["managerTags"], json({"text", "image-understanding"}));
  EXPECT_EQ(models[3]["max_tokens"], 8192);
}

// OpenClaw refuses `managerTags` in its file: a saved catalogue model takes the catalogue's
// tags, a model the catalogue does not list under that provider keeps the derived ones.
TEST_F(OverviewTest, StoredModelWithoutTagsTakesTheCatalogueTags) {
  // "custom" sorts before "openai", so providers[0] is custom.
  const json config = {
      {"models",
       {{"providers",
         {{"openai",
           {{"models",
             {{{"id", "gpt-image-2"}, {"input", {"text"}}},
              {{"id", "sora-2"}, {"input", {"text"}}},
              {{"id", "gpt-4o-mini-tts"}, {"input", {"text"}}},
              {{"id", "gpt-4o-transcribe"}, {"input", {"audio"}}, {"managerTags", {"text"}}},
              {{"id", "my-own-model"}, {"input", {"text", "image"}}}}}}},
          {"custom", {{"models", {{{"id", "gpt-image-2"}, {"input", {"text"}}}}}}}}}}}};
  const json got = overview_of(config);
  const json& providers = got["configured_providers"];
  ASSERT_EQ(providers.size(), 2u);
  const json& custom = providers[0]["models"];
  const json& openai = providers[1]["models"];
  struct Case {
    const char* name;
    json tags;
    json want;
  };
  // Catalogue tags apply only when both provider and id match a catalogue row. Stored managerTags
  // take precedence over them, and any other model gets tags derived from its input.
  const Case cases[] = {
      {"image generation", openai[0]["managerTags"], {"image-generation"}},
      {"video generation", openai[1]["managerTags"], {"video-generation"}},
      {"speech", openai[2]["managerTags"], {"tts"}},
      {"stored tags win", openai[3]["managerTags"], {"text"}},
      {"not in the catalogue", openai[4]["managerTags"], {"text", "image-understanding"}},
      {"same id under another provider", custom[0]["managerTags"], {"text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tags, c.want);
  }
}

// With agentId "other", the key still comes from main's store. The answer's first member is
// primary_model, and "sk-overview-key" (15 characters) masks to "sk-o...-key". A store cut off
// inside the key must then make the command fail without the key appearing in its answer or in the
// captured logs.
TEST_F(OverviewTest, CommandReadsKeysAndFailsOnADamagedStore) {
  write_config({{"models", {{"providers", {{"openai", {{"baseUrl", "https://api.openai.com/v1"}}}}}}}});
  write_json(store_path("main"), store_with("openai:default", "openai", "sk-overview-key"));
  auto answer = store_testing::call_command("get_ai_config", {{"agentId", "other"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const auto ordered = nlohmann::ordered_json::parse(answer.json_text);
  EXPECT_EQ(ordered.begin().key(), "primary_model");
  EXPECT_EQ(ordered["configured_providers"][0]["api_key"], "sk-overview-key");
  EXPECT_EQ(ordered["configured_providers"][0]["api_key_masked"], "sk-o...-key");

  write_file(store_path("main"), "{\"profiles\": {\"openai:default\": {\"key\": \"sk-overview-key");
  LogCapture logs;
  answer = store_testing::call_command("get_ai_config", json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json_text.find("sk-overview"), std::string::npos) << answer.json_text;
  EXPECT_EQ(logs.text().find("sk-overview"), std::string::npos);
}

}  // namespace
