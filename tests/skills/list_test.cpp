/*
 * Tests how the skill list is built. Table tests pin down how a reported source is classified and
 * how an install mode is chosen. Further tests cover how skills reported by the command line merge
 * into the local items, and how the enabled state and config values are settled from the
 * configuration. ListTest then runs the `get_skills_list` command against the fake `openclaw`.
 * Each of those tests writes the registry, state, schema, settings and config files, and sets the
 * fake's answer, before it calls `list()`.
 */
#include "skills/list.h"

#include <gtest/gtest.h>

#include "skills/skills_fixture.h"
#include "skills/stores.h"

namespace {

using namespace skills_testing;
using store_testing::call_command;

// In this table the bundled flag alone gives "builtin", even with an empty source. Sources are
// trimmed and compared without regard to case: "bundled" anywhere or an "openclaw-extra" source
// gives "builtin", workspace, managed and "official" give "official", and clawhub or community
// sources give "community". Everything else, including an empty source that is not bundled, falls
// to "custom".
TEST(ClassifySkillSource, Table) {
  struct Case {
    std::string_view source;
    bool bundled;
    std::string_view want;
  } cases[] = {
      {"", true, "builtin"},
      {"openclaw-bundled", false, "builtin"},
      {" OpenClaw-Extra ", false, "builtin"},
      {"my-bundled-set", false, "builtin"},
      {"openclaw-workspace", false, "official"},
      {"openclaw-managed", false, "official"},
      {"Official", false, "official"},
      {"clawhub", false, "community"},
      {"community-x", false, "community"},
      {"", false, "custom"},
      {"agents-skills-personal", false, "custom"},
  };
  for (const auto& c : cases) {
    // Two rows share an empty source, so the trace adds the bundled flag to tell them apart.
    SCOPED_TRACE(std::string(c.source) + (c.bundled ? " bundled" : ""));
    EXPECT_EQ(skills::classify_skill_source(c.source, c.bundled), c.want);
  }
}

// A bundled flag gives "bundled". A workspace source, or a source holding "local" in any case,
// gives "local". Otherwise the trimmed homepage decides: a home-relative, absolute, file-URL,
// dot-relative (either separator) or drive-letter path gives "local", while a bare "~", a web URL
// or a missing homepage gives no mode.
TEST(SkillInstallMode, Table) {
  struct Case {
    std::string_view source;
    bool bundled;
    std::optional<std::string> homepage;
    std::optional<std::string> want;
  } cases[] = {
      {"openclaw-bundled", true, "https://x", "bundled"},
      {"openclaw-workspace", false, std::nullopt, "local"},
      {"Local-Dir", false, std::nullopt, "local"},
      {"other", false, "~/skills/x", "local"},
      {"other", false, " /opt/x ", "local"},
      {"other", false, "file:///x", "local"},
      {"other", false, "./x", "local"},
      {"other", false, ".\\x", "local"},
      {"other", false, "C:\\skills", "local"},
      {"other", false, "~", std::nullopt},
      {"other", false, "https://example.com", std::nullopt},
      {"openclaw-managed", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // value_or keeps the trace printable for rows without a homepage.
    SCOPED_TRACE(std::string(c.source) + " " + c.homepage.value_or("-"));
    EXPECT_EQ(skills::skill_install_mode(c.source, c.bundled, c.homepage), c.want);
  }
}

// Builds an item shaped like one the manager registered itself, so the merge tests can see which
// fields a command-line report overwrites and which it keeps.
skills::SkillListItem local_item(std::string id, std::string name) {
  skills::SkillListItem item;
  item.id = std::move(id);
  item.name = std::move(name);
  item.icon = "🧩";
  item.source = "custom";
  item.author = "Local Skill";
  item.install_mode = "local";
  item.category = "本地技能";
  return item;
}

// "my weather" matches "My Weather" without regard to case, so item 0 keeps its id, author,
// category and install mode. The names with no ASCII letter slug to an empty id, so "天气" adds one
// item and every later element without a usable name updates that same item. " Tool X " is trimmed
// and adds the third item.
TEST(MergeCliSkills, CaseOnlyNameMatchStaysOneLocalItem) {
  std::vector<skills::SkillListItem> items = {local_item("mw", "My Weather")};
  const json cli = json::parse(R"([
    {"name": "my weather", "description": "from cli", "source": "openclaw-managed",
     "emoji": "🌤", "disabled": false, "blockedByAllowlist": true, "homepage": "https://h"},
    {"name": "天气", "source": "openclaw-bundled", "bundled": true},
    {"name": "新闻", "description": "second", "disabled": true},
    {"description": "no name"},
    {"name": "   "},
    {"name": " Tool X ", "source": "  ", "emoji": ""}
  ])");
  // The items are changed in place. The returned vector holds one id per reported element, in
  // input order, so duplicates repeat.
  const auto reported = skills::merge_cli_skills(items, cli);
  ASSERT_EQ(items.size(), 3u);
  const auto& merged = items[0];
  EXPECT_EQ(merged.id, "mw");
  EXPECT_EQ(merged.author, "Local Skill");
  EXPECT_EQ(merged.category, "本地技能");
  // Only the source is re-classified from the report ("openclaw-managed" gives "official"); the
  // install mode stays "local".
  EXPECT_EQ(merged.source, "official");
  EXPECT_EQ(merged.install_mode, "local");
  EXPECT_EQ(merged.description, "from cli");
  // The reported homepage becomes docs_url.
  EXPECT_EQ(merged.docs_url, "https://h");
  EXPECT_EQ(merged.icon, "🌤");
  EXPECT_FALSE(merged.enabled);  // blocked by the allow list

  // The Chinese names share the empty id: the second updates the first.
  const auto& chinese = items[1];
  EXPECT_EQ(chinese.id, "");
  EXPECT_EQ(chinese.name, "天气");
  EXPECT_EQ(chinese.source, "builtin");
  EXPECT_EQ(chinese.install_mode, "bundled");
  // For an item the merge adds, the category is the source string as reported.
  EXPECT_EQ(chinese.category, "openclaw-bundled");
  EXPECT_TRUE(chinese.enabled);  // the last unnamed elements switched it on again
  // "新闻" matched this item as well, so its description replaced any earlier one.
  EXPECT_EQ(chinese.description, "second");

  const auto& added = items[2];
  EXPECT_EQ(added.id, "tool-x");
  EXPECT_EQ(added.name, "Tool X");
  // An empty emoji falls back to a fixed default icon.
  EXPECT_EQ(added.icon, "\xF0\x9F\xA7\xA9");
  // A source that is only blanks classifies as "custom" and leaves category unset.
  EXPECT_EQ(added.source, "custom");
  EXPECT_EQ(added.category, std::nullopt);
  EXPECT_EQ(added.author, std::nullopt);
  EXPECT_TRUE(added.enabled);
  // Elements without an ASCII name, and unnamed ones, all matched the item of the empty id.
  EXPECT_EQ(reported, (std::vector<std::string>{"mw", "", "", "", "", "tool-x"}));
}

// Each item shows one settling rule, and `want` lines up with `items` by index. keyed:
// skills.entries switches it on and folds apiKey into the config. configured: an entry without
// "enabled" leaves it off, with its config copied. weather: skills.entries beats the plugin entry.
// slack: no entry applies, so it keeps its own state. fallback: the plugin entry gives state and
// config. odd: a non-object entry still turns it off. allowed: the plugin allow list switches it
// on. reported: the allow list does not. pkg: it takes the plugin entry under its id.
TEST(SettleSkillStates, Table) {
  skills::SettleSources sources;
  sources.skill_entries = json::parse(R"({
    "keyed": {"enabled": true, "apiKey": "k1"},
    "configured": {"config": {"token": "t"}},
    "weather": {"enabled": false},
    "odd": "not an object"
  })");
  sources.plugin_entries = json::parse(R"({
    "weather": {"enabled": true},
    "slack": {"enabled": false},
    "fallback": {"enabled": true, "config": {"x": 1}},
    "pkg": {"enabled": true}
  })");
  sources.plugin_allow = {"allowed", "reported"};

  auto item = [](std::string id, std::optional<std::string> mode, bool enabled,
                 std::optional<std::string> package = std::nullopt) {
    skills::SkillListItem i = local_item(std::move(id), "n");
    i.install_mode = std::move(mode);
    i.enabled = enabled;
    i.package_name = std::move(package);
    return i;
  };
  std::vector<skills::SkillListItem> items = {
      item("keyed", "local", false),
      item("configured", "local", true),
      item("weather", "bundled", true),  // skills.entries wins for a bundled skill
      item("slack", "bundled", true),    // a plugin's record does not reach a bundled skill
      item("fallback", std::nullopt, false),
      item("odd", std::nullopt, true),
      item("allowed", std::nullopt, false),
      item("reported", std::nullopt, false),
      item("untouched", std::nullopt, true),
      item("pkg", std::nullopt, false, "@acme/pkg"),
  };
  // The third argument lists the ids the command line reported. "reported" is in it, which is why
  // the allow list leaves that item off.
  skills::settle_skill_states(items, sources, {"reported"});

  struct Want {
    bool enabled;
    json config;
  } want[] = {
      {true, {{"apiKey", "k1"}}}, {false, {{"token", "t"}}}, {false, json::object()},
      {true, json::object()},     {true, {{"x", 1}}},        {false, json::object()},
      {true, json::object()},     {false, json::object()},   {true, json::object()},
      {true, json::object()},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].id);
    EXPECT_EQ(items[i].enabled, want[i].enabled);
    EXPECT_EQ(items[i].config_values, want[i].config);
  }
}

