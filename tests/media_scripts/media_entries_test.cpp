/*
 * Checks the pure helpers that tie media entries in openclaw.json to the built-in scripts, without
 * touching the disk. media_script_key reduces a command text to a lower-case file name with no
 * folders and no extension. complete_media_entries uses that key to find a preset of the same
 * capability and rewrites a matching CLI entry in place. It takes missing arguments from
 * default_media_args.
 */
#include "media_scripts/media_entries.h"

#include <gtest/gtest.h>

#include <optional>

using nlohmann::json;

namespace {

const std::string k_dir = "/home/u/.openclaw/model-script";

// Upper-cases ASCII letters only; other bytes pass through unchanged.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

/// The twelve presets as deployment gives them, without touching the disk.
std::vector<media_scripts::BuiltinMediaPreset> presets() {
  // Builds presets in the order provider, then image, video and audio. Each label is empty and
  // each command is k_dir/provider/id.mjs.
  std::vector<media_scripts::BuiltinMediaPreset> out;
  for (const char* provider : {"zhipu", "mimo", "qwen", "doubao"}) {
    for (const auto& [capability, suffix] :
         {std::pair{"image", "-image-understanding"}, {"video", "-video-understanding"},
          {"audio", "-audio-transcription"}}) {
      const std::string id = std::string(provider) + suffix;
      out.push_back({id, "", provider, capability, k_dir + "/" + provider + "/" + id + ".mjs"});
    }
  }
  return out;
}

// Keys are lower-cased, split at either kind of slash, trimmed part by part (a full-width blank
// included) and stripped of the last extension only, so /x/a.b.mjs gives a.b. A trailing
// separator, or nothing left before the extension, gives nullopt.
TEST(MediaScriptKeyTest, FileNameWithoutFoldersAndExtension) {
  struct Case {
    const char* name;
    const char* command;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"absolute path in mixed case", "/Users/a/.openclaw/model-script/zhipu/Zhipu-Image-Understanding.MJS",
       "zhipu-image-understanding"},
      {".cmd name", "zhipu-image-understanding.cmd", "zhipu-image-understanding"},
      {"backslashes", "C:\\scripts\\qwen-audio-transcription.mjs", "qwen-audio-transcription"},
      {"blanks around each part", "  /x/ mimo-video-understanding .mjs  ", "mimo-video-understanding"},
      {"no extension", "doubao-image-understanding", "doubao-image-understanding"},
      {"only the last dot counts", "/x/a.b.mjs", "a.b"},
      {"full-width blank trimmed", "\xE3\x80\x80zhipu\xE3\x80\x80", "zhipu"},
      {"trailing slash", "/x/zhipu-image-understanding/", std::nullopt},
      {"trailing backslash", "zhipu\\", std::nullopt},
      {"only an extension", "/x/.mjs", std::nullopt},
      {"blank before the extension", "/x/  .mjs", std::nullopt},
      {"blank", "   ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_scripts::media_script_key(c.command), c.want);
  }
}

// An entry is completed only when its type is cli in any letter case, its command is a non-blank
// string, and its key names a preset of the capability it sits under. Type then becomes lower-case
// cli and command becomes the preset's path. args is filled in when missing, empty or not an
// array; other members such as timeout stay.
TEST(MediaEntriesTest, CliEntriesNamingAPresetAreCompleted) {
  const std::string zhipu_image = k_dir + "/zhipu/zhipu-image-understanding.mjs";
  const std::string qwen_audio = k_dir + "/qwen/qwen-audio-transcription.mjs";
  const std::string mimo_video = k_dir + "/mimo/mimo-video-understanding.mjs";
  const json image_args = {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"};
  const json audio_args = {"{{MediaPath}}", "{{Language}}", "{{MaxChars}}"};
  struct Case {
    const char* name;
    const char* capability;
    json entry;
    json want;  // null: left as it was
  };
  const std::vector<Case> cases = {
      {"CLI with the bare zhipu image name and no args", "image",
       {{"type", "CLI"}, {"command", "zhipu-image-understanding"}},
       {{"type", "cli"}, {"command", zhipu_image}, {"args", image_args}}},
      {"non-empty args kept", "image",
       {{"type", "cli"}, {"command", "zhipu-image-understanding"}, {"args", {"--x"}}},
       {{"type", "cli"}, {"command", zhipu_image}, {"args", {"--x"}}}},
      {"empty args replaced", "image",
       {{"type", "Cli"}, {"command", "zhipu-image-understanding"}, {"args", json::array()}},
       {{"type", "cli"}, {"command", zhipu_image}, {"args", image_args}}},
      {"args of another kind replaced, other members kept", "image",
       {{"type", "cli"}, {"command", " zhipu-image-understanding "}, {"args", "x"}, {"timeout", 5}},
       {{"type", "cli"}, {"command", zhipu_image}, {"args", image_args}, {"timeout", 5}}},
      {"zhipu audio preset under image left alone", "image",
       {{"type", "cli"}, {"command", "zhipu-audio-transcription"}}, nullptr},
      {"qwen audio file name in capitals under audio", "audio",
       {{"type", "cli"}, {"command", "/old/place/QWEN-AUDIO-TRANSCRIPTION.MJS"}},
       {{"type", "cli"}, {"command", qwen_audio}, {"args", audio_args}}},
      {"the preset's own path in another case", "video",
       {{"type", "CLI"}, {"command", "  " + upper(mimo_video) + " "}, {"args", {"a"}}},
       {{"type", "cli"}, {"command", mimo_video}, {"args", {"a"}}}},
      {"an unknown script", "image", {{"type", "cli"}, {"command", "/bin/my-tool"}}, nullptr},
      {"a provider entry", "image",
       {{"type", "provider"}, {"command", "zhipu-image-understanding"}}, nullptr},
      {"no type", "image", {{"command", "zhipu-image-understanding"}}, nullptr},
      {"a blank command", "image", {{"type", "cli"}, {"command", "  "}}, nullptr},
      {"a command of another kind", "image", {{"type", "cli"}, {"command", 7}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry sits first, beside a string and a number, so each case also shows that non-object
    // members are passed over and order is kept.
    json document = {{"tools", {{"media", {{c.capability, {{"models", {c.entry, "text", 1}}}}}}}}};
    media_scripts::complete_media_entries(document, presets());
    const json& models = document["tools"]["media"][c.capability]["models"];
    ASSERT_EQ(models.size(), 3u);
    // A null want means the entry must come back unchanged.
    EXPECT_EQ(models[0], c.want.is_null() ? c.entry : c.want);
    EXPECT_EQ(models[1], "text");
    EXPECT_EQ(models[2], 1);
  }
}

TEST(MediaEntriesTest, DocumentsWithoutMediaModelsStayAsTheyAre) {
  // None of these documents may change: a root that is not an object, tools or media of the wrong
  // kind, models held as an object, a capability holding the list directly, and a capability name
  // outside image, video and audio.
  for (const char* text : {R"([1])", R"({"tools": []})", R"({"tools": {"media": "x"}})",
                           R"({"tools": {"media": {"image": {"models": {"type": "cli"}}}}})",
                           R"({"tools": {"media": {"image": [{"type": "cli", "command": "zhipu-image-understanding"}]}}})",
                           R"({"tools": {"media": {"pictures": {"models": [{"type": "cli", "command": "zhipu-image-understanding"}]}}}})"}) {
    SCOPED_TRACE(text);
    json document = json::parse(text);
    media_scripts::complete_media_entries(document, presets());
    EXPECT_EQ(document, json::parse(text));
  }
}

// Understanding presets get MediaPath, Prompt and MaxChars, and transcription presets get Language
// in place of Prompt. An id that is not a preset gets MediaPath alone, even when it shares the
// transcription suffix.
TEST(MediaEntriesTest, DefaultArgumentsByPresetId) {
  EXPECT_EQ(media_scripts::default_media_args("doubao-video-understanding"),
            (std::vector<std::string>{"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"}));
  EXPECT_EQ(media_scripts::default_media_args("mimo-audio-transcription"),
            (std::vector<std::string>{"{{MediaPath}}", "{{Language}}", "{{MaxChars}}"}));
  EXPECT_EQ(media_scripts::default_media_args("other-audio-transcription"),
            (std::vector<std::string>{"{{MediaPath}}"}));
}

}  // namespace
