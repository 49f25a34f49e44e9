// The memory commands against the real OpenClaw, on a workspace holding MEMORY.md, with its
// embeddings served by a loopback stub: status, index, search and promotion answer with
// OpenClaw's JSON, the overview lists the file, a repaired configuration validates, and the
// repair of a configuration that allows every plugin leaves every plugin enabled.

#include <gtest/gtest.h>

#include <set>

#include "runner/runner.h"
#include "cron/cli_command_fixture.h"
#include "runner/runner_fixture.h"
#include "support/model_stub.h"

namespace {

using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// Runs against the real openclaw binary. SetUp starts an embeddings stub and writes a
// configuration that routes memory search to it.
class MemoryPeerTest : public cli_testing::CliPeerTest {
 protected:
  void SetUp() override {
    CliPeerTest::SetUp();
    // When the base SetUp skipped the test, nothing else is prepared, so the stub and the files
    // are only set up for tests that run.
    if (IsSkipped()) {
      return;
    }
    // The stub must be up before its base_url is written into the configuration below.
    ASSERT_TRUE(m_stub.ok());
    m_stub.serve_embeddings();
    // The search further down looks for a word from this line of the root memory file.
    write_file(state_dir() / "workspace" / "MEMORY.md", "# 长期记忆\n\n用户喜欢在早上喝咖啡。\n");
    json config = base_config();
    // The remote baseUrl and apiKey point the embeddings at the loopback stub. With them, indexing
    // and search need no outside service.
    config["agents"]["defaults"]["memorySearch"] = {
        {"provider", "openai"},
        {"model", "stub-embed"},
        {"remote", {{"baseUrl", m_stub.base_url()}, {"apiKey", "stub-key"}}}};
    write_file(config_path(), config.dump(2));
  }

  testing_support::ModelStub m_stub;
};

TEST_F(MemoryPeerTest, CommandsAnswerWithOpenClawsJson) {
  // Indexing runs first, with force, so that the status, search and promotion calls that follow
  // are made after an index of MEMORY.md exists.
  const json indexed = ok_answer("index_memory", {{"force", true}});
  EXPECT_TRUE(indexed["message"].is_string()) << indexed.dump();
  EXPECT_EQ(indexed["force"], true);

  const json status = ok_answer("get_memory_status", {{"deep", false}});
  // Only the shape is checked, because the command passes OpenClaw's own JSON through.
  EXPECT_TRUE(status.is_object() || status.is_array()) << status.dump();

  // The padded query also checks trimming, and the tiny minScore lets even a weak match through.
  const json found = ok_answer("search_memory", {{"query", " 咖啡 "}, {"maxResults", 5}, {"minScore", 0.0001}});
  EXPECT_TRUE(found.is_object() || found.is_array()) << found.dump();

  const json promoted = ok_answer("promote_memory", {{"limit", 5}});
  EXPECT_TRUE(promoted.is_object() || promoted.is_array()) << promoted.dump();

  const json overview = ok_answer("get_memory_workspace_overview", json::object());
  // The first workspace is the one SetUp created, so its first file is the root MEMORY.md.
  const json files = overview["workspaces"][0]["files"];
  ASSERT_FALSE(files.empty()) << overview.dump();
  EXPECT_EQ(files[0]["name"], "MEMORY.md");
  EXPECT_EQ(files[0]["exists"], true);
}

// Breaks the configuration in three ways at once: the old id is in allow, the slot is none, and
// search is off. Status must fail, and after the repair `openclaw config validate` must report the
// file as valid.
TEST_F(MemoryPeerTest, RepairedConfigurationValidates) {
  json config = json::parse(read_file(config_path()));
  config["plugins"] = {{"allow", {"memory"}}, {"slots", {{"memory", "none"}}}};
  config["agents"]["defaults"]["memorySearch"]["enabled"] = false;
  write_file(config_path(), config.dump(2));

  const auto broken = call_command("get_memory_status", {{"deep", false}});
  EXPECT_FALSE(broken.ok) << broken.json_text;

  ASSERT_TRUE(call_command("repair_memory_plugin_config", json::object()).ok);
  const auto out = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120);
  ASSERT_TRUE(out) << out.error();
  // Text may come before the JSON, so the output is cut at the first brace. Parsing does not
  // throw, so bad JSON shows up as a failed comparison.
  const json valid = json::parse(out->substr(out->find('{')), nullptr, false);
  EXPECT_EQ(valid["valid"], true) << *out;
  // The repaired memory plugin answers again.
  ok_answer("get_memory_status", {{"deep", false}});
}

// OpenClaw loads every plugin when the allow list is missing or empty: the repair keeps it so,
// instead of a list that would leave only memory-core.
TEST_F(MemoryPeerTest, RepairKeepsEveryPluginWhenNoneIsExcluded) {
  // Collects the ids of the enabled plugins from `openclaw plugins list --json`. Stdin is the null
  // device. std::min keeps the cut in range when no brace is found, and unparsable output yields
  // an empty set.
  const auto enabled_plugins = [] {
    std::set<std::string> ids;
    auto listed = runner::run_openclaw_with_timeout({"plugins", "list", "--json"}, 180, runner::Stdin::null_device);
    EXPECT_TRUE(listed) << listed.error();
    if (!listed) {
      return ids;
    }
    const json answer = json::parse(listed->substr(std::min(listed->find('{'), listed->size())), nullptr, false);
    EXPECT_TRUE(answer.is_object()) << *listed;
    for (const json& plugin : answer.is_object() ? answer.value("plugins", json::array()) : json::array()) {
      if (plugin.value("enabled", false)) {
        ids.insert(plugin.value("id", ""));
      }
    }
    return ids;
  };
  const json original = json::parse(read_file(config_path()));
  // These preconditions make a shrunken allow list visible: there is no plugins section to start
  // with, and more than two plugins are enabled, memory-core among them.
  ASSERT_FALSE(original.contains("plugins"));
  const std::set<std::string> before = enabled_plugins();
  ASSERT_GT(before.size(), 2u);
  ASSERT_TRUE(before.contains("memory-core"));

  struct Case {
    const char* name;
    json plugins;  // null: no plugins section
  };
  const Case cases[] = {
      {"no plugins section", nullptr},
      {"an empty allow list", {{"allow", json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json config = original;
    if (!c.plugins.is_null()) {
      config["plugins"] = c.plugins;
    }
    write_file(config_path(), config.dump(2));
    const auto repaired = call_command("repair_memory_plugin_config", json::object());
    ASSERT_TRUE(repaired.ok) << repaired.json_text;
    const json saved = json::parse(read_file(config_path()));
    // value returns null when allow is absent, so a missing list must stay missing and an empty
    // list must stay empty.
    EXPECT_EQ(saved["plugins"].value("allow", json()), c.plugins.is_null() ? json() : c.plugins["allow"]);
    EXPECT_EQ(saved["plugins"]["slots"]["memory"], "memory-core");
    // The same set of plugins is enabled after the repair as before it.
    EXPECT_EQ(enabled_plugins(), before);
  }
}

}  // namespace
