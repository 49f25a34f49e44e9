/*
 * Tests skill installation through install_custom_skill and install_skill. Local folders and zip
 * archives are copied into the skills folder under a slug of their name, registered in the local
 * registry with their switch off, and removed from hidden ids and stale plugin sections. npm
 * packages go through the fake openclaw command line instead. install_local sends a local source,
 * text_of unwraps the answer's message, and bundles names the folder where archives are unpacked
 * before the copy. Refusals are checked to leave the registry unwritten, and
 * classify_install_error and clean_stale_plugin_entries are also called directly.
 */
#include "skills/install.h"

#include <gtest/gtest.h>

#include "skills/skills_fixture.h"
#include "skills/stores.h"
#include "support/zip_builder.h"

namespace {

using namespace skills_testing;
using store_testing::Answer;
using store_testing::call_command;
using testing_support::ZipBuilder;

class InstallTest : public SkillsTest {
 protected:
  Answer install_local(const fs::path& source) {
    return call_command("install_custom_skill",
                        {{"source", source.string()}, {"sourceType", "local"}});
  }
  static std::string text_of(const Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }
  // Zip archives are unpacked here first, and the skills folder then gets a copy of the unpacked
  // bundle.
  fs::path bundles() const { return state_dir() / "local-skill-bundles"; }
};

// The installed folder name is My Weather slugged to my-weather, while the registry name comes
// from the SKILL.md front matter. Installing also drops my-weather from hiddenSkillIds and from
// plugins allow and entries, keeps keep, leaves the switch off with empty config, and reads
// config.schema.json into the schema store.
TEST_F(InstallTest, FolderIsCopiedBySlugRegisteredAndSwitchedOff) {
  const fs::path source = make_skill(m_root / "My Weather", "Whatever The Front Matter Says");
  write_file(source / "config.schema.json",
             R"({"fields": [{"key": "city", "label": "城市", "field_type": "text", "required": true}]})");
  write_file(settings_path(), R"({"skills": {"hiddenSkillIds": ["my-weather", "other"]}})");
  write_config({{"plugins",
                 {{"allow", {"my-weather", "keep"}},
                  {"bundledDiscovery", "compat"},
                  {"entries", {{"my-weather", {{"enabled", true}}}, {"keep", json::object()}}}}}});

  const Answer answer = install_local(source);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "本地技能安装成功: my-weather");

  const fs::path installed = skills_folder() / "my-weather";
  EXPECT_TRUE(fs::exists(installed / "SKILL.md"));
  const auto registry = skills::read_local_skill_registry();
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.at("my-weather").name, "Whatever The Front Matter Says");
  EXPECT_EQ(registry.at("my-weather").source_path, installed.string());
  const auto state = skills::read_local_skill_state();
  EXPECT_FALSE(state.at("my-weather").enabled);
  EXPECT_EQ(state.at("my-weather").config, json::object());
  EXPECT_EQ(skills::read_skill_config_schemas().at("my-weather")[0].key, "city");
  EXPECT_EQ(read_json(settings_path())["skills"]["hiddenSkillIds"], json({"other"}));
  EXPECT_EQ(config()["plugins"]["allow"], json({"keep"}));
  EXPECT_EQ(config()["plugins"]["entries"], json({{"keep", json::object()}}));
}

// Reinstalling the same source takes the new registry name from the changed SKILL.md but keeps the
// saved switch and settings.
TEST_F(InstallTest, ReinstallKeepsTheSwitchAndSettings) {
  const fs::path source = make_skill(m_root / "weather");
  ASSERT_TRUE(install_local(source).ok);
  skills::LocalSkillState state;
  state["weather"] = {true, json{{"city", "杭州"}}};
  ASSERT_TRUE(skills::write_local_skill_state(state));

  write_file(source / "SKILL.md", skill_md("Weather 2"));
  ASSERT_TRUE(install_local(source).ok);
  EXPECT_TRUE(skills::read_local_skill_state().at("weather").enabled);
  EXPECT_EQ(skills::read_local_skill_state().at("weather").config["city"], "杭州");
  EXPECT_EQ(skills::read_local_skill_registry().at("weather").name, "Weather 2");
}

