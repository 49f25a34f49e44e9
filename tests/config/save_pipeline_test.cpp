/*
 * Tests `config::save_openclaw_config` end to end against files in a temporary home and state
 * directory. The view's `meta.manager` object is split off into the settings file, and an
 * `installer` object is merged into those settings. The configuration document is normalised and
 * its media entries are completed, and a step that fails leaves both files as they were.
 * `SavePipelineLockTest` runs the real helper as root through a pkexec script on `PATH` that
 * copies each request file, so tests can check which lock and unlock requests a change of the
 * `fileLocks` list sends. `next_target_not_in_set` is also tested on its own.
 */
#include "config/save_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "privileged/privileged_fixture.h"
#include "privileged/request.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/paths.h"

using namespace privileged_testing;
using nlohmann::json;

namespace {

/// A view with the lock switched on or off and these custom entries.
json view_with_locks(bool enabled, json entries, json document = json::object()) {
  // Replaces the whole `meta.manager` object, so other manager settings already in `document` are
  // dropped. `protectedPaths` takes the entries as given, which may be names relative to the state
  // directory or absolute paths.
  document["meta"]["manager"] = {{"fileLocks", {{"enabled", enabled}, {"protectedPaths", entries}}}};
  return document;
}

// Parsing makes comparisons ignore formatting. It throws if the file holds no JSON.
json file_json(const fs::path& path) {
  return json::parse(read_file(path));
}

class SavePipelineTest : public PrivilegedTest {
 protected:
  void SetUp() override {
    PrivilegedTest::SetUp();
    // The state directory must exist because the save deploys its media scripts under it, in
    // `model-script`.
    fs::create_directories(state_dir());
  }
  void TearDown() override {
    // Clears the recorded lock state, so targets recorded in one test cannot make a later test's
    // save send unlock requests.
    store::replace_file_lock_state({});
    PrivilegedTest::TearDown();
  }

