/*
 * Checks the eighteen media scripts compiled into the program and how they are deployed under
 * model-script in the state directory. embedded_media_scripts gives path and text pairs in a fixed
 * order. deploy_builtin_media_scripts writes each pair as an executable file and returns twelve
 * presets, one per provider and capability, which the get_builtin_multimodal_catalog command also
 * reports. Deploying again rewrites files that were deleted, edited or lost their mode, and each
 * failing step is named by its error prefix. A concurrent reader must only ever see an old or a
 * new script in full.
 */
#include "media_scripts/builtin_scripts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "media_scripts/embedded_scripts.h"
#include "store/file_write.h"
#include "store/store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class BuiltinScriptsTest : public StoreTest {
 protected:
  // Folder that deployment fills; each embedded relative_path is placed under it.
  fs::path script_dir() const { return state_dir() / "model-script"; }
};

// Shared modules come first, then each provider's common module followed by image, video and
// audio. The common modules are not presets, which is how 18 files yield 12 presets.
const std::vector<std::string> k_deploy_order = {
    "shared/media-normalize.mjs",          "shared/provider-errors.mjs",
    "zhipu/zhipu-common.mjs",              "zhipu/zhipu-image-understanding.mjs",
    "zhipu/zhipu-video-understanding.mjs", "zhipu/zhipu-audio-transcription.mjs",
    "mimo/mimo-common.mjs",                "mimo/mimo-image-understanding.mjs",
    "mimo/mimo-video-understanding.mjs",   "mimo/mimo-audio-transcription.mjs",
    "qwen/qwen-common.mjs",                "qwen/qwen-image-understanding.mjs",
    "qwen/qwen-video-understanding.mjs",   "qwen/qwen-audio-transcription.mjs",
    "doubao/doubao-common.mjs",            "doubao/doubao-image-understanding.mjs",
    "doubao/doubao-video-understanding.mjs", "doubao/doubao-audio-transcription.mjs",
};

TEST(EmbeddedScriptsTest, EighteenTextsInDeploymentOrderAsStaged) {
  const auto scripts = media_scripts::embedded_media_scripts();
  // The size is asserted first so the indexed loop below never reads past k_deploy_order.
  ASSERT_EQ(scripts.size(), k_deploy_order.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(k_deploy_order[i]);
    EXPECT_EQ(scripts[i].relative_path, k_deploy_order[i]);
    // Only the shared error module goes without the interpreter line.
    const bool plain_module = scripts[i].relative_path == "shared/provider-errors.mjs";
    EXPECT_EQ(scripts[i].text.starts_with("#!/usr/bin/env node\n"), !plain_module);
    EXPECT_EQ(scripts[i].text.find('@'), std::string_view::npos) << "a template placeholder is left";
  }
  // The shared modules are deployed exactly as kept in the source tree.
  EXPECT_EQ(scripts[0].text,
            read_file(fs::path(VEXLAN_SOURCE_DIR) / "resources/media/shared/media-normalize.mjs"));
  EXPECT_EQ(scripts[1].text,
            read_file(fs::path(VEXLAN_SOURCE_DIR) / "resources/media/shared/provider-errors.mjs"));
}

// The second round deploys over an existing tree and must leave the same text and mode 0755. The
// walk afterwards must list only the eighteen scripts and their five folders.
TEST_F(BuiltinScriptsTest, DeploysEighteenExecutableFilesTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto presets = media_scripts::deploy_builtin_media_scripts();
    ASSERT_TRUE(presets) << presets.error();
    EXPECT_EQ(presets->size(), 12u);
    for (const auto& script : media_scripts::embedded_media_scripts()) {
      const fs::path file = script_dir() / script.relative_path;
      SCOPED_TRACE(file.string());
      EXPECT_EQ(file_mode(file), 0755u);
      EXPECT_EQ(read_file(file), script.text);
    }
  }
  // Folders are made private like every folder on the way to a state file.
  EXPECT_EQ(file_mode(script_dir()), 0700u);
  EXPECT_EQ(file_mode(script_dir() / "doubao"), 0700u);
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(script_dir())) {
    names.insert(fs::relative(entry.path(), script_dir()).string());
  }
  std::set<std::string> want(k_deploy_order.begin(), k_deploy_order.end());
  for (const char* folder : {"shared", "zhipu", "mimo", "qwen", "doubao"}) {
    want.insert(folder);
  }
  EXPECT_EQ(names, want) << "no temporary files are left beside the scripts";
}

