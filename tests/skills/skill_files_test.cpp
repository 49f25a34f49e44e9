/*
 * Tests the helpers that work on skill files. Pure table tests cover the slug, front-matter
 * parsing and JSON extraction from command-line output. Fixture tests cover skills-folder
 * containment, slug matching and copying, and the copying cases use symlinks and nested folders to
 * show what is refused and what is kept.
 */
#include "skills/skill_files.h"

#include <gtest/gtest.h>

#include "skills/skills_fixture.h"

namespace {

using namespace skills_testing;

// ASCII letters are lowercased and digits kept. Each run of any other bytes, non-ASCII letters
// included, becomes one hyphen, and hyphens at the ends are trimmed. So "Café" gives "caf", and a
// name of only Chinese characters gives an empty slug.
TEST(SkillSlug, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"words and punctuation", "Hello World!", "hello-world"},
      {"blanks, underscore", "  My_Skill v2  ", "my-skill-v2"},
      {"runs and hyphens at the ends", "--Weather  Tool--", "weather-tool"},
      {"dots", "a.b.c", "a-b-c"},
      {"accented letter", "Café", "caf"},
      {"only Chinese", "天气助手", ""},
      {"Chinese between words", "AI 天气 Tool", "ai-tool"},
      {"empty", "", ""},
      {"digits kept", "Tool 2024", "tool-2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::skill_slug(c.input), c.want);
  }
}

// Front matter is read only when the very first line is "---". It ends at the next "---" line or
// at the end of the text, and CRLF lines work too. Keys are trimmed and case-sensitive, values are
// trimmed, and double quotes are stripped while single quotes stay. A later key overrides an
// earlier one. A missing name falls back to the id, a missing description to a fixed default, and
// an empty name is kept as empty.
TEST(SkillFrontMatter, Table) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want_name;
    std::string_view want_description;
  } cases[] = {
      {"plain", "---\nname: Weather\ndescription: Forecasts\n---\nbody", "Weather", "Forecasts"},
      {"CRLF lines", "---\r\nname: Weather\r\ndescription: D\r\n---\r\n", "Weather", "D"},
      {"empty line first: no front matter", "\n---\nname: Weather\n---\n", "my-id",
       "本地自定义技能"},
      {"double quotes removed", "---\nname: \"Quoted\"\n---\n", "Quoted", "本地自定义技能"},
      {"single quotes kept", "---\nname: 'Single'\n---\n", "'Single'", "本地自定义技能"},
      {"no closing line: read to the end", "---\nname: Open\ndescription: Ends", "Open", "Ends"},
      {"later line wins", "---\nname: A\nname: B\n---\n", "B", "本地自定义技能"},
      {"keys are case-sensitive", "---\nName: Upper\n---\n", "my-id", "本地自定义技能"},
      {"lines after the closing line ignored", "---\nname: A\n---\nname: B\n", "A",
       "本地自定义技能"},
      {"empty name kept", "---\nname:\n---\n", "", "本地自定义技能"},
      {"indented keys", "---\n  name:   Spaced  \n---\n", "Spaced", "本地自定义技能"},
      {"empty text", "", "my-id", "本地自定义技能"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path argument is stored unchanged as source_path, and the icon is always the same
    // default.
    const auto entry = skills::read_skill_front_matter(c.text, "my-id", "/some/where");
    EXPECT_EQ(entry.id, "my-id");
    EXPECT_EQ(entry.name, c.want_name);
    EXPECT_EQ(entry.description, c.want_description);
    EXPECT_EQ(entry.icon, "\xF0\x9F\xA7\xA9");
    EXPECT_EQ(entry.source_path, "/some/where");
  }
}

// The result runs from the first opening bracket of either kind to the last closing bracket of
// either kind, and is not checked to be valid JSON. So "x [ a } y" yields "[ a }". A closing
// bracket only before any opening one yields nothing.
TEST(ExtractCliJsonText, Table) {
  struct Case {
    const char* name;
    std::string_view output;
    std::optional<std::string> want;
  } cases[] = {
      {"pure object", "  {\"skills\": []}\n", "{\"skills\": []}"},
      {"array first", "[1, 2]", "[1, 2]"},
      {"warning line, object, closing word", "Warning: slow\n{\"skills\": []}\ndone",
       "{\"skills\": []}"},
      {"kinds may differ", "x [ a } y", "[ a }"},
      {"no brackets", "nothing here", std::nullopt},
      {"closing before opening", "} then {", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::extract_cli_json_text(c.output), c.want);
  }
}

// Runs on the fake-runner fixture so the state folder exists under a temporary home.
class SkillFilesTest : public SkillsTest {};

