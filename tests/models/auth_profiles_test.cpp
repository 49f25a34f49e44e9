// Provider keys in the agents' auth stores: ids, the lookup order, the write into every agent,
// the legacy files, the OAuth copy, the sync command and OpenClaw's sidecar lock.

#include "models/auth_profiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/local_time.h"
#include "models/models_fixture.h"
#include "store/agent_paths.h"

namespace {

using namespace models_testing;

// The cases show list_agent_ids keeping only object entries of agents.list that carry an id,
// dropping repeats, adding "main" when it is absent and sorting the result. A missing list or one
// that is not an array still yields just "main". The sort is by byte value, so "Z" (0x5A) comes
// before "main" (0x6D); "b, a, main, a" becomes a, b, main.
TEST(AgentIds, SortedWithMainAndNoRepeats) {
  struct Case {
    const char* name;
    json config;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty document", json::object(), {"main"}},
      {"list not an array", {{"agents", {{"list", {{"id", "a"}}}}}}, {"main"}},
      {"b a main a", {{"agents", {{"list", {{{"id", "b"}}, {{"id", "a"}}, {{"id", "main"}}, {{"id", "a"}}}}}}},
       {"a", "b", "main"}},
      {"entry without id and non-object", {{"agents", {{"list", {json::object(), 5, {{"id", "Z"}}}}}}},
       {"Z", "main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::list_agent_ids(c.config), c.want);
  }
}

// Each name goes through canonical_provider_id, and its canonical id and optional base URL then go
// to profile_ids_for_key. Trimming and lowercasing turn " OpenAI " into "openai". The aliases
// zhipu, GLM, Z-AI and bigmodel.cn all map to "zai".
TEST(AuthProfileIds, CanonicalAndProfileIds) {
  struct Case {
    const char* name;
    std::optional<std::string> base_url;
    std::string canonical;
    std::vector<std::string> ids;
  };
  // A minimax key always lists the three older ids first and then the id picked for the base URL;
  // the lambda appends that last id, so each case names only the part that varies.
  const std::vector<std::string> minimax_old = {"minimax:default", "minimax:global", "minimax:cn"};
  auto minimax = [&](std::string last) {
    auto ids = minimax_old;
    ids.push_back(std::move(last));
    return ids;
  };
  const Case cases[] = {
      {" OpenAI ", std::nullopt, "openai", {"openai:default"}},
      {"zhipu", std::nullopt, "zai", {"zai:default"}},
      {"GLM", std::nullopt, "zai", {"zai:default"}},
      {"Z-AI", std::nullopt, "zai", {"zai:default"}},
      {"bigmodel.cn", std::nullopt, "zai", {"zai:default"}},
      {"minimax", std::nullopt, "minimax", minimax("minimax:default")},
      {"minimax", std::string("  "), "minimax", minimax("minimax:default")},
      {"MiniMax-CN", std::string("api.minimaxi.com/v1"), "minimax", minimax("minimax:cn")},
      {"minimax", std::string("https://API.MiniMax.io/anthropic"), "minimax", minimax("minimax:global")},
      {"minimax", std::string("http://example.com"), "minimax", minimax("minimax:default")},
      {"minimax", std::string("https://"), "minimax", minimax("minimax:default")},
      {"", std::nullopt, "", {":default"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.base_url.value_or("(none)"));
    const std::string canonical = models::canonical_provider_id(c.name);
    EXPECT_EQ(canonical, c.canonical);
    // profile_ids_for_key takes an optional string_view, so the owned optional string is viewed
    // here; c outlives the call, which keeps the view valid.
    std::optional<std::string_view> base;
    if (c.base_url) {
      base = *c.base_url;
    }
    EXPECT_EQ(models::profile_ids_for_key(canonical, base), c.ids);
  }
  // When the profile has no usable provider field (missing or blank), profile_provider uses the
  // id's prefix before the colon, and it canonicalises the result either way: "glm:work" and "
  // Zhipu " both count as "zai".
  EXPECT_EQ(models::profile_provider("glm:work", json::object()), "zai");
  EXPECT_EQ(models::profile_provider("x:1", {{"provider", "  "}}), "x");
  EXPECT_EQ(models::profile_provider("x:1", {{"provider", " Zhipu "}}), "zai");
}

// A missing or non-object document becomes version 1 with empty profiles. An object keeps its own
// version even when that is not a number, has a non-object profiles replaced by an empty object,
// and keeps unknown members such as "o".
TEST(AuthProfileStore, Normalised) {
  EXPECT_EQ(models::normalize_auth_profile_store(std::nullopt),
            json({{"version", 1}, {"profiles", json::object()}}));
  EXPECT_EQ(models::normalize_auth_profile_store(json::array({1})),
            json({{"version", 1}, {"profiles", json::object()}}));
  EXPECT_EQ(models::normalize_auth_profile_store(json({{"version", "x"}, {"profiles", 3}, {"o", 1}})),
            json({{"version", "x"}, {"profiles", json::object()}, {"o", 1}}));
}

class AuthProfilesTest : public ModelsTest {
 protected:
  // The agents are listed out of order; list_agent_ids sorts them to a, b, main, and that order is
  // the lookup and write order the tests below depend on.
  json two_agents() const {
    return {{"agents", {{"list", {{{"id", "a"}}, {{"id", "main"}}, {{"id", "b"}}}}}}};
  }
};

// find_provider_api_key returns an expected holding an optional match. The cases fix the search
// order: agent a's store first, then the config's models.providers.<name>.apiKey, then the later
// agents. Keys are trimmed, and oauth profiles never count as keys.
TEST_F(AuthProfilesTest, LookupOrder) {
  struct Case {
    const char* name;
    std::string provider;
    // A json null means no file is written for that agent, so a case cannot ask for a literal null
    // store.
    json a_store;  // null: no file
    json b_store;
    std::string config_key;
    std::optional<std::string> want;
    bool from_config = false;
  };
  // In "config after the first agent", a has no file, so the config key wins over b's key and is
  // flagged from_config. In "nobody", a's store is an array and the config key is only spaces, so
  // nothing is found.
  const Case cases[] = {
      {"trimmed key, any case", "OpenAI", store_with("openai:default", "openai", "  sk-a  "), nullptr, "",
       "sk-a"},
      {"glm id counts for zai", "zhipu",
       {{"profiles", {{"glm:x", {{"type", "api_key"}, {"key", "k-glm"}}}}}}, nullptr, "", "k-glm"},
      {"apiKey when key is not text", "openai",
       {{"profiles", {{"openai:default", {{"type", "api_key"}, {"key", 1}, {"apiKey", "k2"}}}}}},
       nullptr, "", "k2"},
      {"oauth profiles are not keys", "openai",
       {{"profiles", {{"openai:default", {{"type", "oauth"}, {"key", "no"}}}}}}, nullptr, "", std::nullopt},
      {"config after the first agent, before the others", "openai", nullptr,
       store_with("openai:default", "openai", "from-b"), " from-config ", "from-config", true},
      {"a later agent", "openai", nullptr, store_with("openai:default", "openai", "from-b"), "",
       "from-b"},
      {"nobody", "openai", "[1, 2]"_json, nullptr, "   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty state directory, so files left by an earlier case cannot
    // supply a key.
    fs::remove_all(state_dir());
    json config = two_agents();
    if (!c.config_key.empty()) {
      // Any non-empty text is written, including the spaces-only key of "nobody", which the lookup
      // must then skip as blank.
      config["models"]["providers"][c.provider]["apiKey"] = c.config_key;
    }
    if (!c.a_store.is_null()) {
      write_json(store_path("a"), c.a_store);
    }
    if (!c.b_store.is_null()) {
      write_json(store_path("b"), c.b_store);
    }
    auto found = models::find_provider_api_key(config, c.provider);
    // An unusable store does not become an error: found holds a value in every case, and only the
    // inner optional varies.
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*found)->key, *c.want);
      // from_config tells a key read from the config document apart from one read from an agent's
      // store.
      EXPECT_EQ((*found)->from_config, c.from_config);
    }
  }
}

// The trimmed key is written under the id picked for the base URL into every agent's store, and
// the returned count of stores written is 3 here: a, b and main.
TEST_F(AuthProfilesTest, KeyWrittenIntoEveryAgent) {
  const json config = two_agents();
  // Agent a's store is an array, so it is replaced by a fresh version 1 store; agent b has no
  // store at all and gets one.
  write_json(store_path("a"), "[1]"_json);
  write_json(store_path("main"),
             {{"version", 2},
              {"profiles",
               {{"minimax:default", {{"type", "api_key"}, {"provider", "minimax"}, {"key", "old"}}},
                {"minimax:global", {{"type", "api_key"}, {"provider", "minimax"}, {"key", "old"}}},
                {"openai:default", {{"type", "api_key"}, {"provider", "openai"}, {"key", "keep"}}}}}});
  ::chmod(store_path("main").c_str(), 0644);
  // The legacy auth.json files: a's entry spelled "MiniMax-CN" still matches "minimax-cn", main's
  // also holds an openai entry, and b's matching entry is oauth.
  write_json(legacy_auth("a"), {{"MiniMax-CN", {{"type", "api_key"}, {"key", "old"}}}});
  write_json(legacy_auth("main"), {{"minimax-cn", {{"key", "old"}}}, {"openai", {{"key", "x"}}}});
  write_json(legacy_auth("b"), {{"minimax-cn", {{"type", "oauth"}}}});

  // With base api.minimaxi.com the id is minimax:cn. In main, the write also removes the older
  // minimax:default and minimax:global profiles, while version 2 and openai:default stay.
  auto count = models::write_provider_key_to_agents(config, "minimax-cn", "  sk-new ",
                                                    std::string_view("api.minimaxi.com"));
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 3u);
  const json profile = {{"type", "api_key"}, {"provider", "minimax"}, {"key", "sk-new"}};
  EXPECT_EQ(read_json(store_path("a")),
            json({{"version", 1}, {"profiles", {{"minimax:cn", profile}}}}));
  EXPECT_EQ(read_json(store_path("main")),
            json({{"version", 2},
                  {"profiles",
                   {{"minimax:cn", profile},
                    {"openai:default", {{"type", "api_key"}, {"provider", "openai"}, {"key", "keep"}}}}}}));
  for (const char* agent : {"a", "b", "main"}) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(file_mode(store_path(agent)), 0600u);
    // The write removes its own lock beside each store when it finishes.
    EXPECT_FALSE(fs::exists(store_path(agent).string() + ".lock"));
  }
  // The legacy file: deleted when emptied, rewritten without the entry, left when not a key.
  EXPECT_FALSE(fs::exists(legacy_auth("a")));
  EXPECT_EQ(read_json(legacy_auth("main")), json({{"openai", {{"key", "x"}}}}));
  EXPECT_EQ(read_json(legacy_auth("b")), json({{"minimax-cn", {{"type", "oauth"}}}}));

