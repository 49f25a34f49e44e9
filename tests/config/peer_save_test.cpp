// What the save pipeline writes, read back by the real OpenClaw.

#include <gtest/gtest.h>

#include "config/save_pipeline.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/text.h"

using nlohmann::json;

namespace {

// The fixture provides the peer OpenClaw, its home directory and the config paths.
class PeerSaveTest : public runner_testing::PeerRunnerTest {};

TEST_F(PeerSaveTest, OpenClawAcceptsTheSavedConfiguration) {
  // Puts the peer's openclaw command in ~/.npm-global/bin so the runner finds it.
  testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  json view = base_config();
  view["gateway"] = {{"port", 28791}, {"mode", "local"}};
  view["plugins"] = {{"allow", {"telegram"}}};
  view["tools"]["media"]["image"]["models"] =
      json::parse(R"([{"type": "CLI", "command": "zhipu-image-understanding"}])");
  view["tools"]["media"]["audio"]["models"] =
      json::parse(R"([{"type": "cli", "command": "/elsewhere/QWEN-AUDIO-TRANSCRIPTION.MJS", "args": []}])");
  view["meta"] = {{"lastTouchedAt", "2026-05-07T10:00:00.000Z"},
                  {"manager", {{"preventSleep", {{"enabled", false}}}}}};
  {
    // The write lock is held only for the save and released before openclaw is run.
    store::ConfigWriteLock lock;
    auto saved = config::save_openclaw_config(view);
    ASSERT_TRUE(saved) << saved.error();
  }
  const json written = json::parse(store_testing::read_file(config_path()));
  // The save lowercases the media model type "CLI" to "cli" and adds plugins.bundledDiscovery as
  // "compat".
  EXPECT_EQ(written["tools"]["media"]["image"]["models"][0]["type"], "cli");
  EXPECT_EQ(written["plugins"]["bundledDiscovery"], "compat");

  // Each peer call gets up to 120 seconds. Validation must print "Config valid".
  auto valid = runner::run_openclaw_with_timeout({"config", "validate"}, 120);
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_NE(valid->find("Config valid"), std::string::npos) << *valid;
  auto port = runner::run_openclaw_with_timeout({"config", "get", "gateway.port"}, 120);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(store::trim_white_space(*port), "28791");
}

// An installer key in openclaw.json makes the peer refuse the file. Loading and saving moves the
// key into the manager's own settings file, after which the peer accepts the config.
TEST_F(PeerSaveTest, AnInstallerKeyTheFileHeldIsMovedSoOpenClawAcceptsIt) {
  testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  json document = base_config();
  document["installer"] = {{"offlineManifestUrl", "https://mirror.example/base/manifest.json"}};
  store_testing::write_file(config_path(), document.dump(2));
  auto refused = runner::run_openclaw_with_timeout({"config", "validate"}, 120);
  // The check only means something while the peer still refuses the key, so the test stops if
  // validation passes.
  ASSERT_FALSE(refused) << "the peer has come to accept the key: " << *refused;

  {
    store::ConfigWriteLock lock;
    // The loaded view merges openclaw.json with the manager settings, and the save splits them
    // again.
    auto view = store::load_config_with_manager_settings();
    ASSERT_TRUE(view) << view.error();
    auto saved = config::save_openclaw_config(*view);
    ASSERT_TRUE(saved) << saved.error();
  }
  EXPECT_FALSE(json::parse(store_testing::read_file(config_path())).contains("installer"));
  EXPECT_EQ(json::parse(store_testing::read_file(store::manager_settings_path()))["installer"],
            document["installer"]);
  auto valid = runner::run_openclaw_with_timeout({"config", "validate"}, 120);
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_NE(valid->find("Config valid"), std::string::npos) << *valid;
}

}  // namespace