// Skills found anywhere below the source, here a and nested/b, are all registered against the one
// copied root, and the message lists them comma-separated.
TEST_F(InstallTest, SubSkillsShareOneRoot) {
  const fs::path pack = m_root / "Skill Pack";
  make_skill(pack / "a");
  make_skill(pack / "nested" / "b");
  const Answer answer = install_local(pack);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "本地技能安装成功: a, b");
  const auto registry = skills::read_local_skill_registry();
  const std::string root = (skills_folder() / "skill-pack").string();
  EXPECT_EQ(registry.at("a").source_path, root);
  EXPECT_EQ(registry.at("b").source_path, root);
}

// The upper-case .ZIP extension is still accepted, and the bundle folder my-tool comes from the
// file name. The archive holds a link entry and a file with mode 04755; after unpacking and
// copying, no link exists in either place and the 07000 bits are cleared.
TEST_F(InstallTest, UpperCaseZipIsUnpackedAndLinkEntriesMakeNoLink) {
  const fs::path zip = m_root / "My Tool.ZIP";
  // write returns an empty string when the archive was written.
  ASSERT_EQ(ZipBuilder()
                .folder("my-tool/")
                .file("my-tool/SKILL.md", skill_md("Tool"), 0644)
                .link("my-tool/evil", "/etc")
                .stored()
                .file("my-tool/run.sh", "#!/bin/sh\n", 04755)
                .write(zip),
            "");
  const Answer answer = install_local(zip);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "本地技能安装成功: my-tool");
  const fs::path bundle = bundles() / "my-tool";
  EXPECT_TRUE(fs::exists(bundle / "my-tool" / "SKILL.md"));
  EXPECT_EQ(read_file(bundle / "my-tool" / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(store_testing::file_mode(bundle / "my-tool" / "run.sh") & 07000, 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle / "my-tool" / "evil")));
  EXPECT_TRUE(fs::exists(skills_folder() / "my-tool" / "my-tool" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(skills_folder() / "my-tool" / "my-tool" / "evil")));
}

// Entries are extracted in order, so first/ is already written when ../x stops the install.
// Nothing lands outside the bundle, last/ is never reached and no registry is written.
TEST_F(InstallTest, ZipEntryClimbingOutStopsWithNothingWrittenOutside) {
  const fs::path zip = m_root / "bad.zip";
  ASSERT_EQ(ZipBuilder()
                .file("first/SKILL.md", skill_md("First"))
                .file("../x", "escaped")
                .file("last/SKILL.md", skill_md("Last"))
                .write(zip),
            "");
  const Answer answer = install_local(zip);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer), "zip 中包含不安全路径: ../x");
  EXPECT_TRUE(fs::exists(bundles() / "bad" / "first" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(bundles() / "x"));
  EXPECT_FALSE(fs::exists(bundles() / "bad" / "last"));
  EXPECT_FALSE(fs::exists(registry_path()));

  // "a/../b" stays inside and is accepted.
  ASSERT_EQ(ZipBuilder().file("a/../ok/SKILL.md", skill_md("Ok")).write(m_root / "fine.zip"), "");
  const Answer fine = install_local(m_root / "fine.zip");
  ASSERT_TRUE(fine.ok) << fine.json_text;
  EXPECT_TRUE(fs::exists(bundles() / "fine" / "ok" / "SKILL.md"));
}

// Each source is the skills folder or a folder containing it, written with a trailing slash or
// through .. from a child. All are refused with the unsupported-source message.
TEST_F(InstallTest, SkillsFolderAndFoldersAboveItAreRefused) {
  make_skill(skills_folder() / "existing");
  for (const fs::path& source :
       {skills_folder(), fs::path(skills_folder().string() + "/"), state_dir(), m_home,
        skills_folder() / "existing" / ".."}) {
    SCOPED_TRACE(source.string());
    const Answer answer = install_local(source);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), "不支持的本地技能来源: " + source.string());
  }
  EXPECT_FALSE(fs::exists(registry_path()));
  // distance over a directory_iterator counts the folder's direct entries, so 1 means only
  // existing remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(skills_folder()), fs::directory_iterator()), 1);
}

