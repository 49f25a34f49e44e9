/*
 * Tests the file-lock feature. Settings are read from meta.manager.fileLocks in the merged view
 * and resolved to target files: built-in names searched through the state directory tree, followed
 * by path entries. Directories and the manager's own files are refused. The tests also cover the
 * write guard that refuses writes to protected paths, the strict format of the privileged helper's
 * state file, and the get_managed_file_lock_status report built from recorded and current targets.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/file_flags.h"
#include "privileged/file_lock_status.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/file_lock_state.h"
#include "store/paths.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

/// A view with the lock switched on and these custom entries.
json locks_on(json custom = json::array()) {
  // Builds a view in the shape load_config_with_manager_settings returns. Tests that write the
  // settings file take its ["meta"]["manager"] part.
  return {{"meta", {{"manager", {{"fileLocks", {{"enabled", true}, {"protectedPaths", custom}}}}}}}};
}

std::vector<std::string> builtin_names() {
  return {std::begin(store::kBuiltinProtectedNames), std::end(store::kBuiltinProtectedNames)};
}

class FileLockTest : public StoreTest {
 protected:
  /// The canonical form of a path below the temporary root.
  fs::path real(const fs::path& path) const { return store::normalize_path(path); }

  // Collects target keys as a set for checks where the order doesn't matter.
  std::set<std::string> keys(const std::vector<store::FileLockTarget>& targets) const {
    std::set<std::string> out;
    for (const auto& t : targets) {
      out.insert(t.key);
    }
    return out;
  }
};

TEST_F(FileLockTest, SettingsComeFromTheViewWithTheBuiltInNamesFirst) {
  struct Case {
    const char* name;
    json view;
    bool enabled;
    std::vector<std::string> extra;
  };
  // enabled is on only for JSON true, not the string "true". protected_paths always starts with
  // the built-in names. Custom entries are trimmed, while non-strings, blanks, names already built
  // in and repeats are dropped, so only notes/x.md remains. A protectedPaths that isn't an array
  // is ignored.
  const std::vector<Case> cases = {
      {"no view", json(), false, {}},
      {"not an object", json::array({1}), false, {}},
      {"enabled as the text true", json::parse(R"({"meta": {"manager": {"fileLocks": {"enabled": "true"}}}})"),
       false, {}},
      {"enabled", locks_on(), true, {}},
      {"custom entries trimmed, skipped and kept once",
       locks_on(json::parse(R"([" AGENTS.md ", "SOUL.md", 5, null, "", "  ", "notes/x.md", "notes/x.md"])")),
       true, {"notes/x.md"}},
      {"protectedPaths not an array", json::parse(R"({"meta": {"manager": {"fileLocks":
           {"enabled": true, "protectedPaths": "a.md"}}}})"), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = store::read_file_lock_settings(c.view);
    EXPECT_EQ(settings.enabled, c.enabled);
    auto want = builtin_names();
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(settings.protected_paths, want);
  }
}

TEST_F(FileLockTest, PathToSlashStringTurnsBackslashesOnly) {
  // Backslashes turn into slashes, while spaces and the trailing separator stay.
  EXPECT_EQ(store::path_to_slash_string("/a\\b/ c \\"), "/a/b/ c /");
  EXPECT_EQ(store::path_to_slash_string("/x/\xff.md"), "/x/\xEF\xBF\xBD.md");
}

TEST_F(FileLockTest, ResolutionOnARealTree) {
  const fs::path state = state_dir();
  const fs::path outside = m_root / "outside";
  // Beside the root and depth-3 AGENTS.md, the tree holds decoys: a lowercase agents.md, a symlink
  // named AGENTS.md, and an AGENTS.md reached only through a linked folder. The expected keys show
  // that none of them becomes a target.
  write_file(state / "AGENTS.md", "root");
  write_file(state / "a/b/c/AGENTS.md", "depth 3");
  write_file(state / "agents.md", "other case");
  write_file(state / "x/other.txt", "");
  fs::create_symlink(state / "x/other.txt", state / "x/AGENTS.md");
  write_file(outside / "AGENTS.md", "reached through a link");
  fs::create_directory_symlink(outside, state / "linked");
  write_file(state / "notes/x.md", "");
  write_file(m_home / "outside-note.md", "");

  const std::string root_key = real(state / "AGENTS.md").string();
  const std::string deep_key = real(state / "a/b/c/AGENTS.md").string();
  struct Case {
    const char* name;
    json view;
    std::vector<std::string> want;  // keys; the built-in names' files as a set, in front
    std::string error;              // a failure that starts with this
  };
  // Path entries resolve against the state directory or "~". Missing files are skipped, and a file
  // found both by name and by path becomes one target. A directory fails the whole resolution, and
  // so do the config, the settings and the lock state file, whether named bare or by a path such
  // as "./".
  const std::vector<Case> cases = {
      {"off", json::object(), {}, ""},
      {"built-in names at the root and at depth 3", locks_on(), {root_key, deep_key}, ""},
      {"the same file by name and by path is one target",
       locks_on({"a/b/c/AGENTS.md", "~/.openclaw/AGENTS.md"}), {root_key, deep_key}, ""},
      {"path entries after the names, in list order",
       locks_on({"~/outside-note.md", "notes/x.md", "missing.md"}),
       {root_key, deep_key, real(m_home / "outside-note.md").string(),
        real(state / "notes/x.md").string()},
       ""},
      {"a folder entry fails the whole resolution", locks_on({"notes/x.md", "a/b"}), {},
       "文件锁名单仅支持文件或文件名，不能是目录: " + real(state / "a/b").string()},
      {"the configuration file by bare name", locks_on({"openclaw.json"}), {},
       "文件锁名单不能包含管理器自身的配置文件: " + (real(state) / "openclaw.json").string()},
      {"the settings by path", locks_on({"~/.openclaw/./manager-settings.json"}), {},
       "文件锁名单不能包含管理器自身的配置文件: " + (real(state) / "manager-settings.json").string()},
      {"the lock state file by bare name", locks_on({"manager-file-lock-helper-state.json"}), {},
       "文件锁名单不能包含管理器自身的配置文件: " +
           (real(state) / "manager-file-lock-helper-state.json").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto targets = store::resolve_file_lock_targets(c.view);
    if (!c.error.empty()) {
      ASSERT_FALSE(targets) << "resolved " << targets->size();
      EXPECT_EQ(targets.error(), c.error);
      continue;
    }
    ASSERT_TRUE(targets) << targets.error();
    ASSERT_EQ(targets->size(), c.want.size());
    std::vector<std::string> got;
    for (const auto& t : *targets) {
      // Every key must be the slash form of its target's path.
      EXPECT_EQ(t.key, store::path_to_slash_string(t.path));
      got.push_back(t.key);
    }
    // Files found under one name follow the listing's order, which is the platform's.
    const std::size_t named = std::min<std::size_t>(2, got.size());
    std::sort(got.begin(), got.begin() + static_cast<long>(named));
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.begin() + static_cast<long>(named));
    EXPECT_EQ(got, want);
  }
}

TEST_F(FileLockTest, ResolutionWithoutAStateFolderAndWithAConfigurationElsewhere) {
  write_file(m_home / "notes.md", "");
  // Resolution succeeds without a state folder and creates none, even though
  // find_files_named_under alone fails on a missing folder.
  auto targets = store::resolve_file_lock_targets(locks_on({"~/notes.md"}));
  ASSERT_TRUE(targets) << targets.error();
  EXPECT_EQ(keys(*targets), std::set<std::string>{real(m_home / "notes.md").string()});
  EXPECT_FALSE(fs::exists(state_dir()));

  // A configuration named by OPENCLAW_CONFIG_PATH is the manager's own file wherever it lies,
  // also before it exists; a file of the same name in the state folder is not.
  const fs::path config = m_root / "elsewhere" / "oc.json";
  fs::create_directories(config.parent_path());
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  auto refused = store::resolve_file_lock_targets(locks_on({config.string()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "文件锁名单不能包含管理器自身的配置文件: " + (real(config.parent_path()) / "oc.json").string());
  // With the config moved elsewhere, an openclaw.json in the state folder is an ordinary file that
  // may be locked.
  write_file(state_dir() / "openclaw.json", "{}");
  auto allowed = store::resolve_file_lock_targets(locks_on({"openclaw.json"}));
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(keys(*allowed), std::set<std::string>{real(state_dir() / "openclaw.json").string()});
}

TEST_F(FileLockTest, FindFilesNamedUnderReportsAnUnreadableFolder) {
  std::vector<fs::path> found;
  // A missing folder is reported with its path and the OS "(os error 2)" text, not treated as
  // empty.
  auto missing = store::find_files_named_under(m_root / "nope", "AGENTS.md", found);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取文件锁目录失败 (" + (m_root / "nope").string() + "): "))
      << missing.error();
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

TEST_F(FileLockTest, WriteGuardLooksAtTheSettingsOnly) {
  write_file(state_dir() / "notes/x.md", "");
  const fs::path state = real(state_dir());
  struct Case {
    const char* name;
    fs::path path;
    bool refused;
  };
  // Built-in names are refused anywhere under the state folder, even when the file is missing, and
  // ".." is normalized first. .openclaw2 is not refused, so a shared string prefix does not count.
  // A path entry matches only its exact path, not its neighbours or its bare name.
  const std::vector<Case> cases = {
      {"a missing AGENTS.md in a subfolder", state_dir() / "sub/deeper/AGENTS.md", true},
      {"the state folder's own AGENTS.md, spelled with ..", state_dir() / "sub/../AGENTS.md", true},
      {"a sibling folder .openclaw2", m_home / ".openclaw2/AGENTS.md", false},
      {"AGENTS.md outside the state folder", m_home / "AGENTS.md", false},
      {"another name", state_dir() / "agents.md", false},
      {"a path entry at its exact path", state_dir() / "notes/x.md", true},
      {"a path entry's neighbour", state_dir() / "notes/y.md", false},
      {"a path entry's name elsewhere", state_dir() / "x.md", false},
  };
  write_file(settings_path(), locks_on({"notes/x.md"})["meta"]["manager"].dump());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto guard = store::ensure_path_not_file_locked(c.path);
    EXPECT_EQ(!guard, c.refused);
    if (!guard) {
      EXPECT_EQ(guard.error(), "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " +
                                   store::normalize_path(c.path).string());
    }
  }
  // The string "true" leaves locks off, so the guard allows the write.
  write_file(settings_path(), R"({"fileLocks": {"enabled": "true"}})");
  EXPECT_TRUE(store::ensure_path_not_file_locked(state / "AGENTS.md"));
  write_file(config_path(), "{broken");
  // Even with locks off, an unparsable config fails the guard, because the guard loads the whole
  // view before reading the settings.
  auto unreadable = store::ensure_path_not_file_locked(state / "AGENTS.md");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("解析配置文件失败")) << unreadable.error();
}

TEST_F(FileLockTest, StateFileRoundTripAndExactText) {
  ::setenv("OPENCLAW_STATE_DIR", (m_root / "fresh" / "state").c_str(), 1);
  ASSERT_TRUE(store::write_file_lock_state({}));
  EXPECT_EQ(read_file(store::file_lock_state_path()), "{\n  \"entries\": {}\n}");
  auto empty = store::read_file_lock_state();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  // Each entry holds uid, gid and mode. 493 is 0755 in decimal, and 04755 keeps the setuid bit.
  const store::LockStateEntries entries = {{"/a/AGENTS.md", {501, 20, 493}},
                                           {"/b/SOUL.md", {0, 0, 04755}}};
  ASSERT_TRUE(store::write_file_lock_state(entries));
  auto back = store::read_file_lock_state();
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(back->at("/a/AGENTS.md").mode, 493u);
  EXPECT_EQ(back->at("/a/AGENTS.md").uid, 501u);
  EXPECT_EQ(back->at("/b/SOUL.md").mode, 04755u);
  // Serialization adds platform "linux" and writes the members in the order platform, uid, gid,
  // mode, with a two-space indent and no trailing newline.
  EXPECT_EQ(store::serialize_file_lock_state({{"/a", {501, 20, 420}}}),
            "{\n  \"entries\": {\n    \"/a\": {\n      \"platform\": \"linux\",\n      \"uid\": 501,\n"
            "      \"gid\": 20,\n      \"mode\": 420\n    }\n  }\n}");
}

TEST_F(FileLockTest, StateFileReaderIsStrict) {
  const std::string entry = R"("platform": "linux", "uid": 1, "gid": 2, "mode": 420)";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // entries is required and must be an object. Each entry needs platform "linux" and uid, gid and
  // mode as non-negative integers within 32 bits. Unknown members are ignored. A member named
  // twice is refused, except for keys inside entries. Trailing whitespace is accepted, but other
  // trailing text is not.
  const std::vector<Case> cases = {
      {"written form", R"({"entries": {"/a": {)" + entry + "}}}", true},
      {"unknown members at both levels", R"({"v": 2, "entries": {"/a": {"x": [], )" + entry + "}}}",
       true},
      {"white space after the object", R"({"entries": {}} )" "\n\t", true},
      {"no entries", "{}", false},
      {"entries not an object", R"({"entries": []})", false},
      {"entry without platform", R"({"entries": {"/a": {"uid": 1, "gid": 2, "mode": 420}}})", false},
      {"entry without mode", R"({"entries": {"/a": {"platform": "linux", "uid": 1, "gid": 2}}})", false},
      {"macos entry", R"({"entries": {"/a": {"platform": "macos", "uid": 1, "gid": 2, "mode": 420}}})",
       false},
      {"negative uid", R"({"entries": {"/a": {"platform": "linux", "uid": -1, "gid": 2, "mode": 420}}})",
       false},
      {"fractional mode", R"({"entries": {"/a": {"platform": "linux", "uid": 1, "gid": 2, "mode": 420.5}}})",
       false},
      {"gid past 32 bits",
       R"({"entries": {"/a": {"platform": "linux", "uid": 1, "gid": 4294967296, "mode": 420}}})", false},
      {"a field named twice", R"({"entries": {"/a": {"uid": 7, )" + entry + "}}}", false},
      {"entries named twice", R"({"entries": {}, "entries": {}})", false},
      {"text after the object", R"({"entries": {}} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = store::parse_file_lock_state(c.text);
    EXPECT_EQ(bool(parsed), c.ok) << (parsed ? "" : parsed.error());
  }
  // Of two equal keys in entries the last wins.
  auto twice = store::parse_file_lock_state(
      R"({"entries": {"/a": {"platform": "linux", "uid": 1, "gid": 1, "mode": 1},
                      "/a": {"platform": "linux", "uid": 2, "gid": 2, "mode": 2}}})");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->at("/a").uid, 2u);

  // Through the file: missing or not UTF-8 reads as empty; a bad file names itself.
  auto missing = store::read_file_lock_state();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  // This content would fail the parse, yet the read succeeds, since a non-UTF-8 file reads as
  // empty.
  write_file(store::file_lock_state_path(), "{\"entries\": {\"\xff\": 1}}");
  ASSERT_TRUE(store::read_file_lock_state());
  write_file(store::file_lock_state_path(), "{}");
  auto bad = store::read_file_lock_state();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("解析高权限文件锁状态失败 (" +
                                      store::file_lock_state_path().string() + "): "))
      << bad.error();
}

// status() parses the answer as ordered_json so tests can check the order of keys. start_with
// records resolved targets as start-up does, and TearDown clears that record so it does not carry
// into the next test.
class FileLockStatusTest : public FileLockTest {
 protected:
  /// The report as sent, keys in the order they were written.
  nlohmann::ordered_json status() {
    Answer answer = call_command("get_managed_file_lock_status", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return nlohmann::ordered_json::parse(answer.json_text);
  }
  /// Saves these settings and records their targets as start-up does.
  void start_with(const json& custom) {
    write_file(settings_path(), locks_on(custom)["meta"]["manager"].dump());
    auto view = store::load_config_with_manager_settings();
    ASSERT_TRUE(view);
    auto targets = store::resolve_file_lock_targets(*view);
    ASSERT_TRUE(targets) << targets.error();
    store::replace_file_lock_state(*targets);
  }
  void TearDown() override {
    store::replace_file_lock_state({});
    FileLockTest::TearDown();
  }
};

TEST_F(FileLockStatusTest, LocksOffReportNothingAndReadNoStateFile) {
  // With locks off, even a corrupt state file and a present AGENTS.md give the fixed empty report.
  write_file(store::file_lock_state_path(), "corrupt");
  write_file(state_dir() / "AGENTS.md", "");
  const auto report = status();
  EXPECT_EQ(report.dump(), R"({"enabled":false,"uses_privileged_helper":true,)"
                           R"("tracked_count":0,"enforced_count":0,"items":[]})");
}

TEST_F(FileLockStatusTest, RecordedUnlockedFilesAndAPathHoldingUchg) {
  // The folder is named "a uchg" so the detail's uchg flag is shown to come from the file, not
  // from its path. The modes are set explicitly because the detail prints them in octal.
  write_file(state_dir() / "AGENTS.md", "");
  write_file(state_dir() / "a uchg/SOUL.md", "");
  ::chmod((state_dir() / "AGENTS.md").c_str(), 0644);
  ::chmod((state_dir() / "a uchg/SOUL.md").c_str(), 0600);
  start_with(json::array());
  write_file(state_dir() / "later/TOOLS.md", "");  // found now, not recorded at start

  // TOOLS.md, created after start-up, appears with tracked false. Owner-writable files owned by
  // the user are not enforced, and tracked_count counts only the two recorded files.
  const auto report = status();
  EXPECT_EQ(report["enabled"], true);
  ASSERT_EQ(report["items"].size(), 3u);
  std::map<std::string, nlohmann::ordered_json> by_path;
  for (const auto& item : report["items"]) {
    by_path[item["path"]] = item;
  }
  const std::string uid = std::to_string(::geteuid());
  const auto agents = by_path[real(state_dir() / "AGENTS.md").string()];
  EXPECT_EQ(std::vector<std::string>({"path", "exists", "tracked", "enforced", "mechanism", "detail"}),
            [&] {
              std::vector<std::string> order;
              for (auto it = agents.begin(); it != agents.end(); ++it) order.push_back(it.key());
              return order;
            }());
  EXPECT_EQ(agents["exists"], true);
  EXPECT_EQ(agents["tracked"], true);
  EXPECT_EQ(agents["enforced"], false);
  EXPECT_EQ(agents["detail"], "owner_uid=" + uid + ", mode=644, uchg=false");
  const auto soul = by_path[real(state_dir() / "a uchg/SOUL.md").string()];
  EXPECT_EQ(soul["detail"], "owner_uid=" + uid + ", mode=600, uchg=false");
  EXPECT_EQ(soul["enforced"], false);
  EXPECT_EQ(by_path[real(state_dir() / "later/TOOLS.md").string()]["tracked"], false);
  EXPECT_EQ(report["tracked_count"], 2);
  EXPECT_EQ(report["enforced_count"], 0);

  // With targets, a broken record fails the report.
  write_file(store::file_lock_state_path(), "[]");
  Answer broken = call_command("get_managed_file_lock_status", json::object());
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.json_text.find("解析高权限文件锁状态失败"), std::string::npos) << broken.json_text;
}

TEST_F(FileLockStatusTest, AMissingFileIsNoFailure) {
  const store::FileLockTarget gone{(m_root / "gone.md").string(), m_root / "gone.md"};
  // A missing target yields an item with exists and enforced false and a fixed detail text, not an
  // error.
  auto item = privileged::managed_file_lock_item(gone, true);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->dump(), R"({"path":")" + (m_root / "gone.md").string() +
                              R"(","exists":false,"tracked":true,"enforced":false,)"
                              R"("mechanism":"privileged-helper","detail":"文件不存在"})");
}

TEST_F(FileLockStatusTest, ARootOwnedReadOnlyImmutableFileIsEnforced) {
  // The file must be owned by root, read-only and immutable for enforced to be true. Setting the
  // immutable attribute needs root and support from the file system, so the test is skipped
  // otherwise.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to set the immutable attribute";
  }
  const fs::path file = state_dir() / "AGENTS.md";
  write_file(file, "locked");
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (auto ec = platform::set_immutable_attribute(fd, true)) {
    ::close(fd);
    GTEST_SKIP() << "the temporary folder's file system keeps no immutable attribute: " << ec.message();
  }
  start_with(json::array());
  const auto report = status();
  // Cleared before any assertion can end the test, so the fixture can remove the folder.
  EXPECT_FALSE(platform::set_immutable_attribute(fd, false));
  ::close(fd);
  ASSERT_EQ(report["items"].size(), 1u);
  EXPECT_EQ(report["items"][0]["enforced"], true);
  EXPECT_EQ(report["items"][0]["detail"], "owner_uid=0, mode=444, uchg=true");
  EXPECT_EQ(report["enforced_count"], 1);
  EXPECT_EQ(report["tracked_count"], 1);
}

}  // namespace
