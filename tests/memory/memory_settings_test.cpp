// The memory settings written into a real openclaw.json: the repair's allow list, invalid
// containers refused with the file unchanged, and the switch on a stopped gateway.

#include <gtest/gtest.h>

#include "memory/settings.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// The answer of every successful repair, whatever the allow list looked like.
constexpr char kRepaired[] =
    "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 `agents.defaults.memorySearch.enabled`。";

// The config path lies inside the state directory, so SetUp creates that directory before any test
// writes the file.
class MemorySettingsTest : public runner_testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    fs::create_directories(state_dir());
  }
  void write_config(const json& document) const { write_file(config_path(), document.dump(2)); }
  json config() const { return json::parse(read_file(config_path())); }
};

// Each case gives a plugins section and the allow list the repair must leave. The old id "memory"
// is removed, and "memory-core" is appended only if it is missing. Non-text entries such as 7 are
// dropped, but duplicates like "A", "A" stay. The memory slot always becomes memory-core, while
// other slots and deny are kept.
TEST_F(MemorySettingsTest, RepairAllowListAndSlot) {
  struct Case {
    const char* name;
    json plugins;  // null: no plugins member at all
    json want_allow;  // null: no allow list written
  };
  const Case cases[] = {
      // OpenClaw loads every plugin without a list, or with an empty one: no list is made.
      {"no plugins at all", nullptr, nullptr},
      {"an empty list allows every plugin already", {{"allow", json::array()}}, json::array()},
      {"old id, non-texts and duplicates", {{"allow", {"memory", "A", 7, "A"}}}, {"A", "A", "memory-core"}},
      {"only the old id", {{"allow", {"memory"}}}, {"memory-core"}},
      {"memory-core kept in its place", {{"allow", {"x", "memory-core", "y"}}, {"slots", {{"memory", "none"}}}},
       {"x", "memory-core", "y"}},
      {"slot of another plugin", {{"allow", {"telegram"}}, {"slots", {{"memory", "other"}, {"tts", "z"}}}},
       {"telegram", "memory-core"}},
      {"null slots and allow missing", {{"slots", nullptr}, {"deny", {"q"}}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // memorySearch starts switched off and holds a provider, so each case checks that the switch
    // is turned on and that the other key survives.
    json document = {{"agents", {{"defaults", {{"memorySearch", {{"provider", "openai"}, {"enabled", false}}}}}}}};
    if (!c.plugins.is_null()) {
      document["plugins"] = c.plugins;
    }
    write_config(document);
    const auto answer = call_command("repair_memory_plugin_config", json::object());
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(json::parse(answer.json_text), kRepaired);
    const json saved = config();
    if (c.want_allow.is_null()) {
      EXPECT_FALSE(saved["plugins"].contains("allow")) << saved.dump();
    } else {
      EXPECT_EQ(saved["plugins"]["allow"], c.want_allow);
    }
    EXPECT_EQ(saved["plugins"]["slots"]["memory"], "memory-core");
    EXPECT_EQ(saved["agents"]["defaults"]["memorySearch"],
              json({{"provider", "openai"}, {"enabled", true}}));
    // deny and the other slots are only checked in the cases that have them.
    if (c.plugins.is_object() && c.plugins.contains("deny")) {
      EXPECT_EQ(saved["plugins"]["deny"], c.plugins["deny"]);
    }
    if (c.plugins.is_object() && c.plugins.contains("slots") && c.plugins["slots"].is_object() &&
        c.plugins["slots"].contains("tts")) {
      EXPECT_EQ(saved["plugins"]["slots"]["tts"], "z");
    }
  }
}

// A container of the wrong type stops the repair with a message that names its path, and the file
// is left untouched. A null allow list is refused, while a missing one is accepted in the test
// above.
TEST_F(MemorySettingsTest, InvalidContainersWriteNothing) {
  struct Case {
    const char* name;
    std::string file;
    const char* want;
  };
  const Case cases[] = {
      {"allow is a text", R"({"plugins":{"allow":"memory-core"}})", "plugins.allow 配置格式无效"},
      {"allow is null", R"({"plugins":{"allow":null}})", "plugins.allow 配置格式无效"},
      {"plugins is an array", R"({"plugins":[]})", "plugins 配置格式无效"},
      {"slots is a number", R"({"plugins":{"slots":3}})", "plugins.slots 配置格式无效"},
      {"agents is a text", R"({"agents":"x"})", "agents 配置格式无效"},
      {"defaults is an array", R"({"agents":{"defaults":[]}})", "agents.defaults 配置格式无效"},
      {"memorySearch is false", R"({"agents":{"defaults":{"memorySearch":false}}})",
       "agents.defaults.memorySearch 配置格式无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.file);
    const auto answer = call_command("repair_memory_plugin_config", json::object());
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text), c.want);
    // Comparing the exact bytes shows that the file was not even rewritten with the same content.
    EXPECT_EQ(read_file(config_path()), c.file);
  }
}

// Switching memory search saves the flag without a restart when the gateway is not running. The
// other memorySearch keys are kept.
TEST_F(MemorySettingsTest, SwitchSavesWithoutRestartingAStoppedGateway) {
  // A port nothing listens on: the gateway counts as stopped.
  const int port = testing_support::free_port();
  write_config({{"gateway", {{"port", port}}}, {"agents", {{"defaults", {{"memorySearch", {{"model", "m"}}}}}}}});
  struct Case {
    bool enabled;
    const char* want;
  };
  // Both directions are run in order, so the second call turns off what the first call turned on.
  for (const Case& c : {Case{true, "Memory Search 已开启"}, Case{false, "Memory Search 已关闭"}}) {
    SCOPED_TRACE(c.want);
    const auto answer = call_command("set_memory_search_enabled", {{"enabled", c.enabled}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(json::parse(answer.json_text), c.want);
    EXPECT_EQ(config()["agents"]["defaults"]["memorySearch"], json({{"model", "m"}, {"enabled", c.enabled}}));
  }

  // No agents at all: the chain is created holding only the switch.
  write_config({{"gateway", {{"port", port}}}});
  ASSERT_TRUE(call_command("set_memory_search_enabled", {{"enabled", true}}).ok);
  // With no agents section, agents.defaults.memorySearch is created and holds only the switch.
  EXPECT_EQ(config()["agents"]["defaults"]["memorySearch"], json({{"enabled", true}}));
}

}  // namespace