// One script is deleted, one is rewritten and one loses its execute bits before the command runs.
// The command must redeploy before it answers, restoring all three.
TEST_F(BuiltinScriptsTest, CatalogAnswersThroughTheDispatcherAndRepairsScripts) {
  ASSERT_TRUE(media_scripts::deploy_builtin_media_scripts());
  const fs::path deleted = script_dir() / "qwen" / "qwen-common.mjs";
  const fs::path edited = script_dir() / "zhipu" / "zhipu-image-understanding.mjs";
  const fs::path chmodded = script_dir() / "shared" / "provider-errors.mjs";
  const std::string edited_text = read_file(edited);
  fs::remove(deleted);
  write_file(edited, "console.log('changed');\n");
  fs::permissions(chmodded, fs::perms::owner_read | fs::perms::owner_write);

  Answer answer = call_command("get_builtin_multimodal_catalog", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_TRUE(fs::exists(deleted));
  EXPECT_EQ(read_file(edited), edited_text);
  EXPECT_EQ(file_mode(chmodded), 0755u);

  // Keys in their declared order, presets in catalogue order.
  const auto view = nlohmann::ordered_json::parse(answer.json_text);
  // The answer object may hold nothing but the presets member.
  ASSERT_EQ(view.size(), 1u);
  const auto& presets = view.at("presets");
  struct Want {
    const char* id;
    const char* label;
    const char* provider;
    const char* capability;
  };
  const std::vector<Want> wants = {
      {"zhipu-image-understanding", "智谱图片理解", "zhipu", "image"},
      {"zhipu-video-understanding", "智谱视频理解", "zhipu", "video"},
      {"zhipu-audio-transcription", "智谱音频转写", "zhipu", "audio"},
      {"mimo-image-understanding", "小米 MiMo 图片理解", "mimo", "image"},
      {"mimo-video-understanding", "小米 MiMo 视频理解", "mimo", "video"},
      {"mimo-audio-transcription", "小米 MiMo 音频转写", "mimo", "audio"},
      {"qwen-image-understanding", "阿里千问 图片理解", "qwen", "image"},
      {"qwen-video-understanding", "阿里千问 视频理解", "qwen", "video"},
      {"qwen-audio-transcription", "阿里千问 音频转写", "qwen", "audio"},
      {"doubao-image-understanding", "豆包 图片理解", "doubao", "image"},
      {"doubao-video-understanding", "豆包 视频理解", "doubao", "video"},
      {"doubao-audio-transcription", "豆包 音频转写", "doubao", "audio"},
  };
  ASSERT_EQ(presets.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(wants[i].id);
    const auto& preset = presets[i];
    std::vector<std::string> keys;
    for (const auto& item : preset.items()) {
      keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "provider", "capability", "command"}));
    EXPECT_EQ(preset["id"], wants[i].id);
    EXPECT_EQ(preset["label"], wants[i].label);
    EXPECT_EQ(preset["provider"], wants[i].provider);
    EXPECT_EQ(preset["capability"], wants[i].capability);
    // Each command must be the absolute path provider/id.mjs under the script folder, and access
    // with X_OK must succeed on it.
    const fs::path command = preset["command"].get<std::string>();
    EXPECT_TRUE(command.is_absolute());
    EXPECT_EQ(command, script_dir() / wants[i].provider / (std::string(wants[i].id) + ".mjs"));
    EXPECT_EQ(::access(command.c_str(), X_OK), 0);
  }
}

TEST_F(BuiltinScriptsTest, RelativeStateDirectoryGivesAbsoluteCommands) {
  // OPENCLAW_STATE_DIR is set below to a path relative to this working directory, yet the first
  // preset's command must come back absolute. The expected value is built from
  // fs::canonical(m_root).
  fs::current_path(m_root);
  ::setenv("OPENCLAW_STATE_DIR", "relative-state", 1);
  auto presets = media_scripts::deploy_builtin_media_scripts();
  ASSERT_TRUE(presets) << presets.error();
  EXPECT_EQ(fs::path(presets->front().command),
            fs::canonical(m_root) / "relative-state/model-script/zhipu/zhipu-image-understanding.mjs");
  EXPECT_TRUE(fs::exists(presets->front().command));
}

// When the script folder's path is a regular file, the command fails with the folder-creation
// prefix and leaves that file's text as it was.
TEST_F(BuiltinScriptsTest, ScriptFolderThatIsAFileFails) {
  write_file(script_dir(), "not a folder");
  Answer answer = call_command("get_builtin_multimodal_catalog", json::object());
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(json::parse(answer.json_text).get<std::string>().starts_with("创建内置脚本目录失败: "))
      << answer.json_text;
  EXPECT_EQ(read_file(script_dir()), "not a folder");
}

TEST_F(BuiltinScriptsTest, WriteFailuresNameTheirStep) {
  // A provider folder taken by a plain file: its scripts' parent cannot be made.
  fs::create_directories(script_dir());
  // mimo comes after zhipu in deployment order, so every zhipu script is already on disk when
  // creating the mimo folder fails.
  write_file(script_dir() / "mimo", "x");
  auto presets = media_scripts::deploy_builtin_media_scripts();
  ASSERT_FALSE(presets);
  EXPECT_TRUE(presets.error().starts_with("创建内置脚本目录失败: ")) << presets.error();
  // Scripts written before the failure stay.
  EXPECT_TRUE(fs::exists(script_dir() / "zhipu" / "zhipu-audio-transcription.mjs"));

  // A script path taken by a folder cannot be replaced.
  fs::remove(script_dir() / "mimo");
  // Once the mimo file is removed, deployment gets as far as qwen, where a folder that holds a
  // child sits at the script's path. The error then carries the write prefix, not the folder
  // prefix.
  fs::create_directories(script_dir() / "qwen" / "qwen-common.mjs" / "inside");
  presets = media_scripts::deploy_builtin_media_scripts();
  ASSERT_FALSE(presets);
  EXPECT_TRUE(presets.error().starts_with("写入内置脚本失败: ")) << presets.error();
}

// old is a run of x half as long as the fresh script. Any read equal to neither text counts as
// torn. Each of the 20 rounds swaps old in with write_file_atomic, then lets deployment put the
// fresh text back.
TEST_F(BuiltinScriptsTest, ReadersSeeTheOldOrTheNewScriptWhole) {
  ASSERT_TRUE(media_scripts::deploy_builtin_media_scripts());
  const fs::path file = script_dir() / "shared" / "media-normalize.mjs";
  const std::string fresh = read_file(file);
  const std::string old = std::string(fresh.size() / 2, 'x');
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(file);
      if (seen != old && seen != fresh) {
        ++torn;
      }
      ++reads;
    }
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(store::write_file_atomic(file, old));
    ASSERT_TRUE(media_scripts::deploy_builtin_media_scripts());
  }
  done = true;
  reader.join();
  // A nonzero read count makes sure the zero torn count rests on at least one read.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
