/*
 * Exercises the skill cleanup helpers against the temporary state folder that SkillsTest provides.
 * The helpers cover removing one plugin name from a config document, keeping skills.load.extraDirs
 * in sync, pruning skill ids from the plugin sections, relocating registered local skills into the
 * skills folder, and the two list-driven repairs. Each fixture test writes openclaw.json or the
 * registry by hand, calls one helper and reads the files back, so the checks cover what reached
 * disk. The table test needs no fixture because remove_plugin_from_config edits the json it is
 * given and reports whether anything went.
 */
#include "skills/cleanups.h"

#include <gtest/gtest.h>

#include "skills/skill_files.h"
#include "skills/skills_fixture.h"
#include "skills/stores.h"

namespace {

using namespace skills_testing;

// The cases show what remove_plugin_from_config does with the name weather. Every duplicate in
// allow goes, and slots whose value is weather are dropped while other slots stay. Emptied
// sections are kept as empty objects or arrays. Sections of an unexpected type, an array for
// entries or a string for allow, are left untouched and the call returns false.
TEST(RemovePluginFromConfig, Table) {
  struct Case {
    const char* name;
    json document;
    json want;
    bool want_removed;
  } cases[] = {
      {"allow duplicates and slots",
       {{"plugins",
         {{"allow", {"weather", "x", "weather"}},
          {"slots", {{"memory", "weather"}, {"contextEngine", "other"}}}}}},
       {{"plugins", {{"allow", {"x"}}, {"slots", {{"contextEngine", "other"}}}}}},
       true},
      {"every section",
       {{"plugins",
         {{"entries", {{"weather", {{"enabled", true}}}, {"x", json::object()}}},
          {"installs", {{"weather", {{"source", "npm"}}}}},
          {"deny", {"weather"}},
          {"slots", {{"contextEngine", "weather"}}}}}},
       {{"plugins",
         {{"entries", {{"x", json::object()}}},
          {"installs", json::object()},
          {"deny", json::array()},
          {"slots", json::object()}}}},
       true},
      {"no plugins", {{"gateway", {{"port", 1}}}}, {{"gateway", {{"port", 1}}}}, false},
      {"sections of another kind are left alone",
       {{"plugins", {{"entries", {"weather"}}, {"allow", "weather"}}}},
       {{"plugins", {{"entries", {"weather"}}, {"allow", "weather"}}}},
       false},
  };
  // Taken by non-const reference because the call edits c.document in place, and the second
  // expectation compares that edited document.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::remove_plugin_from_config(c.document, "weather"), c.want_removed);
    EXPECT_EQ(c.document, c.want);
  }
}

// Adds nothing to SkillsTest; it only gives these tests their own fixture name.
class CleanupsTest : public SkillsTest {};

// The skills value is a string, not an object, so it is replaced by a fresh load.extraDirs list.
// Adding the same folder twice leaves one entry, and unrelated keys such as gateway.port survive
// the rewrite.
TEST_F(CleanupsTest, ExtraDirAddedOnceRemovedAllAndFileAlwaysWritten) {
  write_config({{"skills", "broken"}, {"gateway", {{"port", 18789}}}});
  ASSERT_TRUE(skills::sync_skill_extra_dir("/opt/skills/a", true));
  ASSERT_TRUE(skills::sync_skill_extra_dir("/opt/skills/a", true));
  EXPECT_EQ(config()["skills"], json({{"load", {{"extraDirs", {"/opt/skills/a"}}}}}));
  EXPECT_EQ(config()["gateway"]["port"], 18789);

  // Removal drops every copy of /b, not just the first, so ["/b", "/a", "/b"] ends as ["/a"].
  write_config({{"skills", {{"load", {{"extraDirs", {"/b", "/a", "/b"}}}}}}});
  ASSERT_TRUE(skills::sync_skill_extra_dir("/b", false));
  EXPECT_EQ(config()["skills"]["load"]["extraDirs"], json({"/a"}));

  // Removing what is not listed still rewrites the file (pretty, two-space).
  write_file(config_path(), R"({"skills":{"load":{"extraDirs":[]}}})");
  ASSERT_TRUE(skills::sync_skill_extra_dir("/none", false));
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"skills\": {\n    \"load\": {\n      \"extraDirs\": []\n    }\n  }\n}");

  // A top-level array is refused with an error, and the file keeps its exact bytes, so a refusal
  // writes nothing.
  write_file(config_path(), "[1, 2]");
  auto refused = skills::sync_skill_extra_dir("/x", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(config_path()), "[1, 2]");

  // Text that does not parse gives an error starting with the parse-failure prefix; the streamed
  // error prints the whole message if the prefix check fails.
  write_file(config_path(), "{broken");
  auto unreadable = skills::sync_skill_extra_dir("/x", true);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("解析配置文件失败: ")) << unreadable.error();
}

// In the first document no section names a or b, so the call succeeds and the byte-for-byte
// comparison shows the compact text was not re-serialised.
TEST_F(CleanupsTest, SkillIdsLeavePluginEntriesAndAllowOnlyWhenPresent) {
  // bundledDiscovery beside a non-empty allow list, as every writer leaves it.
  const std::string text =
      R"({"plugins":{"allow":["x"],"bundledDiscovery":"compat","entries":{"y":{}}}})";
  write_file(config_path(), text);
  ASSERT_TRUE(skills::remove_skill_ids_from_plugin_config({"a", "b"}));
  EXPECT_EQ(read_file(config_path()), text);  // not rewritten

  // Here a is allowed, has an entry and is denied. It leaves allow and entries but stays in deny,
  // and b, named nowhere, changes nothing.
  write_config({{"plugins",
                 {{"allow", {"a", "x", "b"}},
                  {"bundledDiscovery", "compat"},
                  {"entries", {{"a", {{"enabled", true}}}, {"y", json::object()}}},
                  {"deny", {"a"}}}}});
  ASSERT_TRUE(skills::remove_skill_ids_from_plugin_config({"a", "b"}));
  EXPECT_EQ(config()["plugins"], json({{"allow", {"x"}},
                                       {"bundledDiscovery", "compat"},
                                       {"entries", {{"y", json::object()}}},
                                       {"deny", {"a"}}}));
}