// The fixture for command-level tests. list() expects success and parses the answer, and
// register_local adds a skill folder under the skills folder plus a registry record pointing at
// it.
class ListTest : public SkillsTest {
 protected:
  json list() {
    const auto answer = call_command("get_skills_list", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }
  void register_local(const std::string& id, const std::string& name) {
    // The existing registry is read first, so successive calls add up instead of replacing one
    // another.
    auto registry = skills::read_local_skill_registry();
    const fs::path folder = make_skill(skills_folder() / id, name);
    registry[id] = {id, name, "local one", "\xF0\x9F\xA7\xA9", folder.string()};
    ASSERT_TRUE(skills::write_local_skill_registry(registry));
  }
};

TEST_F(ListTest, EmptyWithoutLocalSkillsAndNoneReported) {
  fake_openclaw_answers(R"({"skills": []})");
  EXPECT_EQ(list(), json::array());
}

// A read of OpenClaw's skills that fails is the answer, not a list of the local skills alone.
TEST_F(ListTest, AFailedReadIsTheAnswer) {
  // A local skill exists, so a failed read cannot pass as the local list alone.
  register_local("quiet", "Quiet");
  struct Case {
    std::string name;
    std::optional<std::string> output;  // none: no `openclaw` at all
    int exit;
    std::string want;
  };
  // "a failing run" prints valid JSON yet still fails on its exit status, and the message carries
  // the output. The no-JSON case exits 0 but has no brackets to extract.
  const Case cases[] = {
      {"no openclaw", std::nullopt, 0,
       "读取 OpenClaw 技能列表失败: 找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装"},
      {"a failing run", R"({"skills": [{"name": "x"}]})", 1,
       "读取 OpenClaw 技能列表失败: {\"skills\": [{\"name\": \"x\"}]}"},
      {"output without JSON", "Gateway not reachable", 0,
       "读取 OpenClaw 技能列表失败: openclaw skills list --json 的输出中没有 JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case relies on no fake being installed yet. The fake stays installed once set up,
    // so that case must stay first.
    if (c.output) {
      fake_openclaw_answers(*c.output, c.exit);
    }
    const auto answer = call_command("get_skills_list", json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text).get<std::string>(), c.want);
  }
}

TEST_F(ListTest, LocalSkillsMergeHideAndSettle) {
  register_local("my-weather", "My Weather");
  register_local("hidden-one", "Hidden One");
  skills::LocalSkillState state;
  // This state entry is on, but Hidden One is still left out of the list: the hidden ids below
  // name it by its display name.
  state["hidden-one"] = {true, json::object()};
  ASSERT_TRUE(skills::write_local_skill_state(state));
  skills::SkillConfigSchemas schemas;
  // The schema only supplies github's config_fields.
  schemas["github"] = {{"token", "Token", "password", {}, {}, true, {}, {}}};
  ASSERT_TRUE(skills::write_skill_config_schemas(schemas));
  // The list still holds github, so of these two hidden ids only Hidden One was removed here.
  write_file(settings_path(), R"({"skills": {"hiddenSkillIds": ["Hidden One", "github"]}})");
  // skills.entries turns github off, although the report carries no "disabled" for it.
  write_config({{"skills", {{"entries", {{"github", {{"enabled", false}}}}}}}});

  // The warning line before the JSON and the trailing "Done." line exercise the bracket
  // extraction.
  fake_openclaw_answers(
      "Config warnings: none\n"
      R"({"workspaceDir": "/w", "managedSkillsDir": "/m", "skills": [
        {"name": "MY WEATHER", "source": "openclaw-managed", "disabled": false},
        {"name": "github", "description": "GitHub", "source": "openclaw-bundled",
         "bundled": true, "homepage": "https://github.com", "emoji": "🐙"}
      ]})"
      "\nDone.\n");
  const json items = list();
  ASSERT_EQ(items.size(), 2u) << items.dump(2);

  const json& local = items[0];
  EXPECT_EQ(local["id"], "my-weather");
  EXPECT_EQ(local["author"], "Local Skill");
  EXPECT_EQ(local["category"], "本地技能");
  EXPECT_EQ(local["source"], "official");
  EXPECT_EQ(local["install_mode"], "local");
  EXPECT_EQ(local["enabled"], true);  // the command line reports it switched on
  // With no homepage reported, docs_url stays the registered folder.
  EXPECT_EQ(local["docs_url"], (skills_folder() / "my-weather").string());

  const json& github = items[1];
  EXPECT_EQ(github["source"], "builtin");
  EXPECT_EQ(github["install_mode"], "bundled");
  EXPECT_EQ(github["enabled"], false);
  EXPECT_EQ(github["config_fields"][0]["key"], "token");
  EXPECT_EQ(github["category"], "openclaw-bundled");

  // Key order of an item.
  std::vector<std::string> keys;
  // The command is called again and parsed as ordered_json, because plain nlohmann::json keeps
  // object keys sorted and would hide the order the answer was written in.
  const auto answer = call_command("get_skills_list", json::object());
  const auto ordered = nlohmann::ordered_json::parse(answer.json_text);
  for (const auto& [key, value] : ordered[0].items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "icon", "source",
                                            "version", "author", "package_name", "clawhub_slug",
                                            "install_mode", "installed", "enabled",
                                            "config_fields", "config_values", "docs_url",
                                            "category"}));
}

