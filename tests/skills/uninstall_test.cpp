/*
 * Tests the uninstall_skill command end to end. Each test scripts answers for the external tool
 * with script_openclaw, calls the command through call_command, and then checks the answer text,
 * the recorded tool calls, the config file, the stores and which folders remain. Skills found in
 * the local registry are removed without any plugin command. Other skills are looked up with
 * "skills info" and uninstalled as plugins; if that fails, they are switched off when their info
 * names a source. Folders are found by search and deleted only when they hold exactly one skill.
 * SkillInfoTest checks the two info helpers on their own.
 */
#include "skills/uninstall.h"

#include <gtest/gtest.h>

#include "skills/skills_fixture.h"
#include "skills/stores.h"
#include "support/webdriver.h"

namespace {

using namespace skills_testing;
using store_testing::Answer;
using store_testing::call_command;

using Calls = std::vector<std::vector<std::string>>;

// Fixture that points the config at a closed gateway port and adds builders for the expected tool
// arguments and for local skill records.
class UninstallTest : public SkillsTest {
 protected:
  void SetUp() override {
    SkillsTest::SetUp();
    // A port nothing listens on: the gateway counts as stopped.
    m_port = testing_support::free_port();
    // Every test starts from a config holding only the gateway port.
    write_config(json::object());
  }

  /// openclaw.json with the fixture's closed gateway port.
  void write_config(json document) {
    // The port is set on every document written, so tests that replace the whole config still
    // point at the closed port.
    document["gateway"]["port"] = m_port;
    SkillsTest::write_config(document);
  }

  // packageName defaults to JSON null, which means no package is given.
  Answer uninstall(const std::string& id, const json& package = nullptr) {
    return call_command("uninstall_skill", {{"skillId", id}, {"packageName", package}});
  }
  // The answer payload is a JSON-encoded string on both success and failure; this unwraps it into
  // plain text.
  static std::string text_of(const Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }

  // The "--" keeps an id that starts with a dash from being read as an option.
  static std::vector<std::string> info_args(const std::string& id) {
    return {"skills", "info", "--json", "--", id};
  }
  static std::vector<std::string> plugin_args(const std::string& target) {
    return {"plugins", "uninstall", "--force", "--", target};
  }
  // Builds a scripted reply that answers the info lookup for this id with the info pretty-printed.
  static json info_answer(const std::string& id, const json& info) {
    return answer(info_args(id), info.dump(2));
  }

  // Keeps only the recorded tool calls whose first argument is "plugins", dropping the info
  // lookups.
  Calls plugin_calls() const {
    Calls out;
    for (const auto& call : openclaw_calls()) {
      if (call.size() > 1 && call[0] == "plugins") {
        out.push_back(call);
      }
    }
    return out;
  }

  /// A local skill registered as the installer leaves it, with its state and settings form.
  void register_local(const std::string& id, const fs::path& source) {
    auto registry = skills::read_local_skill_registry();
    registry[id] = {id, id, "desc", "🧩", source.string()};
    ASSERT_TRUE(skills::write_local_skill_registry(registry));
    auto state = skills::read_local_skill_state();
    state[id] = {true, json{{"apiKey", "k"}}};
    ASSERT_TRUE(skills::write_local_skill_state(state));
    auto schemas = skills::read_skill_config_schemas();
    // Only key, label and field_type are given; the remaining schema fields keep their defaults.
    schemas[id] = {{"apiKey", "API Key", "password"}};
    ASSERT_TRUE(skills::write_skill_config_schemas(schemas));
  }

  json hidden_ids() const { return read_json(settings_path())["skills"]["hiddenSkillIds"]; }

