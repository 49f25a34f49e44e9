/*
 * Tests the JSON stores for local skills: the skill registry, the per-skill state, the
 * config-schema table and the hidden-id list kept in settings. Each test writes files through the
 * fixture's path helpers, calls the skills:: readers or writers, and checks both the returned
 * values and the exact bytes on disk. The readers are expected to reject a whole file when any
 * single entry is malformed. The writers keep struct field order, restrict the state file's mode,
 * and copy a damaged file aside before replacing it. The schema scan walks a folder tree for
 * config.schema.json files and either registers every form it finds or writes nothing.
 */
#include "skills/stores.h"

#include <gtest/gtest.h>

#include "skills/skills_fixture.h"

namespace {

using namespace skills_testing;
using store_testing::file_mode;

// Fixture that adds one helper for finding the side copies a writer leaves next to a damaged
// store.
class StoresTest : public SkillsTest {
 protected:
  // Collects files in the store's folder whose name is the store's file name followed by
  // ".corrupt-". Directory iteration order is unspecified, so callers only check the count or a
  // single element.
  std::vector<fs::path> corrupt_copies(const fs::path& store) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(store.parent_path())) {
      if (entry.path().filename().string().starts_with(store.filename().string() + ".corrupt-")) {
        out.push_back(entry.path());
      }
    }
    return out;
  }
};

// A single malformed entry empties the whole result rather than dropping just that entry. Unknown
// keys and a null source_path are still accepted.
TEST_F(StoresTest, RegistryReadsTable) {
  const std::string good =
      R"({"id": "w", "name": "W", "description": "d", "source_path": "/x", "extra": 1})";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::size_t want_entries;
  } cases[] = {
      {"missing file", std::nullopt, 0},
      {"good entry, unknown key ignored", "{\"w\": " + good + "}", 1},
      {"one entry lacks description", "{\"w\": " + good + R"(, "v": {"id": "v", "name": "V"}})", 0},
      {"not an object", "[]", 0},
      {"not JSON", "{oops", 0},
      {"icon of another type", R"({"w": {"id": "w", "name": "W", "description": "d", "icon": 1}})",
       0},
      {"source_path null", R"({"w": {"id": "w", "name": "W", "description": "d", "source_path": null}})",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry is removed first, so the "missing file" case really has no file and no earlier
    // case can leak into the next one.
    fs::remove(registry_path());
    if (c.file) {
      write_file(registry_path(), *c.file);
    }
    EXPECT_EQ(skills::read_local_skill_registry().size(), c.want_entries);
  }
  // This minimal entry has no icon and no source_path, so it shows the defaults the reader fills
  // in: the fixed icon below and no source path.
  write_file(registry_path(), R"({"w": {"id": "w", "name": "W", "description": "d"}})");
  const auto registry = skills::read_local_skill_registry();
  ASSERT_EQ(registry.count("w"), 1u);
  EXPECT_EQ(registry.at("w").icon, "\xF0\x9F\xA7\xA9");
  EXPECT_EQ(registry.at("w").source_path, std::nullopt);
}

// Entry a has no "enabled" key and still reads as enabled, so the reader defaults enabled to true.
TEST_F(StoresTest, StateAndSchemaReadsTable) {
  write_file(state_path(), R"({"a": {"config": {}}, "b": {"enabled": false, "config": {"k": 1}}})");
  auto state = skills::read_local_skill_state();
  ASSERT_EQ(state.size(), 2u);
  EXPECT_TRUE(state.at("a").enabled);
  EXPECT_FALSE(state.at("b").enabled);
  EXPECT_EQ(state.at("b").config, json({{"k", 1}}));

  // Only b is bad, because its config is a string rather than an object, yet the whole state reads
  // as empty, not just b.
  write_file(state_path(), R"({"a": {"config": {}}, "b": {"config": "text"}})");
  EXPECT_TRUE(skills::read_local_skill_state().empty());

  write_file(schemas_path(),
             R"({"w": [{"key": "k", "label": "L", "field_type": "select", "required": true,
                        "options": [{"value": "v", "label": "V"}]}]})");
  // The optional placeholder is absent from the file, so it must read back as nullopt, while the
  // options list is present and is read.
  auto schemas = skills::read_skill_config_schemas();
  ASSERT_EQ(schemas.at("w").size(), 1u);
  EXPECT_EQ(schemas.at("w")[0].options->at(0).label, "V");
  EXPECT_EQ(schemas.at("w")[0].placeholder, std::nullopt);

  // The field lacks "required", so that one field rejects the entire schema table.
  write_file(schemas_path(), R"({"w": [{"key": "k", "label": "L", "field_type": "text"}]})");
  EXPECT_TRUE(skills::read_skill_config_schemas().empty());
}

