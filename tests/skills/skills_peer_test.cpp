// The skill library against the real OpenClaw command line: its skills list, and npm
// installs through `openclaw plugins install` from the loopback registry.

#include <gtest/gtest.h>

#include "runner/runner.h"
#include "skills/skill_files.h"
#include "skills/skills_fixture.h"
#include "support/npm_registry.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

using namespace skills_testing;
using store_testing::Answer;
using store_testing::call_command;

// The skill helpers on the peer fixture, which runs the real command line. SetUp returns early
// when the base fixture skipped, so no command file is written.
class SkillsPeerTest : public SkillsTestOn<runner_testing::PeerRunnerTest> {
 protected:
  void SetUp() override {
    SkillsTestOn::SetUp();
    if (IsSkipped()) {
      return;
    }
    // The peer's `openclaw` (on its own Node.js) where the search looks.
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  }

  json list() {
    const Answer answer = call_command("get_skills_list", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }

  // Collects every match, not just the first, so tests can assert an id appears exactly once.
  static std::vector<json> items_with_id(const json& items, std::string_view id) {
    std::vector<json> out;
    for (const json& item : items) {
      if (item["id"] == id) {
        out.push_back(item);
      }
    }
    return out;
  }

  // The spec may be a package name or a folder path; both go through the npm source type.
  Answer install_npm(const std::string& spec) {
    return call_command("install_custom_skill", {{"source", spec}, {"sourceType", "npm"}});
  }

  static std::string text_of(const Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }

  /// The configuration of the fixture with a gateway port nothing listens on.
  void use_closed_gateway_port() {
    // Starts from the fixture's base configuration so its other settings stay.
    json document = base_config();
    document["gateway"]["port"] = testing_support::free_port();
    write_config(document);
  }
};

TEST_F(SkillsPeerTest, ListsBundledSkillsAndMergesAManagerInstalledOne) {
  make_skill(m_root / "My Weather", "My Weather");
  const Answer installed = call_command(
      "install_custom_skill", {{"source", (m_root / "My Weather").string()}, {"sourceType", "local"}});
  ASSERT_TRUE(installed.ok) << installed.json_text;

  const json items = list();
  std::size_t bundled = 0;
  for (const json& item : items) {
    if (item["install_mode"] == "bundled") {
      ++bundled;
      EXPECT_EQ(item["source"], "builtin") << item.dump();
      EXPECT_EQ(item["author"], nullptr);
    }
  }
  // The real command line reports its own bundled skills; the test only demands more than ten,
  // each classified "builtin" with no author.
  EXPECT_GT(bundled, 10u);
  ASSERT_EQ(items_with_id(items, "1password").size(), 1u);

  // OpenClaw finds the installed copy in its managed folder and reports it as "My Weather":
  // one item, the manager's record merged with OpenClaw's report.
  const auto mine = items_with_id(items, "my-weather");
  ASSERT_EQ(mine.size(), 1u) << items.dump(2);
  EXPECT_EQ(mine[0]["author"], "Local Skill");
  EXPECT_EQ(mine[0]["category"], "本地技能");
  EXPECT_EQ(mine[0]["install_mode"], "local");
  EXPECT_EQ(mine[0]["source"], "official");  // "openclaw-managed"
  EXPECT_EQ(mine[0]["docs_url"], (skills_folder() / "my-weather").string());
  // Counting by name catches a second, unmerged item for the same skill under another id.
  std::size_t named = 0;
  for (const json& item : items) {
    named += item["name"] == "My Weather" ? 1 : 0;
  }
  EXPECT_EQ(named, 1u);
}

TEST_F(SkillsPeerTest, NpmPackageFromTheLoopbackRegistryInstallsAndItsSkillLists) {
  testing_support::NpmRegistry registry;
  ASSERT_TRUE(registry.ok());
  testing_support::NpmPackageSpec spec;
  spec.name = "vexlan-skill-pack";
  spec.plugin_id = "vexlan-skill-pack";
  // The manifest points at the skills folder inside the package, which is where hello-tool's
  // SKILL.md is placed.
  spec.manifest_extra = {{"skills", {"./skills"}}};
  spec.files["skills/hello-tool/SKILL.md"] = skill_md("hello-tool", "Says hello");
  ASSERT_EQ(registry.publish(spec), "");
  // npm is pointed at the loopback registry, with its cache under the test root.
  registry.use_in_environment(m_root / "npm-cache");

  const Answer answer = install_npm("vexlan-skill-pack");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "自定义技能 vexlan-skill-pack 安装成功");
  // A non-empty request log shows the install fetched from the loopback registry.
  EXPECT_FALSE(registry.requested_paths().empty());

  const auto hello = items_with_id(list(), "hello-tool");
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0]["description"], "Says hello");
  EXPECT_EQ(hello[0]["source"], "builtin");  // "openclaw-extra": a plugin's skill
  EXPECT_EQ(hello[0]["enabled"], true);
}

