// The storage overview and its clearing on real folders in a temporary home.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "diagnostics/storage_cleanup.h"
#include "store/stale_temp.h"
#include "diagnostics/storage_usage.h"
#include "install/install_fixture.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace diagnostics;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// Millisecond units, the same as the usage times and set_mtime_ms use.
constexpr std::uint64_t kHourMs = 3'600'000;
constexpr std::uint64_t kDayMs = 24 * kHourMs;

// Current wall-clock time as milliseconds since the Unix epoch, used to age files relative to the
// moment the overview is taken.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Sets both the access and the modification time, splitting milliseconds into seconds and
// nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns. AT_SYMLINK_NOFOLLOW changes a link itself
// rather than its target.
void set_mtime_ms(const fs::path& path, std::uint64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The install fixture keeps the scratch root inside the test's home.
class StorageCleanupTest : public install_testing::InstallTest {
 protected:
  fs::path cache_dir() const { return state_dir() / "cache" / "packages"; }
  fs::path scratch() const { return m_home / ".cache" / "vexlan" / "scratch"; }

  // A failed call is recorded as a test failure, but parsing still goes ahead, so the caller sees
  // the error text rather than a crash.
  json overview() {
    const auto answer = call_command("get_storage_cleanup_overview", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }
  // A linear search by id over a fresh overview, so every call measures the disk again. A missing
  // id fails the test but returns an empty value, and the test continues.
  json item(const std::string& id) {
    const json doc = overview();
    for (const auto& one : doc["items"]) {
      if (one["id"] == id) {
        return one;
      }
    }
    ADD_FAILURE() << "no item " << id;
    return {};
  }
  // One test sets TMPDIR. Unsetting it here keeps that value from reaching later tests, whatever
  // the outcome.
  void TearDown() override {
    ::unsetenv("TMPDIR");
    InstallTest::TearDown();
  }
  store_testing::Answer clear(const std::string& target) {
    return call_command("clear_storage_cleanup_target", {{"target", target}});
  }
};

TEST_F(StorageCleanupTest, NothingOnDiskMeasuresEmpty) {
  const auto answer = call_command("get_storage_cleanup_overview", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // The raw text is checked as well as the parsed document, because key order is asserted and
  // parsing would lose it.
  EXPECT_TRUE(answer.json_text.starts_with(R"({"configDir":)")) << answer.json_text;
  const json doc = json::parse(answer.json_text);
  EXPECT_EQ(doc["configDir"], state_dir().string());
  EXPECT_EQ(doc["tempDir"], scratch().string());
  EXPECT_EQ(doc["totalReclaimableBytes"], 0);
  std::vector<std::string> ids;
  for (const auto& one : doc["items"]) {
    SCOPED_TRACE(one.dump());
    ids.push_back(one["id"]);
    EXPECT_EQ(one["sizeBytes"], 0);
    EXPECT_EQ(one["entryCount"], 0);
    EXPECT_TRUE(one["lastUpdatedMs"].is_null());
    EXPECT_EQ(one["recommended"], false);
    // On an empty disk the expected message depends only on canClear: clearable items get one
    // wording, shown-only items another.
    EXPECT_EQ(one["recommendation"], one["canClear"] == true ? "当前没有可清理内容" : "当前没有检测到占用");
  }
  // The items come in this fixed order, clearable ones first.
  EXPECT_EQ(ids, (std::vector<std::string>{"logs", "package-cache", "temp-files", "download-temp",
                                           "skills-overview", "memory-overview", "media-overview",
                                           "workspace-overview"}));
  EXPECT_TRUE(answer.json_text.find(R"("id":"logs","title":"运行日志","description":)") != std::string::npos);
  EXPECT_TRUE(answer.json_text.find(R"("sizeBytes":0,"entryCount":0,"canClear":true,"recommended":false,)"
                                    R"("recommendation":"当前没有可清理内容","lastUpdatedMs":null})") !=
              std::string::npos)
      << answer.json_text;
  // Measuring creates nothing, not even the scratch root.
  EXPECT_FALSE(fs::exists(m_home / ".cache"));
}

TEST_F(StorageCleanupTest, EmptyCacheFolderHasNoEntryOfItsOwn) {
  // An existing but empty folder measures zero bytes and zero entries. Its own mtime still gives
  // lastUpdatedMs a value, which is why that field is not null here while it is null when the
  // folder is missing.
  fs::create_directories(cache_dir());
  const json cache = item("package-cache");
  EXPECT_EQ(cache["path"], cache_dir().string());
  EXPECT_EQ(cache["sizeBytes"], 0);
  EXPECT_EQ(cache["entryCount"], 0);
  EXPECT_EQ(cache["recommendation"], "当前没有可清理内容");
  EXPECT_FALSE(cache["lastUpdatedMs"].is_null());
}

TEST_F(StorageCleanupTest, RecommendationByAge) {
  const CleanupItemKind clearable{"logs", "t", "d", true, false};
  const CleanupItemKind shown{"media-overview", "t", "d", false, true};
  // A fixed "now" of 1000 days keeps now minus 30 days well above zero, and it keeps the day
  // arithmetic exact.
  const std::uint64_t now = 1'000 * kDayMs;
  struct Case {
    const char* name;
    CleanupItemKind kind;
    PathUsage usage;
    std::optional<std::uint64_t> now;
    std::string want;
    bool recommended;
    std::uint64_t entries;
  };
  // Age in whole days is rounded down: 7 days minus 1 ms counts as 6 days and is not recommended,
  // while exactly 7 days is. A time in the future counts as 0 days. A missing file time or a
  // missing clock falls back to a message without days. Zero bytes override age. For shown-only
  // kinds the entry count drops by one (4 to 3, 1 to 0) but never below 0, while clearable kinds
  // keep theirs (2 stays 2).
  const Case cases[] = {
      {"8 days", clearable, {now - 8 * kDayMs, 10, 2}, now, "最近 8 天未更新，建议优先清理", true, 2},
      {"exactly 7 days", clearable, {now - 7 * kDayMs, 10, 2}, now, "最近 7 天未更新，建议优先清理", true, 2},
      {"one ms short of 7 days", clearable, {now - 7 * kDayMs + 1, 10, 2}, now, "最近 6 天内仍有更新，可按需清理",
       false, 2},
      {"6 days 23 hours", clearable, {now - 6 * kDayMs - 23 * kHourMs, 10, 2}, now,
       "最近 6 天内仍有更新，可按需清理", false, 2},
      {"in the future", clearable, {now + kDayMs, 10, 2}, now, "最近 0 天内仍有更新，可按需清理", false, 2},
      {"no time", clearable, {std::nullopt, 10, 2}, now, "可按需清理", false, 2},
      {"clock before 1970", clearable, {now, 10, 2}, std::nullopt, "可按需清理", false, 2},
      {"entries but no bytes", clearable, {now - 9 * kDayMs, 0, 3}, now, "当前没有可清理内容", false, 3},
      {"shown only, old", shown, {now - 30 * kDayMs, 10, 4}, now, "仅展示占用，不在这里直接清理", false, 3},
      {"shown only, root alone", shown, {now, 0, 1}, now, "当前没有检测到占用", false, 0},
      {"shown only, nothing", shown, {std::nullopt, 0, 0}, now, "当前没有检测到占用", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path "/p" is only carried into the item; build_cleanup_item reads nothing from disk.
    const auto built = build_cleanup_item(c.kind, "/p", c.usage, c.now);
    EXPECT_EQ(built.recommendation, c.want);
    EXPECT_EQ(built.recommended, c.recommended);
    EXPECT_EQ(built.entry_count, c.entries);
  }
}

TEST_F(StorageCleanupTest, OldLogFileIsRecommendedForClearing) {
  const fs::path log = state_dir() / "logs" / "gateway.log";
  struct Case {
    const char* name;
    std::uint64_t age_ms;
    std::string want;
    bool recommended;
  };
  const Case cases[] = {
      {"8 days", 8 * kDayMs, "最近 8 天未更新，建议优先清理", true},
      {"6 days 23 hours", 6 * kDayMs + 23 * kHourMs, "最近 6 天内仍有更新，可按需清理", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewriting the file on each round resets its size to 5 bytes before set_mtime_ms ages it.
    write_file(log, "line\n");
    set_mtime_ms(log, now_ms() - c.age_ms);
    const json logs = item("logs");
    EXPECT_EQ(logs["sizeBytes"], 5);
    EXPECT_EQ(logs["entryCount"], 1);
    EXPECT_EQ(logs["recommendation"], c.want);
    EXPECT_EQ(logs["recommended"], c.recommended);
    // The only bytes on disk are the clearable log's 5 bytes, so the reclaimable total equals
    // them.
    EXPECT_EQ(overview()["totalReclaimableBytes"], 5);
  }
}

// default_workspace_dir uses a configured value only when, after trimming whitespace, it starts
// with "~" and a home is known, or when it is absolute. Example: "  ~/ws \n" trims to "~/ws" and
// becomes /home/u/ws. Bare or relative names, blank text, non-strings, a missing key, a non-object
// config and a null config pointer all fall back to state/workspace.
TEST_F(StorageCleanupTest, DefaultWorkspaceRule) {
  const fs::path state = "/state";
  const std::optional<fs::path> home = fs::path("/home/u");
  struct Case {
    const char* name;
    json config;
    std::optional<fs::path> home;
    fs::path want;
  };
  // Builds a config with the workspace value nested at agents.defaults.workspace.
  auto with = [](json value) { return json{{"agents", {{"defaults", {{"workspace", value}}}}}}; };
  const Case cases[] = {
      {"tilde", with("~/ws"), home, "/home/u/ws"},
      {"tilde, padded", with("  ~/ws \n"), home, "/home/u/ws"},
      {"tilde without a home", with("~/ws"), std::nullopt, "/state/workspace"},
      {"absolute", with("/data/ws"), home, "/data/ws"},
      {"bare name", with("ws"), home, "/state/workspace"},
      {"relative", with("./ws"), home, "/state/workspace"},
      {"the word workspace", with("workspace"), home, "/state/workspace"},
      {"empty", with("  "), home, "/state/workspace"},
      {"not text", with(42), home, "/state/workspace"},
      {"missing", json::object(), home, "/state/workspace"},
      {"not an object", json::array(), home, "/state/workspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(default_workspace_dir(&c.config, c.home, state), c.want);
  }
  EXPECT_EQ(default_workspace_dir(nullptr, home, state), "/state/workspace");
}

TEST_F(StorageCleanupTest, WorkspaceFromTheConfigurationAndLinksAddNothing) {
  write_file(config_path(), R"({"agents":{"defaults":{"workspace":"~/ws"}}})");
  write_file(m_home / "ws" / "notes.md", "12345");
  write_file(state_dir() / "workspace" / "other.md", "1234567890");
  write_file(m_root / "big" / "blob", std::string(4096, 'x'));
  // One link points to a 4096-byte tree outside, and another points back at the workspace itself.
  // Neither is followed, so the size stays at the 5 bytes of notes.md.
  fs::create_directory_symlink(m_root / "big", m_home / "ws" / "big-link");
  fs::create_directory_symlink(m_home / "ws", m_home / "ws" / "loop");
  const json workspace = item("workspace-overview");
  EXPECT_EQ(workspace["path"], (m_home / "ws").string());
  EXPECT_EQ(workspace["sizeBytes"], 5);
  EXPECT_EQ(workspace["entryCount"], 1);

  // A bare name falls back to state/workspace, whose other.md holds 10 bytes.
  write_file(config_path(), R"({"agents":{"defaults":{"workspace":"ws"}}})");
  EXPECT_EQ(item("workspace-overview")["sizeBytes"], 10);
  // A configuration that cannot be parsed also falls back to state/workspace.
  write_file(config_path(), "{ not json");
  EXPECT_EQ(item("workspace-overview")["path"], (state_dir() / "workspace").string());
}

TEST_F(StorageCleanupTest, ShownOnlyItemsMeasureTheirPaths) {
  write_file(state_dir() / "skills" / "a" / "SKILL.md", "123");
  write_file(state_dir() / "local-skill-state.json", "{}");
  write_file(state_dir() / "MEMORY.md", "1234");
  write_file(state_dir() / "dreams.md", "12");
  write_file(state_dir() / "memory" / "2026-01-01.md", "1");
  write_file(state_dir() / "media" / "chat" / "p.png", "123456");
  const json doc = overview();
  // Maps each item id to its (size, entries) pair, so the items can be compared without relying on
  // their order.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> got;
  for (const auto& one : doc["items"]) {
    got[one["id"]] = {one["sizeBytes"], one["entryCount"]};
  }
  // skills folder, a, SKILL.md, state file; MEMORY, dreams (DREAMS.md missing), memory, its file;
  // media's own folder is not counted.
  EXPECT_EQ(got["skills-overview"], std::make_pair(std::uint64_t{5}, std::uint64_t{4}));
  EXPECT_EQ(got["memory-overview"], std::make_pair(std::uint64_t{7}, std::uint64_t{4}));
  EXPECT_EQ(got["media-overview"], std::make_pair(std::uint64_t{6}, std::uint64_t{2}));
  // Shown-only items hold bytes but add nothing to the reclaimable total.
  EXPECT_EQ(doc["totalReclaimableBytes"], 0);
}

// Targets are matched exactly, so a capitalised id and an empty id are rejected. Clearing targets
// that have nothing in them still succeeds, with counts of zero.
TEST_F(StorageCleanupTest, UnknownTargetsAndEmptyClearings) {
  struct Case {
    const char* target;
    bool ok;
    std::string want;
  };
  const Case cases[] = {
      {"Logs", false, "不支持的清理目标: Logs"},
      {"", false, "不支持的清理目标: "},
      {"temp-files", true, "已清理 0 个临时安装目录"},
      {"download-temp", true, "已清理 0 个残留下载临时文件"},
      {"package-cache", true, "已清理下载缓存"},
      {"logs", true, "已清空运行日志"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = clear(c.target);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(json::parse(answer.json_text), c.want);
  }
  // The cache folder exists as a folder after these clearings, although this test body never
  // created it.
  EXPECT_TRUE(fs::is_directory(cache_dir()));
}

TEST_F(StorageCleanupTest, LogsAreEmptied) {
  // Two logs in different places, one inside the logs folder and one at the state root, both
  // belong to the logs item.
  write_file(state_dir() / "logs" / "gateway.log", "one\ntwo\n");
  write_file(state_dir() / "stderr.log", "err\n");
  ASSERT_GT(item("logs")["sizeBytes"], 0);
  const auto answer = clear("logs");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Log files are truncated to empty rather than deleted, so they can still be read afterwards.
  EXPECT_EQ(read_file(state_dir() / "logs" / "gateway.log"), "");
  EXPECT_EQ(read_file(state_dir() / "stderr.log"), "");
  EXPECT_EQ(item("logs")["sizeBytes"], 0);
}

TEST_F(StorageCleanupTest, PackageCacheClearedWithoutFollowingLinks) {
  write_file(cache_dir() / "node.zip", "zip");
  write_file(cache_dir() / "OpenClaw.zip.download-1a2b", "partial");
  write_file(cache_dir() / "nested" / "deep" / "file", "x");
  write_file(m_root / "outside" / "keep.txt", "keep");
  // A link inside the cache leads to an outside folder. Measuring does not count its contents, and
  // clearing must not delete through it.
  fs::create_directory_symlink(m_root / "outside", cache_dir() / "link");
  const json before = item("package-cache");
  EXPECT_EQ(before["sizeBytes"], 3 + 7 + 1);
  EXPECT_EQ(before["entryCount"], 5);  // two files, two folders, the deep file; not the link
  // The partial download is counted both in package-cache and in the download-temp item.
  EXPECT_EQ(item("download-temp")["sizeBytes"], 7);

  const auto answer = clear("package-cache");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "已清理下载缓存");
  // Clearing removes the contents but keeps the cache folder itself.
  EXPECT_TRUE(fs::is_directory(cache_dir()));
  EXPECT_TRUE(fs::is_empty(cache_dir()));
  // The file behind the link survives, which shows the link was removed without being followed.
  EXPECT_EQ(read_file(m_root / "outside" / "keep.txt"), "keep");
}

TEST_F(StorageCleanupTest, DownloadLeftoversOnly) {
  write_file(cache_dir() / "node.zip", "zip");
  write_file(cache_dir() / "node.zip.download-1", "a");
  write_file(cache_dir() / "x.download-2", "bb");
  // Only the ".download-" leftovers count: 1 + 2 bytes in two entries, and node.zip is left out.
  // The item reports the cache folder as its path.
  const json leftovers = item("download-temp");
  EXPECT_EQ(leftovers["path"], cache_dir().string());
  EXPECT_EQ(leftovers["sizeBytes"], 3);
  EXPECT_EQ(leftovers["entryCount"], 2);
  const auto answer = clear("download-temp");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "已清理 2 个残留下载临时文件");
  EXPECT_TRUE(fs::exists(cache_dir() / "node.zip"));
  EXPECT_FALSE(fs::exists(cache_dir() / "x.download-2"));
}

TEST_F(StorageCleanupTest, TempInstallFoldersComeFromThePrivateScratchRootOnly) {
  const fs::path shared = m_root / "tmp";
  ::setenv("TMPDIR", shared.c_str(), 1);
  write_file(shared / "vexlan-openclaw-install" / "a", "shared");
  write_file(scratch() / "vexlan-openclaw-install" / "package" / "x", "12");
  write_file(scratch() / "vexlan-openclaw-node-runtime" / "node", "3");
  write_file(scratch() / "vexlan-skill-install-abc", "4");
  write_file(scratch() / "vexlan-uninstall-trash" / "old", "5");
  // The lock file and the .command script sit in the scratch root as well, but they are not listed
  // as install folders and survive clearing.
  write_file(scratch() / "vexlan-file-lock-lock-1-abc.json", "{}");
  write_file(scratch() / "openclaw_install_nodejs.command", "#!/bin/sh\n");
  write_file(m_root / "outside" / "keep", "keep");
  // This link inside an install folder points outside. Its 4-byte target is not counted in the 2 +
  // 1 + 1 + 1 bytes.
  fs::create_directory_symlink(m_root / "outside", scratch() / "vexlan-openclaw-install" / "link");

  std::vector<std::string> names;
  for (const auto& path : list_temp_install_dirs()) {
    // Every listed path is a direct child of the scratch root, never of TMPDIR.
    EXPECT_EQ(path.parent_path(), scratch());
    names.push_back(path.filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vexlan-openclaw-install", "vexlan-openclaw-node-runtime",
                                             "vexlan-skill-install-abc", "vexlan-uninstall-trash"}));
  const json temp = item("temp-files");
  EXPECT_EQ(temp["path"], scratch().string());
  EXPECT_EQ(temp["sizeBytes"], 2 + 1 + 1 + 1);

  const auto answer = clear("temp-files");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "已清理 4 个临时安装目录");
  EXPECT_TRUE(list_temp_install_dirs().empty());
  EXPECT_TRUE(fs::exists(shared / "vexlan-openclaw-install" / "a"));
  EXPECT_TRUE(fs::exists(scratch() / "vexlan-file-lock-lock-1-abc.json"));
  EXPECT_EQ(read_file(m_root / "outside" / "keep"), "keep");
}

TEST_F(StorageCleanupTest, StaleTemporaryFilesOfInterruptedSavesAreListedAndRemoved) {
  const auto age = [](const fs::path& path, std::chrono::minutes minutes) {
    // Moves the modification time the given number of minutes into the past.
    fs::last_write_time(path, fs::file_time_type::clock::now() - minutes);
  };
  // A save killed before its rename: a copy of auth-profiles.json, with its key.
  const fs::path agent = state_dir() / "agents" / "main" / "agent";
  const fs::path stale_key = agent / ".auth-profiles.json.tmp-0123456789ab";
  write_file(stale_key, R"({"profiles":{"openai:default":{"key":"sk-secret"}}})");
  age(stale_key, std::chrono::minutes(11));
  const fs::path stale_config = state_dir() / ".openclaw.json.tmp-abcdef012345";
  write_file(stale_config, "{}");
  age(stale_config, std::chrono::minutes(30));
  // Left alone: a save that may still run, names not of ours, a link.
  const fs::path fresh = state_dir() / ".openclaw.json.tmp-00000000beef";
  write_file(fresh, "{}");
  // These differ from the stale ones: one has a short, non-hex suffix, and the other lacks the
  // leading dot. A matching name on a symlink must not be taken either.
  write_file(agent / ".notes.tmp-xyz", "x");
  write_file(agent / "auth-profiles.json.tmp-0123456789ab", "x");
  write_file(m_root / "outside", "keep");
  fs::create_symlink(m_root / "outside", agent / ".models.json.tmp-0123456789ab");
  for (const fs::path& p : {agent / ".notes.tmp-xyz", agent / "auth-profiles.json.tmp-0123456789ab"}) {
    age(p, std::chrono::minutes(60));
  }

  // The file at the state root comes before the one in the agent subfolder.
  EXPECT_EQ(store::list_stale_save_temps(state_dir()), (std::vector<fs::path>{stale_config, stale_key}));
  EXPECT_EQ(item("temp-files")["entryCount"], 2);
  const auto answer = clear("temp-files");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // The message joins the install-folder count with the number of deleted save leftovers, followed
  // by their full paths separated by ", ".
  EXPECT_EQ(json::parse(answer.json_text), "已清理 0 个临时安装目录，已删除 2 个中断保存留下的临时文件: " +
                                               stale_config.string() + ", " + stale_key.string());
  EXPECT_FALSE(fs::exists(stale_key));
  EXPECT_FALSE(fs::exists(stale_config));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(agent / ".notes.tmp-xyz"));
  // symlink_status checks that the link itself still exists, whatever its target is.
  EXPECT_TRUE(fs::exists(fs::symlink_status(agent / ".models.json.tmp-0123456789ab")));
  EXPECT_EQ(read_file(m_root / "outside"), "keep");
}

TEST_F(StorageCleanupTest, StaleTemporaryFilesAreFoundInEveryFolderSavedIntoThroughALinkedStateFolder) {
  // A dotfiles set-up: ~/.openclaw is a link to the real state folder.
  const fs::path real_state = m_root / "dotfiles" / "openclaw";
  fs::create_directories(real_state);
  // The state path is itself a link to the real folder. The search has to pass through this one
  // link while not following links found inside it.
  fs::create_directory_symlink(real_state, state_dir());
  const auto stale = [&](const fs::path& path) {
    write_file(path, "copy");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(30));
  };
  // The empty name stands for the state root itself; the other entries are subfolders saved into.
  const std::vector<std::string> folders = {"",
                                            "agents/main/agent",
                                            "devices",
                                            "credentials",
                                            "openclaw-weixin",
                                            "model-script",
                                            "cache/helpers",
                                            "workspace",
                                            "workspace/memory"};
  std::vector<fs::path> want;
  for (const std::string& folder : folders) {
    const fs::path path = state_dir() / folder / ".paired.json.tmp-0123456789ab";
    stale(path);
    // Expected paths are normalised and sorted, because only the set is asserted here, not the
    // listing order.
    want.push_back(path.lexically_normal());
  }
  // A link inside the state folder leads elsewhere and is not followed.
  fs::create_directories(m_root / "elsewhere");
  stale(m_root / "elsewhere" / ".paired.json.tmp-0123456789ab");
  fs::create_directory_symlink(m_root / "elsewhere", state_dir() / "identity");
  // credentials is replaced by a link to the outside folder. The file written there earlier is
  // gone with the real folder, so it drops out of the expected list.
  fs::remove_all(real_state / "credentials");
  fs::create_directory_symlink(m_root / "elsewhere", real_state / "credentials");
  want.erase(std::find(want.begin(), want.end(), (state_dir() / "credentials" / ".paired.json.tmp-0123456789ab")));

  auto normalized = [](std::vector<fs::path> paths) {
    for (auto& p : paths) p = p.lexically_normal();
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(normalized(store::list_stale_save_temps(state_dir())), normalized(want));
  const auto answer = clear("temp-files");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_TRUE(json::parse(answer.json_text).get<std::string>().starts_with(
      "已清理 0 个临时安装目录，已删除 " + std::to_string(want.size()) + " 个中断保存留下的临时文件: "))
      << answer.json_text;
  for (const fs::path& path : want) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(fs::exists(m_root / "elsewhere" / ".paired.json.tmp-0123456789ab"));
  // A second listing right after clearing finds nothing more.
  EXPECT_TRUE(store::list_stale_save_temps(state_dir()).empty());
}

TEST_F(StorageCleanupTest, ScratchRootReachedThroughALinkIsNotListed) {
  write_file(m_root / "elsewhere" / "vexlan-openclaw-install" / "x", "1");
  fs::create_directories(scratch().parent_path());
  // The scratch root itself is a link to another folder, so nothing is listed and nothing behind
  // it is deleted.
  fs::create_directory_symlink(m_root / "elsewhere", scratch());
  EXPECT_TRUE(list_temp_install_dirs().empty());
  const auto answer = clear("temp-files");
  EXPECT_EQ(json::parse(answer.json_text), "已清理 0 个临时安装目录");
  EXPECT_TRUE(fs::exists(m_root / "elsewhere" / "vexlan-openclaw-install" / "x"));
}

TEST_F(StorageCleanupTest, RemovalOfOnePath) {
  write_file(m_root / "target" / "keep", "keep");
  fs::create_directory_symlink(m_root / "target", m_root / "link");
  // A link that points at itself makes any path below it fail to resolve.
  fs::create_directory_symlink(m_root / "loop", m_root / "loop");
  write_file(m_root / "tree" / "a" / "b" / "c", "c");
  fs::create_symlink(m_root / "target" / "keep", m_root / "tree" / "a" / "file-link");
  struct Case {
    const char* name;
    fs::path path;
    std::string want_error;  // prefix; empty for success
  };
  const Case cases[] = {
      {"link to a folder", m_root / "link", ""},
      {"folder holding a link", m_root / "tree", ""},
      {"already gone", m_root / "missing", ""},
      {"below a file", m_root / "target" / "keep" / "x", ""},
      {"cannot be inspected: a link loop", m_root / "loop" / "x",
       "删除文件失败 (" + (m_root / "loop" / "x").string() + "): "},
      {"cannot be inspected: a name too long", m_root / std::string(300, 'n'), "删除文件失败 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path under a file, or one that is already gone, counts as removed. Only paths that cannot
    // be inspected return an error.
    const auto removed = remove_storage_path(c.path);
    if (c.want_error.empty()) {
      EXPECT_TRUE(removed) << removed.error();
      // symlink_status confirms that nothing is left at the path, not even a dangling link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
    } else {
      ASSERT_FALSE(removed);
      EXPECT_TRUE(removed.error().starts_with(c.want_error)) << removed.error();
    }
  }
  // Removing the folder link and the file link inside tree left the target's file untouched.
  EXPECT_EQ(read_file(m_root / "target" / "keep"), "keep");
}

TEST_F(StorageCleanupTest, PathUsageOfTreesAndLinks) {
  write_file(m_root / "t" / "a", "12");
  write_file(m_root / "t" / "s" / "b", "345");
  // Neither link is counted, and the cycle link leads back to t without causing endless recursion.
  fs::create_symlink(m_root / "t" / "a", m_root / "t" / "s" / "link");
  fs::create_directory_symlink(m_root / "t", m_root / "t" / "s" / "cycle");
  ::mkfifo((m_root / "t" / "fifo").c_str(), 0600);
  // These times are set after every entry is created, because adding entries to t would move its
  // mtime again.
  set_mtime_ms(m_root / "t", 5 * kDayMs);
  set_mtime_ms(m_root / "t" / "a", 9 * kDayMs);
  set_mtime_ms(m_root / "t" / "s" / "b", 7 * kDayMs);
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::optional<std::uint64_t> time;
    std::uint64_t size;
    std::uint64_t count;
  };
  // A folder reports its own time (5 days), not its newest child's (9 days). It counts itself plus
  // a, s and b for 4 entries, leaving out the links and the fifo, with 2 + 3 bytes. Combined usage
  // adds sizes and counts and keeps the newest time; the missing path adds nothing.
  const Case cases[] = {
      {"folder: its own time", {m_root / "t"}, 5 * kDayMs, 5, 4},
      {"file", {m_root / "t" / "a"}, 9 * kDayMs, 2, 1},
      {"link", {m_root / "t" / "s" / "link"}, std::nullopt, 0, 0},
      {"fifo", {m_root / "t" / "fifo"}, std::nullopt, 0, 0},
      {"missing", {m_root / "none"}, std::nullopt, 0, 0},
      {"combined: newest time", {m_root / "t" / "s" / "b", m_root / "none", m_root / "t" / "a"}, 9 * kDayMs, 5, 2},
      {"nothing", {}, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathUsage usage = combined_path_usage(c.paths);
    EXPECT_EQ(usage.last_modified_ms, c.time);
    EXPECT_EQ(usage.size_bytes, c.size);
    EXPECT_EQ(usage.entry_count, c.count);
  }
}

TEST_F(StorageCleanupTest, DeepTreeIsMeasuredAndRemoved) {
  fs::path deep = m_root / "deep";
  fs::create_directories(deep);
  fs::path here = deep;
  // 1500 nested folders are created one mkdir at a time; both measuring and removal must succeed
  // at this depth.
  for (int i = 0; i < 1500; ++i) {
    here /= "d";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
  }
  write_file(here / "f", "x");
  const PathUsage usage = path_usage(deep);
  EXPECT_EQ(usage.size_bytes, 1);
  // The count is the root, the 1500 folders and the one file.
  EXPECT_EQ(usage.entry_count, 1 + 1500 + 1);
  EXPECT_TRUE(remove_storage_path(deep));
  EXPECT_FALSE(fs::exists(deep));
}

}  // namespace