// Writers emit two-space indented JSON with keys in struct field order and no final newline. A
// nullopt source_path is written as an explicit null.
TEST_F(StoresTest, WritesKeepFieldOrderWithoutFinalNewline) {
  skills::LocalSkillRegistry registry;
  registry["w"] = {"w", "W", "d", "🌤", std::nullopt};
  ASSERT_TRUE(skills::write_local_skill_registry(registry));
  EXPECT_EQ(read_file(registry_path()),
            "{\n  \"w\": {\n    \"id\": \"w\",\n    \"name\": \"W\",\n    \"description\": \"d\",\n"
            "    \"icon\": \"🌤\",\n    \"source_path\": null\n  }\n}");

  skills::SkillConfigSchemas schemas;
  schemas["w"] = {{"key", "Label", "password", std::nullopt, std::nullopt, true, "x", "help"}};
  ASSERT_TRUE(skills::write_skill_config_schemas(schemas));
  const std::string text = read_file(schemas_path());
  const std::vector<std::string> keys = {"key",      "label",    "field_type",    "placeholder",
                                         "options",  "required", "default_value", "help_text"};
  // The search start moves to each match, so the keys must appear in this exact order. A key
  // written before its predecessor is not found after it, yields npos and fails the test.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const auto found = text.find("\"" + key + "\"", at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  EXPECT_EQ(skills::read_skill_config_schemas().at("w")[0].help_text, "help");
}

// State can hold secrets such as apiKey. An existing 0644 file must end up 0600 after a write, and
// so must a file the writer creates from scratch.
TEST_F(StoresTest, StateFileIsPrivateEvenWhenItWasNot) {
  write_file(state_path(), "{}");
  fs::permissions(state_path(), fs::perms(0644));
  skills::LocalSkillState state;
  state["w"] = {true, json{{"apiKey", "sk-secret"}}};
  ASSERT_TRUE(skills::write_local_skill_state(state));
  EXPECT_EQ(file_mode(state_path()), 0600u);
  EXPECT_EQ(skills::read_local_skill_state().at("w").config["apiKey"], "sk-secret");

  fs::remove(state_path());
  ASSERT_TRUE(skills::write_local_skill_state(state));
  EXPECT_EQ(file_mode(state_path()), 0600u);
}

// Entry b lacks name and description, so the reader returns nothing. The next write must first
// copy the damaged text byte for byte into a .corrupt- file beside the store.
TEST_F(StoresTest, DamagedStoreIsCopiedBesideBeforeItIsReplaced) {
  const std::string damaged =
      R"({"a": {"id": "a", "name": "A", "description": "d"}, "b": {"id": "b"}})";
  write_file(registry_path(), damaged);
  EXPECT_TRUE(skills::read_local_skill_registry().empty());

  skills::LocalSkillRegistry registry;
  registry["c"] = {"c", "C", "d", "x", std::nullopt};
  ASSERT_TRUE(skills::write_local_skill_registry(registry));
  const auto copies = corrupt_copies(registry_path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), damaged);
  EXPECT_EQ(skills::read_local_skill_registry().size(), 1u);

  // A valid store is replaced without a copy.
  ASSERT_TRUE(skills::write_local_skill_registry(registry));
  EXPECT_EQ(corrupt_copies(registry_path()).size(), 1u);
}

// Pointing the state directory beneath a regular file makes directory creation fail. Each writer's
// error message must begin with the prefix for its own store.
TEST_F(StoresTest, WriteFailuresNameTheStore) {
  write_file(state_dir() / "blocker", "a file");
  ::setenv("OPENCLAW_STATE_DIR", (state_dir() / "blocker" / "state").c_str(), 1);
  auto registry = skills::write_local_skill_registry({});
  ASSERT_FALSE(registry);
  EXPECT_TRUE(registry.error().starts_with("创建本地技能元数据目录失败: ")) << registry.error();
  auto state = skills::write_local_skill_state({});
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().starts_with("创建本地技能状态目录失败: ")) << state.error();

  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  skills::SkillConfigSchemas bad;
  // The test expects this label to make serialization fail, which must happen before the schema
  // file is created.
  bad["w"] = {{"k", std::string("\xff"), "text", {}, {}, false, {}, {}}};
  auto schemas = skills::write_skill_config_schemas(bad);
  ASSERT_FALSE(schemas);
  EXPECT_TRUE(schemas.error().starts_with("序列化技能 schema 失败: ")) << schemas.error();
  EXPECT_FALSE(fs::exists(schemas_path()));
}