  // Set in SetUp and added to every config the fixture writes.
  int m_port = 0;
};

// The folder inside the skills folder is deleted. The folder outside stays, but its path is
// dropped from extraDirs. Plugin and skill entries for both ids go, and "keep" stays.
TEST_F(UninstallTest, LocalSkillFolderInsideIsDeletedAndOneOutsideLeavesExtraDirs) {
  script_openclaw(json::array());
  const fs::path inside = make_skill(skills_folder() / "my-weather");
  const fs::path outside = make_skill(m_root / "code" / "tool");
  register_local("my-weather", inside);
  register_local("tool", outside);
  write_config({{"plugins", {{"entries", {{"my-weather", {{"enabled", true}}}, {"keep", json::object()}}}}},
                {"skills",
                 {{"load", {{"extraDirs", {outside.string(), "/other"}}}},
                  {"entries", {{"my-weather", {{"enabled", true}}}, {"tool", {{"enabled", false}}}, {"keep", json::object()}}}}}});

  struct Case {
    std::string id;
    fs::path folder;
    bool folder_kept;
  };
  for (const Case& c : {Case{"my-weather", inside, false}, Case{"tool", outside, true}}) {
    SCOPED_TRACE(c.id);
    const Answer answer = uninstall(c.id);
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(text_of(answer), "本地技能 " + c.id + " 已移除");
    EXPECT_EQ(fs::exists(c.folder / "SKILL.md"), c.folder_kept);
    EXPECT_FALSE(skills::read_local_skill_registry().contains(c.id));
    EXPECT_FALSE(skills::read_local_skill_state().contains(c.id));
    EXPECT_FALSE(skills::read_skill_config_schemas().contains(c.id));
  }
  EXPECT_EQ(config()["plugins"]["entries"], json({{"keep", json::object()}}));
  EXPECT_EQ(config()["skills"]["load"]["extraDirs"], json({"/other"}));
  EXPECT_EQ(config()["skills"]["entries"], json({{"keep", json::object()}}));
  // Nothing but the first look-up ran: no plugin command for a local skill.
  EXPECT_TRUE(plugin_calls().empty());
  // One info lookup per id, in the order the ids were uninstalled.
  EXPECT_EQ(openclaw_calls(), (Calls{info_args("my-weather"), info_args("tool")}));
}

// Both registry entries point at the same pack folder. Removing a leaves the pack on disk because
// b still uses it; removing b deletes the whole pack.
TEST_F(UninstallTest, SiblingsShareTheirFolderUntilTheLastOneGoes) {
  script_openclaw(json::array());
  const fs::path pack = skills_folder() / "skill-pack";
  make_skill(pack / "a");
  make_skill(pack / "b");
  register_local("a", pack);
  register_local("b", pack);

  ASSERT_TRUE(uninstall("a").ok);
  EXPECT_TRUE(fs::exists(pack / "b" / "SKILL.md"));
  EXPECT_TRUE(skills::read_local_skill_registry().contains("b"));
  ASSERT_TRUE(uninstall("b").ok);
  EXPECT_FALSE(fs::exists(pack));
}

// A source equal to the skills folder, with or without a trailing slash, or one that climbs out
// with "..", must never be deleted. The uninstall still reports success.
TEST_F(UninstallTest, LocalRemovalDeletesOnlyFoldersStrictlyInsideTheSkillsFolder) {
  script_openclaw(json::array());
  make_skill(skills_folder() / "other");
  const fs::path beside = make_skill(state_dir() / "beside");
  struct Case {
    std::string name;
    std::string source;
  };
  const Case cases[] = {
      {"the skills folder itself", skills_folder().string()},
      {"the skills folder with a final slash", skills_folder().string() + "/"},
      {"climbing out with ..", (skills_folder() / ".." / "beside").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case removed x, so it is registered again with this case's source.
    register_local("x", c.source);
    const Answer answer = uninstall("x");
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(text_of(answer), "本地技能 x 已移除");
    EXPECT_TRUE(fs::exists(skills_folder() / "other" / "SKILL.md"));
    EXPECT_TRUE(fs::exists(beside / "SKILL.md"));
  }
}

// The config path is replaced by a directory so that reading it fails. The answer carries that
// error, and the skill folder is left in place.
TEST_F(UninstallTest, FailedLocalRemovalAnswersItsFailure) {
  script_openclaw(json::array());
  register_local("my-weather", make_skill(skills_folder() / "my-weather"));
  fs::remove(config_path());
  fs::create_directories(config_path());

  const Answer answer = uninstall("my-weather");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(text_of(answer).starts_with("读取配置文件失败: ")) << answer.json_text;
  EXPECT_TRUE(fs::exists(skills_folder() / "my-weather" / "SKILL.md"));
}

// The registry lookup is exact, so "My-Weather" is not treated as local and gets the generic
// message. Its slug, "my-weather", still finds and deletes the managed folder, while the registry
// entry stays.
TEST_F(UninstallTest, KeyDifferingInCaseIsNotLocalButItsFolderIsFoundBySlug) {
  script_openclaw(json::array());
  register_local("my-weather", make_skill(skills_folder() / "my-weather"));

  const Answer answer = uninstall("My-Weather");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 My-Weather 已移除");
  EXPECT_FALSE(fs::exists(skills_folder() / "my-weather"));
  EXPECT_TRUE(skills::read_local_skill_registry().contains("my-weather"));
  EXPECT_TRUE(plugin_calls().empty());
}

// The plugin uninstall of the id succeeds, so the package is never tried. Every trace of the id
// goes from plugins.allow, plugins.entries, skills.entries, the hidden ids and the schemas.
TEST_F(UninstallTest, PluginCommandSuccessClearsTheSkillsTraces) {
  script_openclaw({answer(plugin_args("pack-skill"), "Uninstalled plugin \"pack-skill\".")});
  write_config({{"plugins",
                 {{"allow", {"pack-skill", "keep"}},
                  {"entries", {{"pack-skill", {{"enabled", true}}}, {"keep", json::object()}}}}},
                {"skills", {{"entries", {{"pack-skill", {{"enabled", true}}}}}}}});
  write_file(settings_path(), R"({"skills": {"hiddenSkillIds": ["pack-skill", "x"]}})");
  auto schemas = skills::read_skill_config_schemas();
  schemas["pack-skill"] = {{"token", "Token", "password"}};
  ASSERT_TRUE(skills::write_skill_config_schemas(schemas));

  const Answer answer = uninstall("pack-skill", "@scope/pack");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 pack-skill 已卸载");
  EXPECT_EQ(plugin_calls(), Calls{plugin_args("pack-skill")});
  EXPECT_EQ(config()["plugins"]["allow"], json({"keep"}));
  EXPECT_EQ(config()["plugins"]["entries"], json({{"keep", json::object()}}));
  EXPECT_EQ(config()["skills"]["entries"], json::object());
  EXPECT_EQ(hidden_ids(), json({"x"}));
  EXPECT_FALSE(skills::read_skill_config_schemas().contains("pack-skill"));
}

// Both plugin targets fail. When the info names a source, the skill is switched off instead: its
// entry is disabled, its config is emptied and its id is hidden. Bundled info has no source, so
// both errors are joined, one per line. A package that trims to the id is not tried a second time.
TEST_F(UninstallTest, FailingPluginTargetsFallBackBySource) {
  const json with_source = {{"name", "pack-skill"}, {"source", "openclaw-managed"}};
  const json bundled = {{"name", "pack-skill"}, {"source", "openclaw-bundled"}, {"bundled", true}};
  struct Case {
    std::string name;
    json info;
    json package;
    Calls plugin_calls;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"with a source it is switched off", with_source, "@scope/pack",
       {plugin_args("pack-skill"), plugin_args("@scope/pack")}, true, "技能 pack-skill 已卸载"},
      {"without one both reasons are told", bundled, "@scope/pack",
       {plugin_args("pack-skill"), plugin_args("@scope/pack")}, false,
       "卸载技能 pack-skill 失败：pack-skill: Plugin not found: pack-skill\n"
       "@scope/pack: Plugin not found: @scope/pack"},
      {"a package equal to the id is tried once", bundled, " pack-skill ",
       {plugin_args("pack-skill")}, false,
       "卸载技能 pack-skill 失败：pack-skill: Plugin not found: pack-skill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record of calls so that plugin_calls sees only this case's calls.
    fs::remove(m_record);
    script_openclaw({info_answer("pack-skill", c.info),
                     {{"args", plugin_args("pack-skill")}, {"stderr", "Plugin not found: pack-skill"}, {"exit", 1}},
                     {{"args", plugin_args("@scope/pack")}, {"stderr", "Plugin not found: @scope/pack"}, {"exit", 1}}});
    write_config({{"skills", {{"entries", {{"pack-skill", {{"enabled", true}, {"config", {{"a", 1}}}}}}}}}});
    const Answer answer = uninstall("pack-skill", c.package);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(text_of(answer), c.text);
    EXPECT_EQ(plugin_calls(), c.plugin_calls);
    if (c.ok) {
      EXPECT_EQ(config()["skills"]["entries"]["pack-skill"],
                json({{"enabled", false}, {"config", json::object()}}));
      EXPECT_EQ(hidden_ids(), json({"pack-skill"}));
    } else {
      EXPECT_EQ(config()["skills"]["entries"]["pack-skill"]["enabled"], true);
    }
  }
}

// With the openclaw-extra source, the folder stays and the answer says uninstalled. With
// openclaw-workspace, the baseDir folder is deleted and the answer says removed. Neither case runs
// a plugin command.
TEST_F(UninstallTest, RuntimeFolderGoesUnlessAPluginProvidesTheSkill) {
  struct Case {
    std::string source;
    bool folder_kept;
    std::string text;
  };
  for (const Case& c : {Case{"openclaw-extra", true, "技能 tide 已卸载"},
                        Case{"openclaw-workspace", false, "技能 tide 已移除"}}) {
    SCOPED_TRACE(c.source);
    const fs::path folder = make_skill(m_root / "runtime" / c.source / "tide");
    fs::remove(m_record);
    script_openclaw({info_answer("tide", {{"source", c.source}, {"baseDir", folder.string()}})});
    const Answer answer = uninstall("tide");
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(text_of(answer), c.text);
    EXPECT_EQ(fs::exists(folder), c.folder_kept);
    EXPECT_TRUE(plugin_calls().empty());
    // The plugin's skill is asked about once; the other once more for its folder.
    EXPECT_EQ(openclaw_calls().size(), c.folder_kept ? 1u : 2u);
  }
}

// This id's slug is empty, so no folder is searched: tian-qi, whose SKILL.md carries this name,
// survives. Switching off rewrites neither the config nor the settings, yet the answer still
// reports the skill as uninstalled.
TEST_F(UninstallTest, EmptySlugSkipsTheSearchesAndTheSwitchOffChangesNothing) {
  script_openclaw({info_answer("天气", {{"source", "openclaw-workspace"}})});
  make_skill(skills_folder() / "tian-qi", "天气");
  const std::string before = read_file(config_path());

  const Answer answer = uninstall("天气");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 天气 已卸载");
  EXPECT_TRUE(fs::exists(skills_folder() / "tian-qi"));
  EXPECT_EQ(read_file(config_path()), before);
  EXPECT_FALSE(fs::exists(settings_path()));
}

// The home .agents/skills folder is searched before the state folder's workspace. Each call
// deletes only the first match, and the extraDirs copy is never reached.
TEST_F(UninstallTest, OnlyTheFirstWorkspaceFolderGoes) {
  script_openclaw(json::array());
  const fs::path first = make_skill(m_home / ".agents" / "skills" / "weather");
  const fs::path second = make_skill(state_dir() / "workspace" / ".agents" / "skills" / "forecast", "Weather");
  const fs::path extra = make_skill(m_root / "extra" / "weather");
  write_config({{"skills", {{"load", {{"extraDirs", {(m_root / "extra").string()}}}}}}});

  const Answer answer = uninstall("Weather");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 Weather 已移除");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(extra));

  // The next call finds the one of the state folder's workspace by its SKILL.md name.
  ASSERT_TRUE(uninstall("Weather").ok);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(extra));
}

// Each info gives a baseDir that is a root holding a SKILL.md or other skills, not a single skill.
// Every one must be refused with the "no removable source" failure and kept on disk.
TEST_F(UninstallTest, SearchesNeverDeleteFoldersThatAreNoSingleSkill) {
  // A root named like the skill that holds skills, not one: its skills stay.
  const fs::path code = m_root / "code";
  make_skill(code / "lint");
  write_file(m_home / "SKILL.md", skill_md("home"));
  write_file(state_dir() / "SKILL.md", skill_md("state"));
  write_file(skills_folder() / "SKILL.md", skill_md("skills"));
  write_file(state_dir() / "workspace" / "SKILL.md", skill_md("workspace"));
  const fs::path agent_workspace = m_root / "agent-ws";
  write_file(agent_workspace / "SKILL.md", skill_md("agent"));
  write_config({{"skills", {{"load", {{"extraDirs", {code.string()}}}}}},
                {"agents", {{"list", {{{"id", "a"}, {"workspace", agent_workspace.string()}}}}}}});

  struct Case {
    std::string id;
    fs::path runtime;
  };
  const Case cases[] = {
      {"code", code},
      {"home", m_home},
      {"state", state_dir()},
      {"skills", skills_folder()},
      {"workspace", state_dir() / "workspace"},
      {"agent", agent_workspace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove(m_record);
    script_openclaw({info_answer(c.id, {{"name", c.id}, {"baseDir", c.runtime.string()}})});
    const Answer answer = uninstall(c.id);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), "卸载技能 " + c.id + " 失败：未找到可移除的安装来源");
    EXPECT_TRUE(fs::exists(c.runtime));
  }
  EXPECT_TRUE(fs::exists(code / "lint" / "SKILL.md"));
}