  // A key that trims to nothing writes no store and reports zero agents, and this is not treated
  // as a failure.
  auto blank = models::write_provider_key_to_agents(config, "openai", "   ", std::nullopt);
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, 0u);
}

// Object entries of credentials/oauth.json are copied into each agent's store as
// "<provider>:default" oauth profiles holding only access, refresh, expires and email, so "other"
// is dropped. Non-object entries such as "not-object" are skipped.
TEST_F(AuthProfilesTest, OauthCopiedOnce) {
  const json config = two_agents();
  const json legacy = {{"openai-codex", {{"access", "acc"}, {"refresh", "ref"}, {"expires", 5},
                                         {"email", "e@x"}, {"other", 1}}},
                       {"anthropic", {{"access", "mine"}}},
                       {"not-object", 3}};
  write_json(oauth_path(), legacy);
  // main already has anthropic:default as an api_key profile, so the oauth anthropic entry must
  // not replace it there.
  write_json(store_path("main"), store_with("anthropic:default", "anthropic", "k"));
  ASSERT_TRUE(models::migrate_oauth_credentials(config));
  const json a = read_json(store_path("a"));
  EXPECT_EQ(a["profiles"]["openai-codex:default"],
            json({{"type", "oauth"}, {"provider", "openai-codex"}, {"access", "acc"}, {"refresh", "ref"},
                  {"expires", 5}, {"email", "e@x"}}));
  // a had no anthropic:default, so that profile is created from the legacy entry.
  EXPECT_EQ(a["profiles"]["anthropic:default"]["access"], "mine");
  EXPECT_FALSE(a["profiles"].contains("not-object:default"));
  // An existing id is left as it was; the legacy store is never changed.
  EXPECT_EQ(read_json(store_path("main"))["profiles"]["anthropic:default"]["type"], "api_key");
  EXPECT_EQ(read_json(oauth_path()), legacy);
  // Nothing left to add writes nothing.
  const auto before = fs::last_write_time(store_path("a"));
  ASSERT_TRUE(models::migrate_oauth_credentials(config));
  EXPECT_EQ(fs::last_write_time(store_path("a")), before);
}