// Forms are keyed by slug: of skill_id when one is given, otherwise of the folder name, so
// "Weather Tool" becomes "weather-tool" and "My Skill" becomes "my-skill". Both "fields" and
// "config_fields" are accepted. The file with an empty skill_id and no fields is skipped rather
// than failing. The existing "kept" entry survives, giving 3 schemas from 2 returned ids.
TEST_F(StoresTest, SchemaScanRegistersFormsByIdOrFolderName) {
  const fs::path root = skills_folder() / "pack";
  write_file(root / "Weather Tool" / "config.schema.json",
             R"({"fields": [{"key": "city", "label": "城市", "field_type": "text", "required": true}]})");
  write_file(root / "other" / "config.schema.json",
             R"({"skill_id": "My Skill", "config_fields": [{"key": "k", "label": "K",
                 "field_type": "toggle", "required": false}]})");
  write_file(root / "empty" / "config.schema.json", R"({"skill_id": "", "fields": []})");
  // The link points back at the root; the scan must still finish, so it must not follow this loop
  // forever.
  fs::create_directory_symlink(root, root / "other" / "loop");
  write_file(schemas_path(), R"({"kept": []})");

  auto ids = skills::scan_skill_config_schemas(root);
  ASSERT_TRUE(ids) << ids.error();
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"my-skill", "weather-tool"}));
  const auto schemas = skills::read_skill_config_schemas();
  EXPECT_EQ(schemas.size(), 3u);
  EXPECT_EQ(schemas.at("weather-tool")[0].label, "城市");
  EXPECT_EQ(schemas.at("my-skill")[0].field_type, "toggle");
}

// Each case pairs one valid form with one bad form. The scan must fail as a whole and leave the
// schema store unwritten. An empty want_prefix selects the missing-id message; otherwise the error
// is the prefix plus the file path plus the failure text.
TEST_F(StoresTest, SchemaScanFailuresWriteNothing) {
  struct Case {
    const char* name;
    std::string folder;
    std::string text;
    std::string want_prefix;
  } cases[] = {
      {"empty skill_id", "x", R"({"skill_id": "", "fields": [{"key": "k", "label": "K",
        "field_type": "text", "required": true}]})",
       ""},
      {"field without required", "y", R"({"fields": [{"key": "k", "label": "K",
        "field_type": "text"}]})",
       "解析 "},
      {"both keys", "z", R"({"fields": [], "config_fields": []})", "解析 "},
      {"Chinese folder without skill_id", "天气", R"({"fields": [{"key": "k", "label": "K",
        "field_type": "text", "required": true}]})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root, so bad files from earlier cases cannot change what a later scan
    // sees.
    const fs::path root = m_root / ("scan-" + c.folder);
    write_file(root / "good" / "config.schema.json",
               R"({"fields": [{"key": "k", "label": "K", "field_type": "text", "required": true}]})");
    const fs::path file = root / c.folder / "config.schema.json";
    write_file(file, c.text);
    auto ids = skills::scan_skill_config_schemas(root);
    ASSERT_FALSE(ids);
    if (c.want_prefix.empty()) {
      EXPECT_EQ(ids.error(), file.string() + " 缺少可用的 skill_id");
    } else {
      EXPECT_TRUE(ids.error().starts_with(c.want_prefix + file.string() + " 失败: ")) << ids.error();
    }
    EXPECT_FALSE(fs::exists(schemas_path()));
  }

  // Nothing found: the registry is not touched.
  write_file(m_root / "plain" / "SKILL.md", "x");
  // A tree with no config.schema.json succeeds with an empty id list and never creates the store.
  auto none = skills::scan_skill_config_schemas(m_root / "plain");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs::exists(schemas_path()));
}

// The stored value is the slug: "My Skill" becomes "my-skill", the old "My-Skill" is dropped, the
// new slug is appended after the kept items, and the non-string 5 stays. A second identical call
// adds no duplicate. Unrelated settings such as preventSleep survive.
TEST_F(StoresTest, HiddenIdsAreStoredBySlug) {
  write_file(settings_path(),
             R"({"preventSleep": {"enabled": true}, "skills": {"hiddenSkillIds": ["My-Skill", 5, "other"]}})");
  ASSERT_TRUE(skills::set_skill_hidden("My Skill", true));
  ASSERT_TRUE(skills::set_skill_hidden("My Skill", true));
  auto settings = read_json(settings_path());
  EXPECT_EQ(settings["skills"]["hiddenSkillIds"], json({5, "other", "my-skill"}));
  EXPECT_EQ(settings["preventSleep"]["enabled"], true);

  ASSERT_TRUE(skills::set_skill_hidden("my-skill", false));
  EXPECT_EQ(read_json(settings_path())["skills"]["hiddenSkillIds"], json({5, "other"}));

  // An id whose slug is empty changes nothing.
  const std::string before = read_file(settings_path());
  ASSERT_TRUE(skills::set_skill_hidden("天气", true));
  EXPECT_EQ(read_file(settings_path()), before);

  // When "skills" is not an object, it is replaced by a fresh object holding only the list.
  write_file(settings_path(), R"({"skills": "broken"})");
  ASSERT_TRUE(skills::set_skill_hidden("x", true));
  EXPECT_EQ(read_json(settings_path())["skills"], json({{"hiddenSkillIds", {"x"}}}));
}

}  // namespace