TEST_F(ListTest, LocalSkillWithoutStateIsOffAndOutputWithoutSkillsAddsNothing) {
  register_local("quiet", "Quiet");
  // A top-level array has no "skills" key, so it adds nothing and the failure path is not taken.
  fake_openclaw_answers(R"([{"name": "not-read"}])");
  const json items = list();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["enabled"], false);
  EXPECT_EQ(items[0]["config_values"], json::object());
}

TEST_F(ListTest, ACommandLineThatNeverEndsIsKilledAtTheLimit) {
  register_local("quiet", "Quiet");
  fake_openclaw_answers("");
  // The fake writes its process id to this file, so the test can check afterwards that the process
  // is gone.
  const fs::path pidfile = m_root / "openclaw.pid";
  ::setenv("FAKE_OPENCLAW_PIDFILE", pidfile.c_str(), 1);
  ::setenv("FAKE_OPENCLAW_BIG_OUT", "1048576", 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "600000", 1);
  // The limit is lowered for this call only and reset right after, so other tests keep the
  // default.
  skills::set_skills_list_limit_for_tests(1);
  const auto answer = call_command("get_skills_list", json::object());
  skills::set_skills_list_limit_for_tests(std::nullopt);
  EXPECT_FALSE(answer.ok);
  // The output it wrote before it was stopped follows the reason.
  EXPECT_TRUE(json::parse(answer.json_text).get<std::string>().starts_with(
      "读取 OpenClaw 技能列表失败: 执行 openclaw 超时（1秒）"));
  const pid_t pid = read_pid(pidfile);
  ASSERT_GT(pid, 0);
  // The process must be gone, which shows the runner killed it instead of leaving it running.
  EXPECT_FALSE(runner_testing::process_exists(pid));
}

