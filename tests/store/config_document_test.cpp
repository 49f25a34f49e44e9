/*
 * Tests the configuration store: reading the main config file, moving legacy meta.manager settings
 * into their own file, adding plugins.bundledDiscovery when an allow-list is present, normalizing
 * documents, and writing with file modes under a write lock. Each test sets up files through the
 * StoreTest fixture paths, calls one store function, and checks both the returned JSON and the
 * exact bytes left on disk. A read that finds a migration due writes both files back. A read that
 * fails leaves every file as it was. The last tests show how ConfigWriteLock orders a migrating
 * reader behind a writer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class ConfigDocumentTest : public StoreTest {
 protected:
  // Dumps with a two-space indent, so a test that compares bytes after a rewrite uses
  // to_pretty_json rather than this text.
  void write_config(const json& doc) { write_file(config_path(), doc.dump(2)); }
  json file_json(const fs::path& path) { return json::parse(read_file(path)); }
};

TEST_F(ConfigDocumentTest, MissingFileReadsAsEmptyObjectAndCreatesNothing) {
  // A missing config file is no error: the read returns an empty object, and neither this read nor
  // the merged view creates the state directory, as the last check shows.
  auto doc = store::read_openclaw_config();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, json::object());
  auto view = store::load_config_with_manager_settings();
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(*view, json::object());
  EXPECT_FALSE(fs::exists(state_dir()));
}

TEST_F(ConfigDocumentTest, ReadFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want_prefix;
  };
  // Each case writes its bytes over the config and expects an error with the given prefix. The
  // config and the settings file must stay unchanged, so a failed read never migrates anything.
  // The byte-order-mark case shows the parser does not skip a leading mark, and the non-UTF-8 case
  // is caught before parsing, with a read error rather than a parse error.
  const std::vector<Case> cases = {
      {"empty file", "", "解析配置文件失败: parse error at line 1, column 1"},
      {"not strict JSON", "{\"a\": 1,}", "解析配置文件失败: parse error"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "解析配置文件失败: parse error at line 1, column 1"},
      {"not UTF-8", "{\"a\": \"\xC3\x28\"}", "读取配置文件失败: 文件内容不是有效的 UTF-8 文本"},
  };
  // Written once before the loop, so every case can show that the settings file was not touched.
  write_file(settings_path(), "{\"keep\": true}\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.bytes);
    auto doc = store::read_openclaw_config();
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().starts_with(c.want_prefix)) << doc.error();
    EXPECT_EQ(read_file(config_path()), c.bytes);
    EXPECT_EQ(read_file(settings_path()), "{\"keep\": true}\n");
  }
  fs::remove(config_path());
  // A directory where the file should be is reported with the OS error text, unlike a missing
  // file, which reads as empty.
  fs::create_directory(config_path());
  auto folder = store::read_openclaw_config();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "读取配置文件失败: Is a directory (os error 21)");
}

TEST_F(ConfigDocumentTest, LegacySettingsMoveToTheSettingsFile) {
  write_file(settings_path(), "{\"skills\": {\"hiddenSkillIds\": [\"old\"]}}\n");
  // The config mixes a manager block with an ordinary meta member, so the test shows that only
  // manager leaves meta while lastTouchedAt stays.
  write_config(json::parse(R"({"meta": {"lastTouchedAt": "2026-01-01T00:00:00Z",
      "manager": {"preventSleep": {"enabled": true}}}, "gateway": {"port": 18789}})"));

  auto doc = store::read_openclaw_config();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, json::parse(R"({"meta": {"lastTouchedAt": "2026-01-01T00:00:00Z"},
      "gateway": {"port": 18789}})"));
  // Replaced whole, not merged.
  EXPECT_EQ(read_file(settings_path()), "{\n  \"preventSleep\": {\n    \"enabled\": true\n  }\n}\n");
  // A migrated config is rewritten in to_pretty_json's form, so its bytes equal what
  // to_pretty_json gives for the returned document.
  EXPECT_EQ(read_file(config_path()), *store::to_pretty_json(*doc));

  // The merged view puts the settings back under meta.manager, so callers see the old shape even
  // though the config file no longer holds it.
  auto view = store::load_config_with_manager_settings();
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["meta"], json::parse(R"({"lastTouchedAt": "2026-01-01T00:00:00Z",
      "manager": {"preventSleep": {"enabled": true}}})"));
}

TEST_F(ConfigDocumentTest, NullLegacySettingsEmptyTheSettingsAndDropMeta) {
  write_file(settings_path(), "{\"preventSleep\": {\"enabled\": true}}\n");
  // A null manager empties the settings file to "{}\n", and meta, now empty, is dropped from the
  // file as well.
  write_config(json::parse(R"({"meta": {"manager": null}, "a": 1})"));
  auto doc = store::read_openclaw_config();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(read_file(settings_path()), "{}\n");
  EXPECT_EQ(file_json(config_path()), json::parse(R"({"a": 1})"));
}

TEST_F(ConfigDocumentTest, PluginDiscoveryMigration) {
  struct Case {
    const char* name;
    const char* document;
    bool migrates;
  };
  // The migration adds "compat" only when plugins is an object, allow is a non-empty array whose
  // element type doesn't matter, and bundledDiscovery is absent. A member set to null counts as
  // present.
  const std::vector<Case> cases = {
      {"one allowed plugin", R"({"plugins": {"allow": ["feishu"]}})", true},
      {"any kind of element", R"({"plugins": {"allow": [null]}})", true},
      {"empty allow list", R"({"plugins": {"allow": []}})", false},
      {"null bundledDiscovery counts as present",
       R"({"plugins": {"allow": ["x"], "bundledDiscovery": null}})", false},
      {"already set", R"({"plugins": {"allow": ["x"], "bundledDiscovery": "all"}})", false},
      {"allow not a list", R"({"plugins": {"allow": "x"}})", false},
      {"plugins not an object", R"({"plugins": ["x"]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dumped with a four-space indent, which differs from to_pretty_json's output, so an unchanged
    // byte comparison proves that no rewrite happened.
    const std::string before = json::parse(c.document).dump(4);
    write_file(config_path(), before);
    auto doc = store::read_openclaw_config();
    ASSERT_TRUE(doc) << doc.error();
    if (c.migrates) {
      EXPECT_EQ((*doc)["plugins"]["bundledDiscovery"], "compat");
      EXPECT_EQ(read_file(config_path()), *store::to_pretty_json(*doc));
      // One-off: a second read writes nothing.
      const auto written = fs::last_write_time(config_path());
      // The modification time is moved back an hour. Any rewrite by the second read would move it
      // forward, and the next check would fail.
      fs::last_write_time(config_path(), written - std::chrono::hours(1));
      ASSERT_TRUE(store::read_openclaw_config());
      EXPECT_EQ(fs::last_write_time(config_path()), written - std::chrono::hours(1));
    } else {
      EXPECT_EQ(*doc, json::parse(c.document));
      EXPECT_EQ(read_file(config_path()), before);
    }
  }
}

// Every writer leaves the allow-list and bundledDiscovery together, so OpenClaw never reloads
// an allow-list that switches its bundled provider plugins off.
TEST_F(ConfigDocumentTest, WritingAnAllowListAddsPluginDiscovery) {
  struct Case {
    const char* name;
    const char* document;
    const char* written;
  };
  // A null written value means the file must hold the input document unchanged. Writing applies
  // the same rule as the read migration, so only the first case gains "compat".
  const std::vector<Case> cases = {
      {"one allowed plugin", R"({"plugins": {"allow": ["telegram"]}})",
       R"({"plugins": {"allow": ["telegram"], "bundledDiscovery": "compat"}})"},
      {"empty allow list", R"({"plugins": {"allow": []}})", nullptr},
      {"allow not a list", R"({"plugins": {"allow": {"telegram": true}}})", nullptr},
      {"already set", R"({"plugins": {"allow": ["telegram"], "bundledDiscovery": "none"}})", nullptr},
      {"set to null", R"({"plugins": {"allow": ["telegram"], "bundledDiscovery": null}})", nullptr},
      {"no plugins", R"({"gateway": {"port": 1}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json document = json::parse(c.document);
    ASSERT_TRUE(store::write_openclaw_config(document));
    EXPECT_EQ(file_json(config_path()), json::parse(c.written ? c.written : c.document));
  }
}

TEST_F(ConfigDocumentTest, BothMigrationsInOneRead) {
  // One read does both migrations: the manager block goes to the settings file, the emptied meta
  // is dropped, and the allow-list gains bundledDiscovery.
  write_config(json::parse(R"({"meta": {"manager": {"fileLocks": {"enabled": true}}},
      "plugins": {"allow": ["a"]}})"));
  auto doc = store::read_openclaw_config();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(file_json(config_path()),
            json::parse(R"({"plugins": {"allow": ["a"], "bundledDiscovery": "compat"}})"));
  EXPECT_EQ(file_json(settings_path()), json::parse(R"({"fileLocks": {"enabled": true}})"));
}

TEST_F(ConfigDocumentTest, EmptyMetaIsDroppedWithoutWriting) {
  // Dropping an empty meta changes the returned document but triggers no write and creates no
  // settings file.
  const std::string before = "{\"meta\": {}, \"a\": 1}";
  write_file(config_path(), before);
  auto doc = store::read_openclaw_config();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, json::parse(R"({"a": 1})"));
  EXPECT_EQ(read_file(config_path()), before);
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(ConfigDocumentTest, FailedSettingsWriteLeavesBothFiles) {
  write_config(json::parse(R"({"meta": {"manager": {"preventSleep": {"enabled": true}}}})"));
  const std::string before = read_file(config_path());
  // A directory at the settings path makes the settings write fail. The config keeps its
  // meta.manager untouched, so the legacy values are still there for a later read.
  fs::create_directories(settings_path());
  auto doc = store::read_openclaw_config();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(),
            "写入文件失败 (" + settings_path().string() + "): Is a directory (os error 21)");
  EXPECT_EQ(read_file(config_path()), before);
  EXPECT_TRUE(fs::is_directory(settings_path()));
}

TEST_F(ConfigDocumentTest, NonObjectDocumentsAreLeftAlone) {
  // A top-level array gets no migration and no merge. The view returns it as it is, and the
  // get_config command answers with the same JSON.
  write_file(config_path(), R"([{"meta": {"manager": {}}}])");
  write_file(settings_path(), R"({"preventSleep": {"enabled": true}})");
  auto view = store::load_config_with_manager_settings();
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(*view, json::parse(R"([{"meta": {"manager": {}}}])"));
  Answer answer = call_command("get_config", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), *view);
}

TEST_F(ConfigDocumentTest, SettingsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    std::optional<json> want;          // none: a failure
  };
  // Missing, array or null settings read as an empty object. An object is kept with its unknown
  // members. Broken JSON fails with an error that names the settings path, and get_config returns
  // that same error text as a JSON string.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, json::object()},
      {"object kept with unknown members", R"({"x": {"y": 1}, "preventSleep": {}})",
       json::parse(R"({"x": {"y": 1}, "preventSleep": {}})")},
      {"a list reads as empty", "[1]", json::object()},
      {"null reads as empty", "null", json::object()},
      {"broken", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The error_code overload is used because the previous case may have left no file, and the
    // throwing form would abort the loop.
    fs::remove(settings_path(), ec);
    if (c.bytes) {
      write_file(settings_path(), *c.bytes);
    }
    auto settings = store::read_manager_settings();
    ASSERT_EQ(settings.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*settings, *c.want);
    } else {
      EXPECT_TRUE(settings.error().starts_with("解析 JSON 失败 (" + settings_path().string() + "): "))
          << settings.error();
      Answer answer = call_command("get_config", json::object());
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(json::parse(answer.json_text), settings.error());
    }
  }
  // A non-object value is written as an empty object.
  ASSERT_TRUE(store::write_manager_settings(json("not an object")));
  EXPECT_EQ(read_file(settings_path()), "{}\n");
}

TEST_F(ConfigDocumentTest, TakeManagerSettings) {
  struct Case {
    const char* name;
    const char* document;
    std::optional<json> taken;
    const char* after;
  };
  // take_manager_settings returns the removed meta.manager, including null as json(), and nullopt
  // when no manager member exists. An empty meta is dropped either way. A meta of another kind and
  // a non-object document stay untouched.
  const std::vector<Case> cases = {
      {"object taken", R"({"meta": {"manager": {"a": 1}, "x": 2}})", json{{"a", 1}},
       R"({"meta": {"x": 2}})"},
      {"null taken, empty meta dropped", R"({"meta": {"manager": null}})", json(), "{}"},
      {"empty meta dropped without a value", R"({"meta": {}, "k": 1})", std::nullopt,
       R"({"k": 1})"},
      {"meta of another kind untouched", R"({"meta": "text"})", std::nullopt,
       R"({"meta": "text"})"},
      {"not an object", "[1]", std::nullopt, "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = json::parse(c.document);
    EXPECT_EQ(store::take_manager_settings(doc), c.taken);
    EXPECT_EQ(doc, json::parse(c.after));
  }
}

TEST_F(ConfigDocumentTest, MergeManagerSettings) {
  struct Case {
    const char* name;
    const char* document;
    const char* settings;
    const char* after;
  };
  // Empty or non-object settings add nothing. Otherwise meta.manager is replaced whole, a
  // non-object meta is replaced by an object, and a null document becomes an object. An array
  // document is left alone.
  const std::vector<Case> cases = {
      {"empty settings add nothing", R"({"a": 1})", "{}", R"({"a": 1})"},
      {"non-object settings add nothing", R"({"a": 1})", "[1]", R"({"a": 1})"},
      {"beside other meta members", R"({"meta": {"lastTouchedAt": "t"}})", R"({"s": 1})",
       R"({"meta": {"lastTouchedAt": "t", "manager": {"s": 1}}})"},
      {"replaces an old manager", R"({"meta": {"manager": {"old": 1}}})", R"({"s": 1})",
       R"({"meta": {"manager": {"s": 1}}})"},
      {"text meta replaced", R"({"meta": "text"})", R"({"s": 1})",
       R"({"meta": {"manager": {"s": 1}}})"},
      {"null document becomes an object", "null", R"({"s": 1})",
       R"({"meta": {"manager": {"s": 1}}})"},
      {"list document left alone", "[1]", R"({"s": 1})", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = json::parse(c.document);
    store::merge_manager_settings(doc, json::parse(c.settings));
    EXPECT_EQ(doc, json::parse(c.after));
  }
}

TEST_F(ConfigDocumentTest, Normalize) {
  ::setenv("OPENCLAW_STATE_DIR", "/s", 1);
  ::setenv("HOME", "/h", 1);
  struct Case {
    const char* name;
    const char* document;
    const char* after;
  };
  // The state directory "/s" and the home "/h" set above appear in the expected values. "~/x"
  // expands against HOME, while a blank workspace or one ending in .openclaw/workspace under
  // another home becomes the state directory's workspace. An object agents gains defaults: {}, but
  // a non-object or null agents is left as it is. managerTags and manager_tags are removed from
  // model objects, and list entries lose models unless defaults is not an object.
  const std::vector<Case> cases = {
      {"empty document", "{}", R"({"agents": {"defaults": {}}})"},
      {"model tags removed",
       R"({"models": {"providers": {"p": {"models": [{"id": "m", "managerTags": ["a"],
           "manager_tags": ["b"]}, "text"]}, "q": {"models": "x"}, "r": 1}}})",
       R"({"models": {"providers": {"p": {"models": [{"id": "m"}, "text"]},
           "q": {"models": "x"}, "r": 1}}, "agents": {"defaults": {}}})"},
      {"agents of another kind stop", R"({"agents": "x"})", R"({"agents": "x"})"},
      {"null agents stop", R"({"agents": null})", R"({"agents": null})"},
      {"text defaults keep list models",
       R"({"agents": {"defaults": "x", "list": [{"id": "a", "models": {}}]}})",
       R"({"agents": {"defaults": "x", "list": [{"id": "a", "models": {}}]}})"},
      {"workspace resolved", R"({"agents": {"defaults": {"workspace": "~/x"}}})",
       R"({"agents": {"defaults": {"workspace": "/h/x"}}})"},
      {"blank workspace is the default", R"({"agents": {"defaults": {"workspace": ""}}})",
       R"({"agents": {"defaults": {"workspace": "/s/workspace"}}})"},
      {"conventional workspace", R"({"agents": {"defaults": {"workspace": "/u/.openclaw/workspace"}}})",
       R"({"agents": {"defaults": {"workspace": "/s/workspace"}}})"},
      {"workspace of another kind stays", R"({"agents": {"defaults": {"workspace": 3}}})",
       R"({"agents": {"defaults": {"workspace": 3}}})"},
      {"list models dropped", R"({"agents": {"list": [{"id": "a", "models": []}, 1]}})",
       R"({"agents": {"defaults": {}, "list": [{"id": "a"}, 1]}})"},
      {"not an object", "[1]", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = json::parse(c.document);
    store::normalize_openclaw_config(doc);
    EXPECT_EQ(doc, json::parse(c.after));
  }
}

TEST_F(ConfigDocumentTest, NewFilesArePrivateAndExistingModesKept) {
  // New files are created with mode 0600, and a rewrite keeps the mode already set (0640 here).
  // The config is written with a two-space indent and no trailing newline, unlike the settings
  // file, which ends in "\n".
  ASSERT_TRUE(store::write_openclaw_config(json{{"a", 1}}));
  ASSERT_TRUE(store::write_manager_settings(json{{"a", 1}}));
  EXPECT_EQ(file_mode(config_path()), 0600u);
  EXPECT_EQ(file_mode(settings_path()), 0600u);
  fs::permissions(config_path(), static_cast<fs::perms>(0640));
  ASSERT_TRUE(store::write_openclaw_config(json{{"a", 2}}));
  EXPECT_EQ(file_mode(config_path()), 0640u);
  EXPECT_EQ(read_file(config_path()), "{\n  \"a\": 2\n}");
}

TEST_F(ConfigDocumentTest, ConfigPathFromTheEnvironment) {
  const fs::path elsewhere = m_root / "elsewhere" / "cfg.json";
  ::setenv("OPENCLAW_CONFIG_PATH", elsewhere.c_str(), 1);
  // OPENCLAW_CONFIG_PATH moves only the config. The migrated file becomes "{}" because meta is
  // dropped once the manager block leaves it.
  write_file(elsewhere, R"({"meta": {"manager": {"skills": {}}}})");
  ASSERT_TRUE(store::read_openclaw_config());
  // The settings stay in the state directory.
  EXPECT_EQ(file_json(settings_path()), json::parse(R"({"skills": {}})"));
  EXPECT_EQ(read_file(elsewhere), "{}");
}

TEST_F(ConfigDocumentTest, WriterHoldingTheLockMayMigrate) {
  write_config(json::parse(R"({"plugins": {"allow": ["a"]}})"));
  // The lock nests on one thread: the inner lock and the read's migrating write do not block on
  // the outer lock. Releasing the inner lock leaves the outer one held.
  store::ConfigWriteLock lock;
  EXPECT_TRUE(store::config_write_lock_held());
  {
    store::ConfigWriteLock nested;
    auto doc = store::read_openclaw_config();
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ((*doc)["plugins"]["bundledDiscovery"], "compat");
  }
  EXPECT_TRUE(store::config_write_lock_held());
}

// A reader that finds a migration due while a writer holds the lock waits for it, then
// migrates what the writer left, instead of writing back what it read before.
TEST_F(ConfigDocumentTest, MigrationWaitsForTheWriterAndRereads) {
  // The main thread holds the lock while the reader thread, which sees no lock of its own, tries
  // to migrate "first". The 300 ms sleep gives the reader time to block. The writer then replaces
  // the document while holding the lock, and the reader must return the writer's content rather
  // than its stale read.
  write_config(json::parse(R"({"plugins": {"allow": ["first"]}})"));
  // Held in an optional so the lock can be released at a chosen point through reset().
  std::optional<store::ConfigWriteLock> held;
  held.emplace();
  std::atomic<bool> released{false};
  Result<json> seen = json();
  // A plain bool written by the reader and read only after join, which orders the two accesses.
  bool released_when_done = false;
  std::thread reader([&] {
    EXPECT_FALSE(store::config_write_lock_held());
    seen = store::read_openclaw_config();
    released_when_done = released.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(store::write_openclaw_config(
      json::parse(R"({"plugins": {"allow": ["second"]}, "writer": true})")));
  // Set before the release, so a true value seen by the reader proves the read returned only after
  // the lock was freed.
  released = true;
  held.reset();
  reader.join();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_TRUE(released_when_done);
  const json want = json::parse(
      R"({"plugins": {"allow": ["second"], "bundledDiscovery": "compat"}, "writer": true})");
  EXPECT_EQ(*seen, want);
  EXPECT_EQ(file_json(config_path()), want);
}

}  // namespace