// Components are compared lexically, without resolving the path. A trailing slash and "."
// components pass, but any ".." fails even where it would resolve inside. A sibling that only
// shares the string prefix is outside, and relative paths never count.
TEST_F(SkillFilesTest, InSkillsDirComparesComponentsAsWritten) {
  const fs::path skills = skills_folder();
  struct Case {
    const char* name;
    fs::path path;
    bool want;
  } cases[] = {
      {"the folder itself", skills, true},
      {"with a trailing slash", fs::path(skills.string() + "/"), true},
      {"a skill in it", skills / "weather", true},
      {"deep inside", skills / "a" / "b", true},
      {"a dot component", skills / "." / "a", true},
      {"climbing out with ..", skills / ".." / ".." / "x", false},
      {".. that stays inside still counts as outside", skills / "a" / ".." / "b", false},
      {"a sibling with the same prefix", state_dir() / "skills-old" / "a", false},
      {"the state folder", state_dir(), false},
      {"relative", fs::path("skills") / "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::is_in_skills_dir(c.path), c.want);
  }
}

// Any of three rules can match: the slug of the folder name, the slug of the "slug" field in
// _meta.json, or the slug of the front-matter name. by_name's front matter says "Other", so only
// its folder name matches. A malformed _meta.json or SKILL.md only makes its own rule fail.
TEST_F(SkillFilesTest, DirMatchesSlugByNameMetaOrFrontMatter) {
  const fs::path by_name = make_skill(m_root / "Weather Tool", "Other");
  const fs::path by_meta = m_root / "folder-one";
  write_file(by_meta / "_meta.json", R"({"slug": "Meta Slug"})");
  const fs::path by_front_matter = make_skill(m_root / "folder-two", "Front Matter Name");
  const fs::path broken = m_root / "folder-three";
  write_file(broken / "_meta.json", "{not json");
  write_file(broken / "SKILL.md", "no front matter");

  struct Case {
    const char* name;
    fs::path folder;
    std::string_view slug;
    bool want;
  } cases[] = {
      {"folder name", by_name, "weather-tool", true},
      {"folder name with trailing slash", fs::path(by_name.string() + "/"), "weather-tool", true},
      {"_meta.json slug", by_meta, "meta-slug", true},
      {"front matter name", by_front_matter, "front-matter-name", true},
      {"front matter of another skill", by_front_matter, "weather-tool", false},
      {"malformed files only fail their rule", broken, "anything", false},
      {"missing folder", m_root / "missing", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skills::skill_dir_matches_slug(c.folder, c.slug), c.want);
  }
}

// The target is the skills folder joined with the slug of the source folder's name, and an
// existing target is replaced entirely, as the stale file shows.
TEST_F(SkillFilesTest, CopyIntoSkillsFolderBySlugReplacingAnEarlierCopy) {
  const fs::path source = make_skill(m_root / "src" / "My Weather");
  write_file(skills_folder() / "my-weather" / "stale.txt", "old");
  auto copied = skills::copy_skill_to_skills_dir(source);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, skills_folder() / "my-weather");
  EXPECT_TRUE(fs::exists(skills_folder() / "my-weather" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(skills_folder() / "my-weather" / "stale.txt"));

  auto chinese = skills::copy_skill_to_skills_dir(make_skill(m_root / "src" / "天气"));
  ASSERT_TRUE(chinese) << chinese.error();
  // "天气" slugs to empty, so the fixed name "local-skill" is used, not the front-matter name.
  EXPECT_EQ(*chinese, skills_folder() / "local-skill");

  // A folder already inside is used where it is.
  const fs::path inside = make_skill(skills_folder() / "in-place");
  // A folder already under the skills folder is returned as it is, with nothing copied.
  EXPECT_EQ(skills::copy_skill_to_skills_dir(inside), inside);
}

// The source path reaches the skills folder through a symlink. The copy must see that it is
// already inside and return the real path, or replacing the target would delete the source itself.
TEST_F(SkillFilesTest, FolderInsideThroughALinkIsNotDeletedByItsOwnCopy) {
  const fs::path inside = make_skill(skills_folder() / "weather");
  fs::create_directory_symlink(skills_folder(), m_root / "link-to-skills");
  auto copied = skills::copy_skill_to_skills_dir(m_root / "link-to-skills" / "weather");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, skills_folder() / "weather");
  EXPECT_TRUE(fs::exists(inside / "SKILL.md"));
}

// The state folder contains the skills folder, so copying it in would copy a folder into itself.
// It is refused with an error naming the path, and nothing is created for it.
TEST_F(SkillFilesTest, FolderHoldingTheSkillsFolderIsNotCopiedIntoItself) {
  make_skill(skills_folder() / "weather");
  auto copied = skills::copy_skill_to_skills_dir(state_dir());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "不支持的本地技能来源: " + state_dir().string());
  EXPECT_FALSE(fs::exists(skills_folder() / "openclaw"));
}

}  // namespace