// A folder already inside the skills folder is registered where it is, under the slug
// already-here, and no copy of that name is made.
TEST_F(InstallTest, FolderInsideIsRegisteredInPlaceButDotDotIsNotInside) {
  const fs::path inside = make_skill(skills_folder() / "Already Here");
  ASSERT_TRUE(install_local(inside).ok);
  EXPECT_EQ(skills::read_local_skill_registry().at("already-here").source_path, inside.string());
  EXPECT_FALSE(fs::exists(skills_folder() / "already-here"));

  // {state}/skills/../../pack names a folder outside: it is copied in, not registered there.
  make_skill(m_home / "pack");
  // The path text starts under the skills folder, but .. leads to m_home/pack, so it is copied to
  // skills_folder()/pack like any outside source.
  const fs::path climbing = skills_folder() / ".." / ".." / "pack";
  const Answer answer = install_local(climbing);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(skills::read_local_skill_registry().at("pack").source_path,
            (skills_folder() / "pack").string());
}

// Each case gives a source and type that install_custom_skill refuses, with the exact message
// expected.
TEST_F(InstallTest, RefusalsAndEmptyPackagesTable) {
  make_skill(m_root / "天气");
  write_file(m_root / "pack.tar.gz", "x");
  ASSERT_EQ(ZipBuilder().file("SKILL.md", skill_md("x")).write(m_root / "天气.zip"), "");
  write_file(m_root / "empty" / "README.md", "no skill");
  struct Case {
    const char* name;
    std::string source;
    std::string type;
    std::string want;
  } cases[] = {
      {"type is case-sensitive", "x", "Local", "不支持的安装类型: Local"},
      {"tarball", (m_root / "pack.tar.gz").string(), "local",
       "不支持的本地技能来源: " + (m_root / "pack.tar.gz").string()},
      {"missing path", (m_root / "missing").string(), "local",
       "不支持的本地技能来源: " + (m_root / "missing").string()},
      {"zip named only in Chinese", (m_root / "天气.zip").string(), "local",
       "无法从 zip 文件名推断 bundle 名称: " + (m_root / "天气.zip").string()},
      {"no SKILL.md", (m_root / "empty").string(), "local",
       "安装失败: 未在本地包中发现可识别的 SKILL.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer =
        call_command("install_custom_skill", {{"source", c.source}, {"sourceType", c.type}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), c.want);
  }
  // None of the refusals registers anything. The folder without SKILL.md was still copied into the
  // skills folder before the search for SKILL.md failed.
  EXPECT_FALSE(fs::exists(registry_path()));
  EXPECT_TRUE(fs::exists(skills_folder() / "empty" / "README.md"));  // the copy stays

  // A folder named only in Chinese is copied to "local-skill", the folder its SKILL.md is
  // then found in.
  const Answer chinese = install_local(m_root / "天气");
  ASSERT_TRUE(chinese.ok) << chinese.json_text;
  EXPECT_EQ(text_of(chinese), "本地技能安装成功: local-skill");
}

// Known phrases pick the lead: missing openclaw.extensions or openclaw.hooks, E404 or Not found,
// and EACCES or Permission denied. Matching is case-sensitive, so NOT FOUND falls through to the
// generic form. Only the lead is compared here.
TEST(ClassifyInstallError, Table) {
  struct Case {
    const char* name;
    std::string_view output;
    std::string_view want_lead;
  } cases[] = {
      {"missing extensions", "x package.json missing openclaw.extensions; update",
       "安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。\n\n原因："},
      {"missing hooks", "package.json missing openclaw.hooks",
       "安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。"},
      {"E404", "npm ERR! code E404", "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。"},
      {"Not found", "Package Not found", "安装失败：没有找到这个 npm 包"},
      {"EACCES", "npm ERR! code EACCES", "安装失败：当前环境没有足够权限执行安装。"},
      {"Permission denied", "Permission denied", "安装失败：当前环境没有足够权限执行安装。"},
      {"NOT FOUND is not matched", "  NOT FOUND  ", "安装失败：NOT FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = skills::classify_install_error(c.output);
    EXPECT_TRUE(got.starts_with(c.want_lead)) << got;
  }
  // The full texts show the output trimmed of surrounding whitespace. The E404 message adds advice
  // and the raw error, and unmatched output is simply appended to the generic prefix.
  EXPECT_EQ(skills::classify_install_error(" E404 \n"),
            "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。\n\n"
            "请检查包名是否正确，或确认 npm 源是否可用。\n\n原始错误：E404");
  EXPECT_EQ(skills::classify_install_error("boom\n"), "安装失败：boom");
}

TEST_F(InstallTest, StalePluginEntriesIncludeTheSourceNames) {
  write_config({{"plugins",
                 {{"allow", {"my-tool-zip", "my-tool", "a", "keep"}},
                  {"bundledDiscovery", "compat"},
                  {"entries", {{"my-tool", json::object()}, {"keep", json::object()}}}}}});
  // The zip path's file name adds my-tool and my-tool-zip to the listed id a as names to drop. All
  // three leave allow and entries while keep stays.
  ASSERT_TRUE(skills::clean_stale_plugin_entries("/tmp/My Tool.zip", {"a"}));
  EXPECT_EQ(config()["plugins"]["allow"], json({"keep"}));
  EXPECT_EQ(config()["plugins"]["entries"], json({{"keep", json::object()}}));
}

// Without a package name, install_skill refuses with the closed-catalogue message whether or not a
// clawhubSlug is given.
TEST_F(InstallTest, CatalogueIsClosedWithoutAPackage) {
  const std::string closed =
      "当前版本已关闭云端技能目录；请使用“安装本地技能”从 npm 包或本地路径安装。";
  for (const json& slug : {json("weather"), json(nullptr)}) {
    SCOPED_TRACE(slug.dump());
    const Answer answer = call_command(
        "install_skill", {{"skillId", "weather"}, {"packageName", nullptr}, {"clawhubSlug", slug}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), closed);
  }
}

TEST_F(InstallTest, PackageInstallSwitchesThePluginOnOnce) {
  // The fake openclaw prints an install line. The recorded argv, after the program name, shows the
  // package passed after --, so a name starting with a dash cannot be read as an option.
  fake_openclaw_answers("Installed plugin: weather\n");
  write_config({{"plugins",
                 {{"allow", {"weather"}},
                  {"bundledDiscovery", "compat"},
                  {"entries", {{"weather", {{"enabled", false}, {"config", {{"k", 1}}}}}}}}}});
  write_file(settings_path(), R"({"skills": {"hiddenSkillIds": ["weather"]}})");
  const Answer answer =
      call_command("install_skill", {{"skillId", "weather"}, {"packageName", "@acme/weather"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "技能 weather 安装成功");
  const auto argv = recorded().argv;
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"plugins", "install", "--", "@acme/weather"}));
  // The old entry becomes just enabled true with its config dropped, allow keeps a single weather,
  // and hiddenSkillIds is emptied.
  EXPECT_EQ(config()["plugins"]["allow"], json({"weather"}));
  EXPECT_EQ(config()["plugins"]["entries"]["weather"], json({{"enabled", true}}));
  EXPECT_EQ(read_json(settings_path())["skills"]["hiddenSkillIds"], json::array());

  // A plugins value that is not an object is replaced by fresh allow and entries sections.
  write_file(config_path(), R"({"plugins": "odd"})");
  ASSERT_TRUE(
      call_command("install_skill", {{"skillId", "weather"}, {"packageName", "w"}}).ok);
  EXPECT_EQ(config()["plugins"]["allow"], json({"weather"}));
  EXPECT_EQ(config()["plugins"]["entries"], json({{"weather", {{"enabled", true}}}}));
}

TEST_F(InstallTest, NpmSourcesGoThroughTheCommandLine) {
  // A failing npm install, exit code 1, gives the classified not-found message and writes no
  // config.
  fake_openclaw_answers("npm ERR! code E404\nnpm ERR! 404 Not Found - GET http://x/nope", 1);
  const Answer missing =
      call_command("install_custom_skill", {{"source", "nope"}, {"sourceType", "npm"}});
  ASSERT_FALSE(missing.ok);
  EXPECT_TRUE(text_of(missing).starts_with("安装失败：没有找到这个 npm 包")) << missing.json_text;
  EXPECT_FALSE(fs::exists(config_path()));

  ::setenv("FAKE_OPENCLAW_EXIT", "0", 1);
  const Answer installed =
      call_command("install_custom_skill", {{"source", "--force"}, {"sourceType", "npm"}});
  ASSERT_TRUE(installed.ok) << installed.json_text;
  EXPECT_EQ(text_of(installed), "自定义技能 --force 安装成功");
  EXPECT_FALSE(fs::exists(config_path()));
}

}  // namespace
