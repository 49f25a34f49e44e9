// The media default routes: the edits of openclaw.json, the checks that refuse before
// anything is read, and the refresh asked only after a save.

#include "media/media_defaults.h"

#include <gtest/gtest.h>

#include "models/models_fixture.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"

namespace {

using namespace models_testing;
using media::MediaDefaults;

// m_refresh comes from refresh_spy and is passed to every save, and the tests read m_labels to see
// which refresh labels were asked for.
class MediaDefaultsTest : public ModelsTest {
 protected:
  models::RefreshGateway m_refresh = refresh_spy();

  /// A document holding every route the command edits, with neighbours it must keep.
  static json routed() {
    // imageGenerationModel carries fallbacks and videoGenerationModel is a bare string, so the
    // saves meet both shapes.
    return {
        {"agents",
         {{"defaults",
           {{"model", {{"primary", "stub/chat"}}},
            {"imageModel", {{"primary", "old/vision"}}},
            {"imageGenerationModel", {{"primary", "old/draw"}, {"fallbacks", {"old/draw2"}}}},
            {"videoGenerationModel", "old/film"}}}}},
        {"tools",
         {{"media",
           {{"concurrency", 3},
            {"audio",
             {{"enabled", true},
              {"maxBytes", 1024},
              {"models",
               {{{"provider", "a"}, {"model", "one"}},
                {{"type", "cli"}, {"command", "/x/asr.mjs"}}}}}}}}}},
        {"messages",
         {{"tts",
           {{"provider", "openai"},
            {"summaryModel", "stub/chat"},
            {"providers", {{"openai", {{"model", "tts-1"}, {"voice", "alloy"}}}}}}}}},
    };
  }
};

TEST_F(MediaDefaultsTest, RoutesAreWrittenRemovedAndRefreshed) {
  struct Case {
    const char* name;
    MediaDefaults routes;
    json want;  // the document after the save
  };
  // With every route empty, the three agent keys go and audio loses enabled and models, keeping
  // maxBytes. Only provider is dropped from tts, so summaryModel and providers stay.
  json cleared = routed();
  for (const char* key : {"imageModel", "imageGenerationModel", "videoGenerationModel"}) {
    cleared["agents"]["defaults"].erase(key);
  }
  cleared["tools"]["media"]["audio"] = {{"maxBytes", 1024}};
  cleared["messages"]["tts"].erase("provider");

  // Set routes become objects holding only primary, which drops the old fallbacks. The audio list
  // of two shrinks to one entry.
  json replaced = routed();
  replaced["tools"]["media"]["audio"]["models"] =
      json::array({{{"provider", "stub"}, {"model", "whisper/large"}}});
  replaced["agents"]["defaults"]["imageModel"] = {{"primary", "stub/vision"}};
  replaced["agents"]["defaults"]["imageGenerationModel"] = {{"primary", "stub/draw"}};
  replaced["agents"]["defaults"]["videoGenerationModel"] = {{"primary", "stub/film"}};

  // The chosen provider's entry gets the trimmed model, and other providers such as openai stay.
  json tts_model = cleared;
  tts_model["messages"]["tts"]["provider"] = "eleven";
  tts_model["messages"]["tts"]["providers"]["eleven"] = {{"model", "v3"}};

  // A blank TTS model removes model from the chosen provider but keeps its voice.
  json tts_only = cleared;
  tts_only["messages"]["tts"]["provider"] = "openai";
  tts_only["messages"]["tts"]["providers"]["openai"] = {{"voice", "alloy"}};

  // MediaDefaults fields are, in order: image, image generation, video generation, audio, TTS
  // provider and TTS model. Values are trimmed, and the audio text splits at its first slash, so
  // stub/whisper/large gives provider stub and model whisper/large.
  const Case cases[] = {
      {"all empty", {}, cleared},
      {"blanks only", {" ", "", "\t", "  ", "", "  "}, cleared},
      {"audio model replaces a list of two",
       {" stub/vision ", "stub/draw", "stub/film", "stub/whisper/large", std::nullopt, std::nullopt},
       [&] {
         json want = replaced;
         want["messages"]["tts"].erase("provider");
         return want;
       }()},
      {"tts provider with a model", {{}, {}, {}, {}, "eleven", " v3 "}, tts_model},
      {"tts provider without a model", {{}, {}, {}, {}, "openai", "   "}, tts_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh file and an empty label list, so one save must ask for exactly
    // one refresh.
    m_labels.clear();
    write_config(routed());
    auto saved = media::save_media_defaults(c.routes, m_refresh);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, "多模态默认路由已保存");
    EXPECT_EQ(config(), c.want) << config().dump(2);
    EXPECT_EQ(m_labels, std::vector<std::string>{"多模态默认路由配置"});
  }
}

// Saving into an empty object creates the missing parents. Setting an audio model also writes
// enabled true.
TEST_F(MediaDefaultsTest, MissingContainersAreCreated) {
  write_config(json::object());
  auto saved = media::save_media_defaults({{}, {}, {}, "stub/asr", "openai", "tts-1"}, m_refresh);
  ASSERT_TRUE(saved) << saved.error();
  const json document = config();
  EXPECT_EQ(document["tools"]["media"]["audio"],
            (json{{"enabled", true}, {"models", {{{"provider", "stub"}, {"model", "asr"}}}}}));
  EXPECT_EQ(document["messages"]["tts"],
            (json{{"provider", "openai"}, {"providers", {{"openai", {{"model", "tts-1"}}}}}}));
}

// A TTS model with no provider and an audio route lacking a non-empty half on each side of a slash
// are refused. So is a touched container that is not an object, even when every route is empty.
// Only the chosen provider's entry is checked.
TEST_F(MediaDefaultsTest, RefusalsLeaveTheFileAndAskNoRefresh) {
  struct Case {
    const char* name;
    json document;
    MediaDefaults routes;
    std::string error;
  };
  // Starts from a minimal document and sets value at the JSON pointer, which creates the parents
  // on the way.
  auto with = [](const char* pointer, json value) {
    json document = {{"agents", {{"defaults", {{"model", {{"primary", "stub/chat"}}}}}}}};
    document[json::json_pointer(pointer)] = std::move(value);
    return document;
  };
  const Case cases[] = {
      {"tts model without provider", with("/tools/media", json::object()),
       {{}, {}, {}, {}, "  ", "tts-1"}, "配置 TTS 模型前，请先选择 TTS Provider"},
      {"audio model without a slash", with("/tools/media", json::object()),
       {{}, {}, {}, "whisper", {}, {}}, "音频理解模型必须为 provider/model 格式"},
      {"audio model with an empty half", with("/tools/media", json::object()),
       {{}, {}, {}, "stub/ ", {}, {}}, "音频理解模型必须为 provider/model 格式"},
      {"tools.media a list", with("/tools/media", json::array()), {},
       "保存多模态默认路由失败: tools.media 不是 JSON 对象"},
      {"tools.media.audio a text", with("/tools/media/audio", "x"), {},
       "保存多模态默认路由失败: tools.media.audio 不是 JSON 对象"},
      {"messages.tts a number", with("/messages/tts", 1), {},
       "保存多模态默认路由失败: messages.tts 不是 JSON 对象"},
      {"chosen tts provider a text", with("/messages/tts/providers/openai", "k"),
       {{}, {}, {}, {}, "openai", {}}, "保存多模态默认路由失败: messages.tts.providers.openai 不是 JSON 对象"},
      {"agents.defaults a list", json{{"agents", {{"defaults", json::array()}}}}, {},
       "保存多模态默认路由失败: agents.defaults 不是 JSON 对象"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_labels.clear();
    write_config(c.document);
    // The raw bytes are kept, so rewriting the file with the same values would also fail the check
    // below.
    const std::string before = read_file(config_path());
    auto saved = media::save_media_defaults(c.routes, m_refresh);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_TRUE(m_labels.empty());
  }
}

// Through the command layer, an absent or null member counts as no value. A refusal comes back as
// a not-ok answer whose JSON text holds the same message.
TEST_F(MediaDefaultsTest, TheCommandDecodesItsOptionalTexts) {
  write_config(json::object());
  const auto answer = store_testing::call_command(
      "save_media_defaults", {{"imageModel", "stub/vision"}, {"ttsProvider", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "多模态默认路由已保存");
  EXPECT_EQ(config()["agents"]["defaults"]["imageModel"], (json{{"primary", "stub/vision"}}));

  const auto refused = store_testing::call_command("save_media_defaults", {{"audioModel", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json_text.find("音频理解模型必须为 provider/model 格式"), std::string::npos);
}

class MediaDefaultsPeerTest : public runner_testing::PeerRunnerTest {};

// The openclaw command is written into the peer's .npm-global/bin, and the refresh callback only
// returns an empty Status. The file saved with all six routes must then pass config validate
// --json with valid true.
TEST_F(MediaDefaultsPeerTest, SavedRoutesPassTheValidator) {
  testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  auto saved = media::save_media_defaults(
      {"stub/vision", "stub/draw", "stub/film", "stub/asr", "openai", "tts-1"},
      [](std::string_view, const gateway::GatewayLogMark&) { return Status{}; });
  ASSERT_TRUE(saved) << saved.error();
  auto valid = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120,
                                                 runner::Stdin::null_device);
  ASSERT_TRUE(valid) << valid.error();
  const json answer = json::parse(*valid, nullptr, false);
  EXPECT_EQ(answer.value("valid", false), true) << *valid;
}

}  // namespace