  /// The files on disk, to show that a failed save left them alone.
  std::pair<std::string, std::string> stored() const {
    // Returns the config text first and the settings text second. Comparing whole texts also
    // catches a rewrite that only changes formatting.
    return {read_file(config_path()), read_file(settings_path())};
  }
};

// In each case the stored settings already hold members the view lacks, and none of them survive:
// the view's manager object replaces the settings rather than merging into them. A manager that is
// empty, not an object, or null writes `{}`. `meta` keeps its other members and disappears when
// `manager` was its only one. Every saved config gains an empty `agents.defaults`.
TEST_F(SavePipelineTest, MetaManagerGoesToTheSettingsFileOnly) {
  struct Case {
    const char* name;
    json view;
    json want_config;
    const char* want_settings;
  };
  const std::vector<Case> cases = {
      {"meta holds only manager",
       json::parse(R"({"gateway": {"port": 1}, "meta": {"manager": {"preventSleep": {"enabled": true}}}})"),
       json::parse(R"({"gateway": {"port": 1}, "agents": {"defaults": {}}})"),
       "{\n  \"preventSleep\": {\n    \"enabled\": true\n  }\n}\n"},
      {"lastTouchedAt beside it",
       json::parse(R"({"meta": {"lastTouchedAt": "2026-05-01T00:00:00Z", "manager": {"skills": {}}}})"),
       json::parse(R"({"meta": {"lastTouchedAt": "2026-05-01T00:00:00Z"}, "agents": {"defaults": {}}})"),
       "{\n  \"skills\": {}\n}\n"},
      {"an empty manager empties the settings",
       json::parse(R"({"meta": {"manager": {}}})"), json::parse(R"({"agents": {"defaults": {}}})"), "{}\n"},
      {"a manager that is not an object empties the settings",
       json::parse(R"({"meta": {"manager": "x"}})"), json::parse(R"({"agents": {"defaults": {}}})"), "{}\n"},
      {"null manager", json::parse(R"({"meta": {"manager": null}})"),
       json::parse(R"({"agents": {"defaults": {}}})"), "{}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reseeded on every pass because the previous case overwrote the settings.
    write_file(settings_path(), R"({"preventSleep": {"enabled": false}, "skills": {"hiddenSkillIds": ["a"]}})");
    ASSERT_TRUE(config::save_openclaw_config(c.view));
    EXPECT_EQ(file_json(config_path()), c.want_config);
    // Compared as text: the settings are written with two-space indentation and a trailing
    // newline.
    EXPECT_EQ(read_file(settings_path()), c.want_settings);
  }
}

// `installer` leaves the config and joins the settings. For a member present in both, the stored
// settings' value wins: in the second case the stored URL is kept, and `other: 1` is added. An
// `installer` that is not an object stays in the config.
TEST_F(SavePipelineTest, AnInstallerObjectMovesIntoTheSettingsWhoseOwnMembersWin) {
  struct Case {
    const char* name;
    const char* stored_settings;
    json view;
    json want_config;
    json want_settings;
  };
  const std::vector<Case> cases = {
      {"moved beside other settings", R"({"skills": {}})",
       json::parse(R"({"gateway": {"port": 3}, "installer": {"offlineManifestUrl": "https://m.example/a"}})"),
       json::parse(R"({"gateway": {"port": 3}, "agents": {"defaults": {}}})"),
       json::parse(R"({"skills": {}, "installer": {"offlineManifestUrl": "https://m.example/a"}})")},
      {"the settings' own member wins, others join it",
       R"({"installer": {"offlineManifestUrl": "https://m.example/kept"}})",
       json::parse(R"({"installer": {"offlineManifestUrl": "https://m.example/old", "other": 1}})"),
       json::parse(R"({"agents": {"defaults": {}}})"),
       json::parse(R"({"installer": {"offlineManifestUrl": "https://m.example/kept", "other": 1}})")},
      {"beside settings the view brings", "{}",
       json::parse(R"({"installer": {"offlineManifestUrl": "https://m.example/b"},
                       "meta": {"manager": {"preventSleep": {"enabled": true}}}})"),
       json::parse(R"({"agents": {"defaults": {}}})"),
       json::parse(R"({"preventSleep": {"enabled": true}, "installer": {"offlineManifestUrl": "https://m.example/b"}})")},
      {"not an object stays", "{}", json::parse(R"({"installer": "text"})"),
       json::parse(R"({"installer": "text", "agents": {"defaults": {}}})"), json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These stored settings are the base only when the view brings no manager. In the third case
    // the installer is merged into the view's own `preventSleep` settings instead.
    write_file(settings_path(), c.stored_settings);
    ASSERT_TRUE(config::save_openclaw_config(c.view));
    EXPECT_EQ(file_json(config_path()), c.want_config);
    EXPECT_EQ(file_json(settings_path()), c.want_settings);
  }
}

// With no `meta.manager` in the view, the stored settings are read and written back with keys in
// sorted order (`custom` before `skills`), indented, and ending in a newline. The config file is
// also sorted and indented but has no trailing newline.
TEST_F(SavePipelineTest, ADocumentWithoutSettingsRewritesTheStoredOnesPretty) {
  write_file(settings_path(), R"({"skills":{"hiddenSkillIds":["x"]},"custom":1})");
  ASSERT_TRUE(config::save_openclaw_config(json::parse(R"({"gateway": {"port": 2}})")));
  EXPECT_EQ(read_file(settings_path()),
            "{\n  \"custom\": 1,\n  \"skills\": {\n    \"hiddenSkillIds\": [\n      \"x\"\n    ]\n  }\n}\n");
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"agents\": {\n    \"defaults\": {}\n  },\n  \"gateway\": {\n    \"port\": 2\n  }\n}");
}

// A single save applies several changes. It drops `managerTags` from provider models, expands a
// leading `~` against the home directory, and removes an empty per-agent `models` object. It sets
// `plugins.bundledDiscovery` to `compat`. It turns a `CLI` media entry into a lower-case `cli`
// entry whose bare command is resolved to a script deployed in the state directory, with the three
// placeholder arguments filled in.
TEST_F(SavePipelineTest, TheDocumentIsNormalisedAndItsMediaEntriesCompleted) {
  const json view = json::parse(R"({
    "models": {"providers": {"p": {"models": [{"id": "m", "managerTags": ["x"]}]}}},
    "agents": {"defaults": {"workspace": "~/work"}, "list": [{"id": "a", "models": {}}]},
    "plugins": {"allow": ["telegram"]},
    "tools": {"media": {"image": {"models": [{"type": "CLI", "command": "zhipu-image-understanding"}]}}}})");
  ASSERT_TRUE(config::save_openclaw_config(view));
  const json saved = file_json(config_path());
  EXPECT_EQ(saved["models"]["providers"]["p"]["models"], json::parse(R"([{"id": "m"}])"));
  EXPECT_EQ(saved["agents"]["defaults"]["workspace"], (m_home / "work").string());
  EXPECT_EQ(saved["agents"]["list"], json::parse(R"([{"id": "a"}])"));
  EXPECT_EQ(saved["plugins"]["bundledDiscovery"], "compat");
  const fs::path script = state_dir() / "model-script/zhipu/zhipu-image-understanding.mjs";
  EXPECT_EQ(saved["tools"]["media"]["image"]["models"][0],
            (json{{"type", "cli"},
                  {"command", script.string()},
                  {"args", {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"}}}));
  // The deployed script must be executable for the `cli` media entry to run it.
  EXPECT_EQ(store_testing::file_mode(script), 0755u);
}

// This test probes three failure points in order. A non-object view is refused before anything is
// written. A plain file sitting where the scripts directory belongs makes deployment fail. Stored
// settings that do not parse fail a save whose view brings no manager. Each failure's text begins
// with the prefix of the step that failed, and the config file is never rewritten.
TEST_F(SavePipelineTest, AFailedStepLeavesBothFilesAndPassesItsTextOn) {
  write_file(config_path(), R"({"gateway": {"port": 1}})");
  write_file(settings_path(), "{\"a\": 1}\n");
  const auto before = stored();

  // Not a configuration document: nothing is touched.
  for (const json& view : {json(), json::array({1}), json("text")}) {
    auto refused = config::save_openclaw_config(view);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "配置格式无效: 配置必须是 JSON 对象");
  }
  EXPECT_EQ(stored(), before);

  // The scripts cannot be deployed.
  write_file(state_dir() / "model-script", "a file");
  auto scripts = config::save_openclaw_config(json::parse(R"({"gateway": {"port": 3}})"));
  ASSERT_FALSE(scripts);
  EXPECT_TRUE(scripts.error().starts_with("创建内置脚本目录失败: ")) << scripts.error();
  EXPECT_EQ(stored(), before);
  // Removed so the next step gets past script deployment and reaches the settings read.
  fs::remove(state_dir() / "model-script");

  // The stored settings, needed when the view brings none, do not parse.
  write_file(settings_path(), "{\"a\": ");
  auto settings = config::save_openclaw_config(json::parse(R"({"gateway": {"port": 3}})"));
  ASSERT_FALSE(settings);
  EXPECT_TRUE(settings.error().starts_with("解析 JSON 失败 (" + settings_path().string() + "): "))
      << settings.error();
  EXPECT_EQ(read_file(config_path()), before.first);
  // The broken settings are left as they are, not replaced by an empty object.
  EXPECT_EQ(read_file(settings_path()), "{\"a\": ");
}

// Unlike broken settings, an unparsable stored config does not stop the save; the view's document
// simply overwrites it.
TEST_F(SavePipelineTest, AnUnreadableStoredConfigurationIsReplaced) {
  write_file(config_path(), "{ not json");
  ASSERT_TRUE(config::save_openclaw_config(json::parse(R"({"gateway": {"port": 4}, "meta": {"manager": {}}})")));
  EXPECT_EQ(file_json(config_path())["gateway"]["port"], 4);
}

// `OPENCLAW_CONFIG_PATH` is pointed at a directory, so writing the config fails. The settings keep
// their old text even though the view brings a new manager object, so a failed config write leaves
// no new settings behind.
TEST_F(SavePipelineTest, AFailedConfigWriteLeavesTheSettings) {
  write_file(settings_path(), "{\"a\": 1}\n");
  const fs::path folder = m_root / "config-is-a-folder";
  fs::create_directories(folder);
  ::setenv("OPENCLAW_CONFIG_PATH", folder.c_str(), 1);
  auto written = config::save_openclaw_config(json::parse(R"({"meta": {"manager": {"b": 2}}})"));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("写入配置文件失败: ")) << written.error();
  EXPECT_EQ(read_file(settings_path()), "{\"a\": 1}\n");
}

// A folder in the list, new or stored, fails the save before any helper request.
TEST_F(SavePipelineTest, AFolderInTheListFailsBeforeAnyRequest) {
  // A helper request would fail differently: there is no elevation to run.
  privileged::set_elevation_for_tests(privileged::Elevation{m_root / "no-such-helper", false});
  // `notes` is a directory and `notes/a.md` is a file, so only the absolute `notes` entry is
  // refused.
  fs::create_directories(state_dir() / "notes");
  write_file(state_dir() / "notes/a.md", "a");
  const std::string refusal = "文件锁名单仅支持文件或文件名，不能是目录: ";

  // The stored list starts enabled and empty, so only the new entries are new targets.
  store::write_manager_settings({{"fileLocks", {{"enabled", true}, {"protectedPaths", json::array()}}}});
  write_file(config_path(), "{}");
  auto before = stored();
  auto folder = config::save_openclaw_config(view_with_locks(true, {"notes/a.md", (state_dir() / "notes").string()}));
  ASSERT_FALSE(folder);
  // The refusal names the offending entry as an absolute path.
  EXPECT_EQ(folder.error(), refusal + (state_dir() / "notes").string());
  EXPECT_EQ(stored(), before);

  // A stored entry that has since become a folder, also when the new view removes it.
  store::write_manager_settings(
      {{"fileLocks", {{"enabled", true}, {"protectedPaths", {"notes/b.md"}}}}});
  fs::create_directories(state_dir() / "notes/b.md");
  before = stored();
  // Keeping the entry, removing it and switching the lock off all fail. The stored list is checked
  // as well as the new one, because removing or disabling the entry would send an unlock for it.
  for (const json& view : {view_with_locks(true, {"notes/b.md"}), view_with_locks(true, json::array()),
                           view_with_locks(false, json::array())}) {
    SCOPED_TRACE(view.dump());
    auto stale = config::save_openclaw_config(view);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), refusal + (state_dir() / "notes/b.md").string());
    EXPECT_EQ(stored(), before);
  }
  privileged::set_elevation_for_tests(std::nullopt);
}

// Each call moves `next` past the targets whose key is in `keys` and returns a copy of the first
// target outside the set, leaving `next` just after it. Once the range is used up, it returns
// nothing, and further calls keep returning nothing.
TEST(NextTargetNotInSetTest, CopiesTheTargetsOutsideTheSetInOrder) {
  const std::vector<store::FileLockTarget> targets = {
      {"/s/a", "/s/a"}, {"/s/b", "/s/b"}, {"/s/c", "/s/c"}, {"/s/d", "/s/d"}};
  const std::set<std::string> keys = {"/s/a", "/s/c"};
  config::TargetIterator next = targets.begin();
  std::vector<std::string> seen;
  while (auto target = config::next_target_not_in_set(next, targets.end(), keys)) {
    EXPECT_EQ(target->path, fs::path(target->key));
    seen.push_back(target->key);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/s/b", "/s/d"}));
  // After the last target outside the set is returned, `next` has reached the end.
  EXPECT_EQ(next, targets.end());
  EXPECT_FALSE(config::next_target_not_in_set(next, targets.end(), keys));
}

/// Saves against the real helper run as root by a stand-in pkexec that keeps a copy of each
/// request it passes on, so a test can tell which requests a save made.
class SavePipelineLockTest : public SavePipelineTest {
 protected:
  // Skips unless running as root on a file system that keeps the immutable attribute. It prepends
  // `m_bin` to `PATH` so the helper's pkexec call finds the fixture's script. Both note files get
  // mode 0640, and `m_plain` keeps `a.md`'s unlocked facts as the baseline. An empty config and an
  // enabled empty lock list mean the first save locks whatever its view lists.
  void SetUp() override {
    SavePipelineTest::SetUp();
    if (!need_root_and_attributes()) {
      GTEST_SKIP() << "needs root and a file system that keeps the immutable attribute";
    }
    // When `PATH` is unset, `m_original_path` stays empty and `TearDown` leaves the prepended
    // `PATH` in place.
    if (const char* path = std::getenv("PATH")) {
      m_original_path = path;
    }
    m_bin = m_root / "bin";
    fs::create_directories(m_bin);
    fs::create_directories(requests_dir());
    ::setenv("PATH", (m_bin.string() + ":" + m_original_path).c_str(), 1);
    stand_in_pkexec("");
    privileged::set_elevation_for_tests(privileged::Elevation{VEXLAN_HELPER_BINARY, true});
    for (const char* name : {"a.md", "b.md"}) {
      write_file(state_dir() / "notes" / name, name);
      ::chmod((state_dir() / "notes" / name).c_str(), 0640);
    }
    // Taken before any lock, so later comparisons with `m_plain` show a file returned to its
    // unlocked state.
    m_plain = facts(file_a());
    write_file(config_path(), "{}");
    store::write_manager_settings({{"fileLocks", {{"enabled", true}, {"protectedPaths", json::array()}}}});
  }
  void TearDown() override {
    privileged::set_elevation_for_tests(std::nullopt);
    if (!m_original_path.empty()) {
      ::setenv("PATH", m_original_path.c_str(), 1);
    }
    SavePipelineTest::TearDown();
  }

  /// A pkexec that copies the request file, then runs `refuse_lock` for a lock request (when
  /// given) or passes the call on as root.
  void stand_in_pkexec(const std::string& refuse_lock) {
    // `n` counts the copies already made, so the copy of each request (the script's third
    // argument) is named 0.json, 1.json and so on in call order.
    std::string script = "#!/bin/sh\nn=$(ls '" + requests_dir().string() + "' | wc -l)\n" +
                         "cp \"$3\" '" + requests_dir().string() + "'/$n.json\n";
    if (!refuse_lock.empty()) {
      // The `grep` pattern needs the exact spacing `"operation": "lock"`. An unlock request never
      // matches it, because its value is `"unlock"`, not `"lock"`. The copy is made first, so a
      // refused request is still recorded.
      script += "if grep -q '\"operation\": \"lock\"' \"$3\"; then " + refuse_lock + "; fi\n";
    }
    // `exec` runs the helper command line as passed, with `PKEXEC_UID` set to the calling uid, so
    // the save sees the helper's own exit status.
    script += "PKEXEC_UID=$(id -u) exec \"$@\"\n";
    write_file(m_bin / "pkexec", script);
    ::chmod((m_bin / "pkexec").c_str(), 0755);
  }

  fs::path requests_dir() const { return m_root / "requests"; }
  fs::path file_a() const { return state_dir() / "notes/a.md"; }
  fs::path file_b() const { return state_dir() / "notes/b.md"; }

  /// The requests made since the last call, as "lock a.md b.md".
  std::vector<std::string> take_requests() {
    // Files are sorted by the number in their stem because name order would put 10.json before
    // 2.json. Each file is deleted after it is read, so the next call sees only later requests,
    // and the script's numbering starts again at 0.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(requests_dir())) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return std::stoi(a.stem().string()) < std::stoi(b.stem().string());
    });
    std::vector<std::string> requests;
    for (const auto& file : files) {
      const json request = file_json(file);
      std::string line = request["operation"];
      for (const auto& path : request["paths"]) {
        line += " " + fs::path(path.get<std::string>()).filename().string();
      }
      requests.push_back(line);
      fs::remove(file);
    }
    return requests;
  }

  bool recorded(const fs::path& path) const {
    // Asks the lock-state record whether the file's slash-form path is listed, independently of
    // the file's attributes on disk.
    return store::FileLockStateReader().recorded(store::path_to_slash_string(path));
  }

  // The expected facts of a file after the helper locks it.
  const FileFacts k_locked{0, 0, 0444, true};
  std::string m_original_path;
  fs::path m_bin;
  FileFacts m_plain;
};

// Each save sends only the difference between the stored list and the new one. The unlock of
// removed targets comes before the lock of added ones, with one request per operation that lists
// all its files. An unchanged list sends nothing.
TEST_F(SavePipelineLockTest, OnlyChangesOfTheListReachTheHelper) {
  using Requests = std::vector<std::string>;
  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/a.md"})));
  EXPECT_EQ(take_requests(), (Requests{"lock a.md"}));
  EXPECT_EQ(facts(file_a()), k_locked);
  EXPECT_TRUE(write_refused(file_a()));
  EXPECT_TRUE(recorded(file_a()));

  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/b.md"})));
  // The unlock of the dropped `a.md` precedes the lock of `b.md`.
  EXPECT_EQ(take_requests(), (Requests{"unlock a.md", "lock b.md"}));
  EXPECT_EQ(facts(file_a()), m_plain);
  EXPECT_EQ(facts(file_b()), k_locked);
  EXPECT_FALSE(recorded(file_a()));
  EXPECT_TRUE(recorded(file_b()));

  // Saving without a change runs no helper, also with other changes in the document.
  ASSERT_TRUE(config::save_openclaw_config(
      view_with_locks(true, {"notes/b.md"}, json::parse(R"({"gateway": {"port": 5}})"))));
  EXPECT_EQ(take_requests(), Requests{});
  EXPECT_EQ(file_json(config_path())["gateway"]["port"], 5);

  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/a.md", "notes/b.md"})));
  // `b.md` is already locked, so only the added `a.md` is locked.
  EXPECT_EQ(take_requests(), (Requests{"lock a.md"}));

  // Switching the lock off unlocks every old target in one request.
  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(false, {"notes/a.md", "notes/b.md"})));
  // The list still names both files, but disabling unlocks every old target and leaves none
  // recorded.
  EXPECT_EQ(take_requests(), (Requests{"unlock a.md b.md"}));
  EXPECT_EQ(facts(file_a()), m_plain);
  EXPECT_EQ(facts(file_b()), m_plain);
  EXPECT_FALSE(recorded(file_b()));
  EXPECT_EQ(file_json(settings_path())["fileLocks"]["enabled"], false);
}

// A manager object without `fileLocks` counts as a disabled list, so every old target is unlocked
// and the settings become `{}`.
TEST_F(SavePipelineLockTest, AnEmptyManagerUnlocksEveryOldTarget) {
  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/a.md", "notes/b.md"})));
  EXPECT_EQ(take_requests(), (std::vector<std::string>{"lock a.md b.md"}));
  ASSERT_TRUE(config::save_openclaw_config(json::parse(R"({"meta": {"manager": {}}})")));
  EXPECT_EQ(take_requests(), (std::vector<std::string>{"unlock a.md b.md"}));
  EXPECT_EQ(read_file(settings_path()), "{}\n");
  EXPECT_EQ(facts(file_a()), m_plain);
  EXPECT_EQ(facts(file_b()), m_plain);
}

// With lock requests refused, the unlock of `a.md` succeeds but the lock of `b.md` fails. The save
// then reports the helper failure and writes neither file. The record is not updated either, so it
// still lists `a.md` although that file is now unlocked on disk.
TEST_F(SavePipelineLockTest, ADismissedLockAfterAnUnlockKeepsBothFiles) {
  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/a.md"})));
  take_requests();
  const auto before = stored();

  // `exit 126` replaces the helper run only for lock requests.
  stand_in_pkexec("exit 126");
  auto dismissed = config::save_openclaw_config(view_with_locks(true, {"notes/b.md"}));
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error(), "macOS 高权限 helper 被取消或执行失败");
  EXPECT_EQ(take_requests(), (std::vector<std::string>{"unlock a.md", "lock b.md"}));
  EXPECT_EQ(stored(), before);
  // The record still lists the removed file; the removed file stays unlocked.
  EXPECT_TRUE(recorded(file_a()));
  EXPECT_FALSE(recorded(file_b()));
  EXPECT_EQ(facts(file_a()), m_plain);
  EXPECT_EQ(facts(file_b()), m_plain);

  // The next save starts again from what is stored: it unlocks the (already unlocked) old
  // target and locks the new one.
  stand_in_pkexec("");
  // The plan is rebuilt from the stored list, so `a.md` is unlocked again even though it is
  // already unlocked.
  ASSERT_TRUE(config::save_openclaw_config(view_with_locks(true, {"notes/b.md"})));
  EXPECT_EQ(take_requests(), (std::vector<std::string>{"unlock a.md", "lock b.md"}));
  EXPECT_EQ(facts(file_b()), k_locked);
}

}  // namespace
