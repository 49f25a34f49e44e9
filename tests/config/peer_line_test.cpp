// Saves against the line of the installed OpenClaw: keys OpenClaw retired from 2026.8 on are
// refused before anything is written when such an OpenClaw is installed.

#include "config/peer_line.h"
#include "runner/openclaw_package.h"

#include <gtest/gtest.h>

#include "install/version_probes.h"
#include "runner/runner_fixture.h"

namespace {

using nlohmann::json;
using namespace runner_testing;
using store_testing::Answer;
using store_testing::call_command;

// The version is the dotted number in the CLI text, with or without the product name and the hash
// in brackets. "v22" yields no version. Versions from 2026.8.1 on count as newer than the line the
// manager writes. 2026.7.33 and 2026.5.7 do not.
TEST(OpenClawLine, VersionTextsAndTheirLine) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
    bool newer;
  };
  const Case cases[] = {
      {"OpenClaw 2026.9.6 (0d5a2c1)", "2026.9.6", true},
      {"2026.8.1", "2026.8.1", true},
      {"OpenClaw 2027.1.2", "2027.1.2", true},
      {"OpenClaw 2026.7.33 (a1)", "2026.7.33", false},
      {"OpenClaw 2026.5.7 (eeef486)", "2026.5.7", false},
      {"openclaw v22 unknown", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runner::openclaw_version_in(c.text), c.version);
    if (c.version) {
      EXPECT_EQ(config::openclaw_line_newer_than_written(*c.version), c.newer);
    }
  }
}

// The fixture installs the fake openclaw command and points the version probe at the CLI, so each
// save asks the command for its version. TearDown clears the probe so later tests run without one.
class PeerLineTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    config::set_openclaw_version_probe(install::openclaw_cli_version);
  }
  void TearDown() override {
    config::set_openclaw_version_probe(std::nullopt);
    RunnerTest::TearDown();
  }
};

TEST_F(PeerLineTest, RetiredKeysAreRefusedBeforeAnyWriteOnlyByANewerLine) {
  // Both files are rewritten before every case, so the byte comparisons below show that a refused
  // save touched nothing.
  const std::string stored = "{\n  \"gateway\": {\n    \"port\": 18789\n  }\n}\n";
  const std::string stored_settings = "{\n  \"preventSleep\": {\n    \"enabled\": false\n  }\n}\n";
  struct Case {
    const char* name;
    const char* version;
    json view;
    std::string want;  // empty: saved
  };
  // The refusal names the installed version read from the command's output.
  const std::string refused_prefix = "配置未保存：已安装的 OpenClaw 2026.9.6 不再接受这些配置项: ";
  const std::string line = "。本应用写入的是 OpenClaw 2026.5 版本线的配置（适用于 2026.8 之前的 OpenClaw）";
  // The retired keys are listed in a fixed order. plugins.bundledDiscovery is listed too, though
  // the view holds only plugins.allow: it is a key the save would write itself.
  const std::vector<Case> cases = {
      {"an agent list on 2026.9.6", "OpenClaw 2026.9.6 (0d5a2c1)",
       {{"agents", {{"list", json::array({{{"id", "main"}}})}}}, {"meta", {{"manager", {{"preventSleep", {{"enabled", true}}}}}}}},
       refused_prefix + "agents.list" + line},
      {"every retired key the manager writes", "OpenClaw 2026.9.6 (0d5a2c1)",
       json::parse(R"({"agents": {"list": [], "defaults": {"memorySearch": {"enabled": true},
         "imageGenerationModel": {"primary": "a/b"}}}, "messages": {"tts": {}},
         "tools": {"media": {"audio": {"models": []}}}, "plugins": {"allow": ["feishu"]},
         "meta": {"lastTouchedAt": "2026-12-15T00:00:00Z"}})"),
       refused_prefix +
           "agents.list, agents.defaults.memorySearch, agents.defaults.imageGenerationModel, messages.tts, "
           "tools.media.audio.models, plugins.bundledDiscovery, meta.lastTouchedAt" + line},
      {"still-valid keys on 2026.9.6", "OpenClaw 2026.9.6 (0d5a2c1)",
       {{"gateway", {{"port", 18790}}}}, ""},
      {"the line the manager writes for", "OpenClaw 2026.5.7 (eeef486)",
       {{"agents", {{"list", json::array({{{"id", "main"}}})}}}}, ""},
      {"no version to compare with", "", {{"agents", {{"list", json::array()}}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), stored);
    write_file(settings_path(), stored_settings);
    ::setenv("FAKE_OPENCLAW_STDOUT", c.version, 1);
    ::setenv("FAKE_OPENCLAW_EXIT", *c.version ? "0" : "1", 1);
    // The version is probed before anything is written, so a refusal leaves both files as they
    // were.
    const Answer answer = call_command("save_config", {{"config", c.view}});
    if (c.want.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json_text;
      // A save that goes through rewrites openclaw.json.
      EXPECT_NE(read_file(config_path()), stored);
      continue;
    }
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text).get<std::string>(), c.want);
    EXPECT_EQ(read_file(config_path()), stored) << "openclaw.json is left byte for byte";
    EXPECT_EQ(read_file(settings_path()), stored_settings);
    // A refused save deploys nothing either: the model-script under the state directory is absent.
    EXPECT_FALSE(fs::exists(state_dir() / "model-script")) << "no script was deployed";
  }
}

}  // namespace