// The weather folder has no SKILL.md of its own, only a nested one, so it is passed over. The
// folder whose SKILL.md is named Weather is deleted instead.
TEST_F(UninstallTest, ManagedFolderWithoutItsOwnSkillFileIsPassedOver) {
  script_openclaw(json::array());
  make_skill(skills_folder() / "weather" / "nested");
  const fs::path named = make_skill(skills_folder() / "forecast", "Weather");

  const Answer answer = uninstall("weather");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_TRUE(fs::exists(skills_folder() / "weather" / "nested" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(named));
}

// A source counts only for an object with a non-blank string "source" whose "bundled" is not true.
// A non-boolean "bundled" does not count as bundled.
TEST(SkillInfoTest, SourceRules) {
  struct Case {
    std::string name;
    std::optional<json> info;
    bool has_source;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, false},
      {"not an object", json::array({"x"}), false},
      {"bundled", json{{"source", "openclaw-bundled"}, {"bundled", true}}, false},
      {"blank source", json{{"source", " \t"}}, false},
      {"source of another type", json{{"source", 3}}, false},
      {"managed", json{{"source", "openclaw-managed"}, {"bundled", false}}, true},
      {"bundled of another type", json{{"source", "x"}, {"bundled", "yes"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::skill_info_has_source(c.info), c.has_source);
  }
  // baseDir is trimmed before use. A blank baseDir falls back to the parent of filePath, and a
  // non-string baseDir gives nullopt.
  EXPECT_EQ(skills::skill_info_folder({{"baseDir", " /a/b "}, {"filePath", "/c/SKILL.md"}}), fs::path("/a/b"));
  EXPECT_EQ(skills::skill_info_folder({{"baseDir", " "}, {"filePath", "/c/SKILL.md"}}), fs::path("/c"));
  EXPECT_EQ(skills::skill_info_folder({{"baseDir", 1}}), std::nullopt);
}

}  // namespace