TEST_F(CleanupsTest, RelocationCopiesASharedSourceOnceAndKeepsMissingOnesOutside) {
  // The space and capitals in Shared Pack let the test check the slugged target name shared-pack.
  const fs::path shared = m_root / "old" / "Shared Pack";
  make_skill(shared / "a");
  make_skill(shared / "b");
  const std::string missing = (m_root / "gone" / "c").string();
  const std::string inside = (skills_folder() / "d").string();
  make_skill(inside);
  // Two entries share one outside folder, c points at a folder that does not exist, and d is
  // already inside the skills folder.
  write_file(registry_path(), json({{"a", {{"id", "a"}, {"name", "A"}, {"description", "d"},
                                           {"source_path", shared.string()}}},
                                    {"b", {{"id", "b"}, {"name", "B"}, {"description", "d"},
                                           {"source_path", shared.string()}}},
                                    {"c", {{"id", "c"}, {"name", "C"}, {"description", "d"},
                                           {"source_path", missing}}},
                                    {"d", {{"id", "d"}, {"name", "D"}, {"description", "d"},
                                           {"source_path", inside}}}})
                                  .dump());
  write_config({{"skills", {{"load", {{"extraDirs", {shared.string()}}}}}}});

  // The shared folder is copied once, and both a and b are repointed at the copy. c, whose folder
  // is missing, and d, already inside, keep their paths, and the extraDirs entry for the moved
  // folder is cleared.
  skills::relocate_local_skills();
  const auto registry = skills::read_local_skill_registry();
  const std::string moved = (skills_folder() / "shared-pack").string();
  EXPECT_EQ(registry.at("a").source_path, moved);
  EXPECT_EQ(registry.at("b").source_path, moved);
  EXPECT_EQ(registry.at("c").source_path, missing);
  EXPECT_EQ(registry.at("d").source_path, inside);
  EXPECT_TRUE(fs::exists(fs::path(moved) / "a" / "SKILL.md"));
  EXPECT_TRUE(fs::exists(shared / "a" / "SKILL.md"));  // the old folder stays
  EXPECT_EQ(config()["skills"]["load"]["extraDirs"], json::array());

  // Afterwards only the source paths still outside the skills folder are listed, which here is
  // just c's missing path.
  skills::sync_local_skill_extra_dirs();
  EXPECT_EQ(config()["skills"]["load"]["extraDirs"], json({missing}));
}

TEST_F(CleanupsTest, FailedRelocationWritesNoRegistry) {
  // A registry entry pointing at the state folder itself would copy into itself: refused.
  make_skill(state_dir() / "loose");
  const std::string text =
      json({{"a", {{"id", "a"}, {"name", "A"}, {"description", "d"},
                   {"source_path", state_dir().string()}}}})
          .dump();
  write_file(registry_path(), text);
  // The copy is refused, so the registry keeps its exact text and no folder named openclaw appears
  // in the skills folder.
  skills::relocate_local_skills();
  EXPECT_EQ(read_file(registry_path()), text);
  EXPECT_FALSE(fs::exists(skills_folder() / "openclaw"));
}

TEST_F(CleanupsTest, ListRepairsDropOnlyTheirSkillsFromPluginSections) {
  // Builds list items from an id, a source, an install mode and an optional package name.
  auto item = [](std::string id, std::string source, std::optional<std::string> mode,
                 std::optional<std::string> package = std::nullopt) {
    skills::SkillListItem i;
    i.id = std::move(id);
    i.source = std::move(source);
    i.install_mode = std::move(mode);
    i.package_name = std::move(package);
    return i;
  };
  // Covers a local install, an official source installed in local mode, a bundled install, a
  // package install and a package name made only of spaces.
  const std::vector<skills::SkillListItem> items = {
      item("local", "custom", "local"),      item("official", "official", "local"),
      item("bundled", "builtin", "bundled"), item("packaged", "custom", std::nullopt, "pkg"),
      item("blank-pkg", "custom", std::nullopt, "  "),
  };
  const json plugins = {{"allow", {"local", "official", "bundled", "packaged", "blank-pkg"}},
                        {"entries",
                         {{"local", json::object()},
                          {"official", json::object()},
                          {"bundled", json::object()},
                          {"packaged", json::object()},
                          {"blank-pkg", json::object()}}},
                        {"deny", {"official", "bundled"}},
                        {"bundledDiscovery", "compat"}};
  write_config({{"plugins", plugins}});
  // The first repair removes only local from allow and entries. official is untouched at this step
  // even though its mode is local, and deny and bundledDiscovery are kept.
  skills::clean_local_skill_plugin_config(items);
  json want = plugins;
  want["allow"] = {"official", "bundled", "packaged", "blank-pkg"};
  want["entries"].erase("local");
  EXPECT_EQ(config()["plugins"], want);

  // The leftover repair also drops official and blank-pkg, whose package name is only spaces, and
  // removes official from deny. bundled stays in allow, entries and deny, and packaged, with a
  // real package name, keeps its place.
  skills::clean_leftover_skill_plugin_config(items);
  want["allow"] = {"bundled", "packaged"};
  want["entries"].erase("official");
  want["entries"].erase("blank-pkg");
  want["deny"] = {"bundled"};
  EXPECT_EQ(config()["plugins"], want);
}

}  // namespace