TEST_F(SkillsPeerTest, FailedNpmInstallsAreExplained) {
  testing_support::NpmRegistry registry;
  ASSERT_TRUE(registry.ok());
  testing_support::NpmPackageSpec bare;
  bare.name = "vexlan-bare-pack";
  // Published without extensions, so OpenClaw rejects it as a plugin.
  bare.with_extensions = false;
  ASSERT_EQ(registry.publish(bare), "");
  registry.use_in_environment(m_root / "npm-cache");

  const Answer not_a_plugin = install_npm("vexlan-bare-pack");
  ASSERT_FALSE(not_a_plugin.ok);
  EXPECT_TRUE(text_of(not_a_plugin)
                  .starts_with("安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。"))
      << not_a_plugin.json_text;
  // The explanation keeps the command line's own error text after the friendly sentence.
  EXPECT_NE(text_of(not_a_plugin).find("package.json missing openclaw.extensions"),
            std::string::npos);

  const Answer missing = install_npm("vexlan-no-such-pack");
  ASSERT_FALSE(missing.ok);
  EXPECT_TRUE(text_of(missing).starts_with(
      "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。"))
      << missing.json_text;
  // Every request names one of the test's packages, so npm asked the loopback registry for nothing
  // else.
  for (const std::string& path : registry.requested_paths()) {
    EXPECT_TRUE(path.starts_with("/vexlan-")) << path;
  }
}

TEST_F(SkillsPeerTest, PluginSkillInstalledFromAFolderIsUninstalled) {
  use_closed_gateway_port();
  const fs::path pack = m_root / "tide-pack";
  write_file(pack / "package.json",
             R"({"name": "vexlan-tide", "version": "1.0.0", "type": "module",
                 "openclaw": {"extensions": ["./index.js"]}})");
  write_file(pack / "openclaw.plugin.json",
             R"({"id": "vexlan-tide", "skills": ["./skills"],
                 "configSchema": {"type": "object", "additionalProperties": false, "properties": {}}})");
  write_file(pack / "index.js", "export default { id: \"vexlan-tide\", register() {} };\n");
  make_skill(pack / "skills" / "vexlan-tide", "vexlan-tide");
  // A folder path given with the npm source type installs the folder as a plugin, recorded in
  // plugins.entries and under the extensions folder.
  ASSERT_TRUE(install_npm(pack.string()).ok);
  ASSERT_TRUE(config()["plugins"]["entries"].contains("vexlan-tide")) << config().dump(2);
  ASSERT_TRUE(fs::exists(state_dir() / "extensions" / "vexlan-tide"));

  // A null packageName makes the skill id name the plugin to remove.
  const Answer answer = call_command("uninstall_skill", {{"skillId", "vexlan-tide"}, {"packageName", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 vexlan-tide 已卸载");
  const json plugins = config().value("plugins", json::object());
  EXPECT_FALSE(plugins.value("entries", json::object()).contains("vexlan-tide")) << config().dump(2);
  EXPECT_FALSE(plugins.value("installs", json::object()).contains("vexlan-tide"));
  EXPECT_FALSE(fs::exists(state_dir() / "extensions" / "vexlan-tide"));
  // The install record file under the state folder must no longer mention the plugin either.
  EXPECT_FALSE(read_file(state_dir() / "plugins" / "installs.json").find("vexlan-tide") !=
               std::string::npos);
}

TEST_F(SkillsPeerTest, LocalSkillSwitchReachesOpenClaw) {
  use_closed_gateway_port();
  make_skill(m_root / "My Weather", "My Weather");
  ASSERT_TRUE(call_command("install_custom_skill",
                           {{"source", (m_root / "My Weather").string()}, {"sourceType", "local"}})
                  .ok);
  // Switching off and then back on shows both directions reach the listed state, with the config
  // saved each time.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    const Answer saved = call_command("save_skill_config", {{"skillId", "my-weather"},
                                                           {"enabled", enabled},
                                                           {"config", {{"apiKey", "k"}}},
                                                           {"installMode", "local"},
                                                           {"packageName", nullptr}});
    ASSERT_TRUE(saved.ok) << saved.json_text;
    const auto mine = items_with_id(list(), "my-weather");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["enabled"], enabled);
    EXPECT_EQ(mine[0]["config_values"], json({{"apiKey", "k"}}));
  }
}

TEST_F(SkillsPeerTest, BundledSkillSwitchedOffIsReportedDisabled) {
  use_closed_gateway_port();
  const Answer answer = call_command("save_skill_config", {{"skillId", "weather"},
                                                           {"enabled", false},
                                                           {"config", json::object()},
                                                           {"installMode", "bundled"},
                                                           {"packageName", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 weather 配置已保存");
  // A bundled skill's switch goes to skills.entries together with its config, and no plugins
  // section is created.
  EXPECT_EQ(config()["skills"]["entries"]["weather"], json({{"config", json::object()}, {"enabled", false}}));
  EXPECT_FALSE(config().contains("plugins"));

  const auto output = runner::run_openclaw({"skills", "list", "--json"});
  ASSERT_TRUE(output) << output.error();
  // Output without JSON falls back to an empty object, so "found" stays false and the test fails
  // instead of throwing.
  const json listed = json::parse(skills::extract_cli_json_text(*output).value_or("{}"));
  bool found = false;
  for (const json& skill : listed.value("skills", json::array())) {
    if (skill.value("name", "") == "weather") {
      found = true;
      EXPECT_EQ(skill.value("disabled", false), true) << skill.dump();
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