// The legacy skill sits outside the skills folder and is referenced from extraDirs and from the
// plugin allow list, installs and entries. Listing first copies it in and strips those references,
// leaving unrelated values such as "other".
TEST_F(ListTest, RepairsRunBeforeTheList) {
  const fs::path outside = make_skill(m_root / "legacy" / "Old Skill");
  skills::LocalSkillRegistry registry;
  registry["old-skill"] = {"old-skill", "Old Skill", "d", "x", outside.string()};
  ASSERT_TRUE(skills::write_local_skill_registry(registry));
  write_config({{"plugins",
                 {{"allow", {"old-skill", "other"}},
                  {"bundledDiscovery", "compat"},
                  {"installs", {{"old-skill", json::object()}}},
                  {"entries", {{"old-skill", {{"enabled", true}}}}}}},
                {"skills", {{"load", {{"extraDirs", {outside.string()}}}}}}});
  fake_openclaw_answers(R"({"skills": []})");
  const json items = list();
  ASSERT_EQ(items.size(), 1u);
  // docs_url points at the copy in the skills folder, not the legacy path.
  EXPECT_EQ(items[0]["docs_url"], (skills_folder() / "old-skill").string());
  EXPECT_EQ(items[0]["enabled"], true);  // from the plugin entry snapshot taken before
  const json document = config();
  EXPECT_EQ(document["skills"]["load"]["extraDirs"], json::array());
  EXPECT_EQ(document["plugins"]["allow"], json({"other"}));
  EXPECT_FALSE(document["plugins"]["entries"].contains("old-skill"));
  EXPECT_FALSE(document["plugins"]["installs"].contains("old-skill"));
}

}  // namespace