// The command trims providerName and apiKey. A blank value in either gives the same fixed answer
// text, reports ok, and creates no agents directory.
TEST_F(AuthProfilesTest, SyncCommandTexts) {
  write_config({{"agents", {{"list", {{{"id", "w"}}}}}}});
  struct Case {
    const char* name;
    json args;
    std::string want;
  };
  const Case cases[] = {
      {"blank key", {{"providerName", "openai"}, {"apiKey", "  "}}, "\"未执行 API Key 同步\""},
      {"blank name", {{"providerName", " "}, {"apiKey", "k"}}, "\"未执行 API Key 同步\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = store_testing::call_command("sync_provider_api_key_to_all_agents", c.args);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json_text, c.want);
    EXPECT_FALSE(fs::exists(state_dir() / "agents"));
  }
  // " zhipu " becomes "zai" and a null baseUrl counts as absent. The answer names two agents: w
  // from the config and the implicit main.
  auto answer = store_testing::call_command(
      "sync_provider_api_key_to_all_agents",
      {{"providerName", " zhipu "}, {"apiKey", " k1 "}, {"baseUrl", nullptr}});
  EXPECT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(answer.json_text, "\"API Key 已保存，并同步到 2 个代理\"");
  EXPECT_EQ(read_json(store_path("w"))["profiles"]["zai:default"]["key"], "k1");
  EXPECT_EQ(read_json(store_path("main"))["profiles"]["zai:default"]["provider"], "zai");
}

TEST_F(AuthProfilesTest, DamagedKeyFilesNeverQuoteTheKey) {
  const std::string key = "sk-damaged-0123456789";
  // An empty config still yields the main agent, so main's store and legacy file are read.
  const json config = json::object();
  struct Case {
    const char* name;
    fs::path file;
  };
  const Case cases[] = {
      {"auth-profiles.json", store_path("main")},
      {"auth.json", legacy_auth("main")},
      {"oauth.json", oauth_path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_dir());
    write_file(c.file, "{\"profiles\": {\"x\": {\"key\": \"" + key + "\n");
    LogCapture logs;
    auto written = models::write_provider_key_to_agents(config, "openai", "sk-new", std::nullopt);
    // Both calls run because the damaged file differs per case; the test only needs one of them to
    // fail.
    auto migrated = models::migrate_oauth_credentials(config);
    ASSERT_FALSE(written && migrated);
    // When both fail, the write's error is the one checked.
    const std::string failure = !written ? written.error() : migrated.error();
    EXPECT_NE(failure.find("parse error at line 2, column 0"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("sk-damaged"), std::string::npos) << failure;
    EXPECT_EQ(logs.text().find("sk-damaged"), std::string::npos);
  }
}

/// A process that has ended and been reaped: its pid names nobody.
pid_t dead_pid() {
  // The child exits at once, and waitpid reaps it, so its pid no longer belongs to a running
  // process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

// A ".lock" file beside the store records a pid and createdAt. A lock whose pid is not running, or
// that is older than 30 seconds, is removed and the write goes ahead; a fresh lock held by a live
// pid makes the write wait.
TEST_F(AuthProfilesTest, OpenClawsLockIsRespected) {
  const json config = json::object();
  const fs::path lock = store_path("main").string() + ".lock";
  struct Stale {
    const char* name;
    json payload;
  };
  const Stale stale[] = {
      {"holder gone", {{"pid", dead_pid()}, {"createdAt", local_time::rfc3339_utc()}}},
      {"older than 30 s",
       {{"pid", ::getpid()},
        {"createdAt", local_time::rfc3339_utc(std::chrono::system_clock::now() - std::chrono::seconds(31))}}},
  };
  for (const Stale& c : stale) {
    SCOPED_TRACE(c.name);
    write_json(lock, c.payload);
    ASSERT_TRUE(models::write_provider_key_to_agents(config, "openai", "k", std::nullopt));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(read_json(store_path("main"))["profiles"]["openai:default"]["key"], "k");
  }

  // A live holder: the write waits until the holder lets go.
  write_json(lock, {{"pid", ::getpid()}, {"createdAt", local_time::rfc3339_utc()}});
  // It starts true, so the check fails unless the holder's read actually ran and saw no "k2".
  bool written_while_held = true;
  std::thread holder([&] {
    // The holder keeps the lock for 600 ms and then checks that the store still lacks k2 before it
    // lets go. This shows the write waited instead of ignoring the live lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    written_while_held = read_json(store_path("main"))["profiles"]["openai:default"]["key"] == "k2";
    // Removing the lock is the release; the waiting write then goes ahead.
    fs::remove(lock);
  });
  auto written = models::write_provider_key_to_agents(config, "openai", "k2", std::nullopt);
  holder.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(written_while_held);
  EXPECT_EQ(read_json(store_path("main"))["profiles"]["openai:default"]["key"], "k2");
}

}  // namespace
