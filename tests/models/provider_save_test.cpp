// Saving a provider: the entries built from the page's form, the key cases, the allow-list,
// refused API kinds and containers, and the refresh it asks for.

#include "models/provider_save.h"

#include "logs/operation_log.h"
#include "models/models_fixture.h"

namespace {

using namespace models_testing;

// Builds a form value with the given id, the name "<id> name" and any extra members, with extra
// overwriting on clashes. It asserts that check_model_config reports no error before
// decode_model_config turns the value into a ModelConfig.
models::ModelConfig model(std::string id, nlohmann::json extra = json::object()) {
  json value = {{"id", id}, {"name", id + " name"}};
  value.update(extra);
  EXPECT_EQ(models::check_model_config(value), "");
  return models::decode_model_config(value);
}

// check_model_config returns the error text, or an empty string when the value decodes. Counts
// must fit u32, so -1, 2^32 and 1.5 are all refused. A bad cost member names only its inner field
// ("input"). Null members count as absent, and unknown members are ignored.
TEST(ModelConfigDecoding, FieldErrors) {
  struct Case {
    const char* name;
    json value;
    std::string want;
  };
  const Case cases[] = {
      {"no id", {{"name", "n"}}, "missing field `id`"},
      {"name not text", {{"id", "a"}, {"name", 1}}, "invalid type for field `name`: expected a string"},
      {"input of numbers", {{"id", "a"}, {"name", "n"}, {"input", {1}}},
       "invalid type for field `input`: expected a sequence of strings"},
      {"negative window", {{"id", "a"}, {"name", "n"}, {"contextWindow", -1}},
       "invalid type for field `contextWindow`: expected u32"},
      {"window past u32", {{"id", "a"}, {"name", "n"}, {"maxTokens", 4294967296ULL}},
       "invalid type for field `maxTokens`: expected u32"},
      {"fraction", {{"id", "a"}, {"name", "n"}, {"maxTokens", 1.5}},
       "invalid type for field `maxTokens`: expected u32"},
      {"cost text", {{"id", "a"}, {"name", "n"}, {"cost", {{"input", "1"}}}},
       "invalid type for field `input`: expected f64"},
      {"nulls are none",
       {{"id", "a"}, {"name", "n"}, {"api", nullptr}, {"contextWindow", nullptr}, {"reasoning", nullptr},
        {"cost", nullptr}, {"unknown", {1}}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(models::check_model_config(c.value), c.want);
  }
}

// build_model_entry merges a decoded model with the provider's api type, its base url and, when
// given, the stored entry. A new model gets the provider's api, input ["text"] and a zero cost,
// and managerTags never reach the entry. An OpenAI-kind api ("OpenAI" in capitals counts) off
// OpenAI's host gains compat with supportsDeveloperRole false. That compat is not added on
// OpenAI's host, in any case or without a scheme, nor when the model's own api is
// anthropic-messages.
TEST(ProviderEntry, ModelEntries) {
  struct Case {
    const char* name;
    json model;
    std::string api_type;
    std::string base_url;
    json stored;  // null: a new model
    std::string want;
  };
  // With a stored entry, its alias, its cost and its other compat flags stay, while name, input
  // and contextWindow come from the form. The stored maxTokens and managerTags do not survive, and
  // supportsDeveloperRole ends false here. On OpenAI's host a stored false flag is dropped, and
  // the compat object, then empty, goes with it.
  const Case cases[] = {
      {"defaults of a new model", json::object(), "openai-completions", "",
       nullptr,
       R"({"api":"openai-completions","cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"m","input":["text"],"name":"m name"})"},
      {"given values, cost 0 as 0.0",
       {{"input", {"text", "image"}}, {"contextWindow", 128000}, {"maxTokens", 0}, {"reasoning", false},
        {"cost", {{"input", 0}, {"output", 2.5}}}, {"managerTags", {"vision"}}},
       "anthropic-messages", "https://api.example.com", nullptr,
       R"({"api":"anthropic-messages","contextWindow":128000,"cost":{"cacheRead":0.0,"cacheWrite":0.0,"input":0.0,"output":2.5},"id":"m","input":["text","image"],"maxTokens":0,"name":"m name","reasoning":false})"},
      {"openai in capitals off OpenAI's host gets compat", json::object(), "OpenAI", "proxy.example.com/v1",
       nullptr,
       R"({"api":"OpenAI","compat":{"supportsDeveloperRole":false},"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"m","input":["text"],"name":"m name"})"},
      {"OpenAI's host in any case", json::object(), "openai-completions", "https://API.OpenAI.com/v1", nullptr,
       R"({"api":"openai-completions","cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"m","input":["text"],"name":"m name"})"},
      {"own anthropic api under openai", {{"api", "anthropic-messages"}}, "openai-completions",
       "https://x.example", nullptr,
       R"({"api":"anthropic-messages","cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"m","input":["text"],"name":"m name"})"},
      {"stored cost, compat flags and members stay", {{"contextWindow", 5}}, "bedrock-converse-stream",
       "http://127.0.0.1:9/v1",
       {{"id", "m"}, {"name", "old"}, {"alias", "fast"}, {"contextWindow", 9}, {"maxTokens", 7},
        {"cost", {{"input", 0.27}, {"output", 1.1}}},
        {"compat", {{"supportsDeveloperRole", true}, {"supportsTools", false}}}, {"managerTags", {"x"}}},
       R"({"alias":"fast","api":"bedrock-converse-stream","compat":{"supportsDeveloperRole":false,"supportsTools":false},"contextWindow":5,"cost":{"input":0.27,"output":1.1},"id":"m","input":["text"],"name":"m name"})"},
      {"developer-role flag dropped on OpenAI's host", json::object(), "openai-completions",
       "api.openai.com", {{"id", "m"}, {"compat", {{"supportsDeveloperRole", false}}}},
       R"({"api":"openai-completions","cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"m","input":["text"],"name":"m name"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null stored value in the table is passed as nullptr, the call for a new model.
    const json* stored = c.stored.is_null() ? nullptr : &c.stored;
    // Compared as dumped text, so key order and number kinds count. A given cost writes 0.0 for
    // every zero member, including cacheRead and cacheWrite, while an absent cost writes integer
    // 0.
    EXPECT_EQ(models::build_model_entry(model("m", c.model), c.api_type, c.base_url, stored).dump(), c.want);
  }
}

// authHeader true is written for minimax once the name is trimmed and compared case-insensitively,
// but not for minimax-cn; a stored authHeader is copied as is. The second part covers the rest of
// a stored entry. headers stay, baseUrl and models come from the save, so "gone" is dropped, and
// apiKey is not carried over when the save has no key.
TEST(ProviderEntry, AuthHeaderAndStoredMembers) {
  struct Case {
    const char* name;
    std::string provider;
    json stored;
    json want_auth_header;  // null: absent
  };
  const Case cases[] = {
      {"minimax in any case, trimmed", " MiniMax ", nullptr, true},
      {"minimax-cn is not minimax", "minimax-cn", nullptr, nullptr},
      {"stored authHeader kept", "custom", {{"authHeader", false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::ProviderSave save{c.provider, "https://h.example", std::nullopt, "openai-completions", {model("a")}};
    const json* stored = c.stored.is_null() ? nullptr : &c.stored;
    const json entry = models::build_provider_entry(save, stored);
    // Presence is checked apart from the value because a null want_auth_header means the member
    // must be absent.
    EXPECT_EQ(entry.contains("authHeader"), !c.want_auth_header.is_null());
    if (!c.want_auth_header.is_null()) {
      EXPECT_EQ(entry["authHeader"], c.want_auth_header);
    }
  }
  const json stored = {{"baseUrl", "old"}, {"api", "ollama"}, {"apiKey", "x"}, {"headers", {{"X", "1"}}},
                       {"models", {{{"id", "gone"}}}}};
  models::ProviderSave save{"p", "new", std::nullopt, "openai-responses", {model("a")}};
  const json entry = models::build_provider_entry(save, &stored);
  EXPECT_EQ(entry["headers"], json({{"X", "1"}}));
  EXPECT_EQ(entry["baseUrl"], "new");
  EXPECT_FALSE(entry.contains("apiKey"));
  EXPECT_EQ(entry["models"].size(), 1u);
}

// update_allow_list rewrites only keys under the exact prefix "p/". A kept model keeps its value
// (the alias), a new one gets an empty object, and a dropped one (p/c) goes. q/x and "P/z" are
// untouched because the prefix match is case-sensitive.
TEST(ProviderEntry, AllowListPruned) {
  json allow = {{"p/a", {{"alias", "A"}}}, {"p/c", json::object()}, {"q/x", {{"k", 1}}}, {"P/z", json::object()}};
  models::update_allow_list(allow, "p", {model("a"), model("b")});
  EXPECT_EQ(allow, json({{"p/a", {{"alias", "A"}}}, {"p/b", json::object()}, {"q/x", {{"k", 1}}},
                         {"P/z", json::object()}}));
}

class SaveProviderTest : public ModelsTest {
 protected:
  // A save for provider custom at a loopback url with the single model m1; only the key varies
  // between tests.
  models::ProviderSave custom(std::optional<std::string> key) const {
    return {"custom", "http://127.0.0.1:9/v1", std::move(key), "openai-completions", {model("m1")}};
  }
  // Key of profile id in the agent's store, or an empty string when that profile is absent.
  std::string agent_key(const std::string& agent, const std::string& id = "custom:default") const {
    const json store = read_json(store_path(agent));
    return store["profiles"].contains(id) ? store["profiles"][id]["key"].get<std::string>() : "";
  }

  models::RefreshGateway m_refresh = refresh_spy();
};

// A new key is trimmed and goes to every agent's store, and a blank new key counts as none. With
// no new key, a key found only in openclaw.json is trimmed and moved to the agents, but a blank
// one there stays as written. Whenever the agents end up holding a key, the config's apiKey is an
// empty string, even where it had none (second case); with no key anywhere, no apiKey is added.
TEST_F(SaveProviderTest, KeyCases) {
  struct Case {
    const char* name;
    json config_key;         // the stored entry's apiKey; null: none
    std::string agent_key;   // in main's store; empty: none
    std::optional<std::string> new_key;
    json want_config_key;    // null: absent
    std::string want_agent_key;
  };
  const Case cases[] = {
      {"a new key goes to every agent", "old-config", "old-agent", std::string(" sk-new "), "", "sk-new"},
      {"blank new key keeps the agents' key", nullptr, "agent-key", std::string("  "), "", "agent-key"},
      {"a key only in openclaw.json moves to the agents", " cfg-key ", "", std::nullopt, "", "cfg-key"},
      {"nothing anywhere keeps the old text", "  ", "", std::nullopt, "  ", ""},
      {"no key at all", nullptr, "", std::nullopt, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the stores of the previous case, so each case starts with only what it writes.
    fs::remove_all(state_dir());
    // Two agents, main and w, so that the spread of a new key to a second store can be seen.
    json document = {{"agents", {{"list", {{{"id", "main"}}, {{"id", "w"}}}}}}};
    document["models"]["providers"]["custom"] = {{"baseUrl", "x"}, {"api", "openai-completions"}, {"models", json::array()}};
    if (!c.config_key.is_null()) {
      document["models"]["providers"]["custom"]["apiKey"] = c.config_key;
    }
    write_config(document);
    if (!c.agent_key.empty()) {
      write_json(store_path("main"), store_with("custom:default", "custom", c.agent_key));
    }
    auto saved = models::save_provider(custom(c.new_key), m_refresh);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, "Provider custom 已保存");
    const json entry = config()["models"]["providers"]["custom"];
    EXPECT_EQ(entry.contains("apiKey"), !c.want_config_key.is_null());
    if (!c.want_config_key.is_null()) {
      EXPECT_EQ(entry["apiKey"], c.want_config_key);
    }
    if (!c.want_agent_key.empty()) {
      EXPECT_EQ(agent_key("main"), c.want_agent_key);
    }
    // w is checked only where a new key replaced main's old one, which is the first case.
    if (c.new_key && !c.want_agent_key.empty() && c.agent_key != c.want_agent_key) {
      EXPECT_EQ(agent_key("w"), c.want_agent_key);
    }
  }
}

// One save with a key. The allow-list loses custom/old, gains custom/m1 and keeps q/x, and
// meta.lastTouchedAt gets a UTC time with a +00:00 offset. The loopback url with
// openai-completions adds the developer-role compat. One refresh is asked for, and main's store is
// written with mode 0600.
TEST_F(SaveProviderTest, WritesEntryAllowListAndTouchTimeThenRefreshes) {
  write_config({{"agents", {{"defaults", {{"models", {{"custom/old", json::object()}, {"q/x", json::object()}}}}}}}});
  auto saved = models::save_provider(custom("k"), m_refresh);
  ASSERT_TRUE(saved) << saved.error();
  const json document = config();
  EXPECT_EQ(document["agents"]["defaults"]["models"],
            json({{"custom/m1", json::object()}, {"q/x", json::object()}}));
  const std::string touched = document["meta"]["lastTouchedAt"];
  EXPECT_TRUE(touched.ends_with("+00:00")) << touched;
  EXPECT_EQ(document["models"]["providers"]["custom"]["models"][0]["compat"],
            json({{"supportsDeveloperRole", false}}));
  EXPECT_EQ(m_labels, std::vector<std::string>{"AI Provider 配置"});
  EXPECT_EQ(file_mode(store_path("main")), 0600u);
}

// Each refusal comes before any write. Wrong-kind containers name their dotted path. The api type
// is checked case-sensitively, so "OpenAI", which build_model_entry accepts, is refused, as is an
// empty model api; the message carries the type in both cases.
TEST_F(SaveProviderTest, RefusalsTouchNoFile) {
  struct Case {
    const char* name;
    json document;
    models::ProviderSave save;
    std::string want;
  };
  // Each helper copies custom("k") and changes one field, leaving the rest a save that would
  // otherwise pass.
  auto with_type = [&](std::string type) {
    auto save = custom("k");
    save.api_type = std::move(type);
    return save;
  };
  auto with_model_api = [&](std::string api) {
    auto save = custom("k");
    save.models[0].api = std::move(api);
    return save;
  };
  const Case cases[] = {
      {"providers a list", {{"models", {{"providers", json::array()}}}}, custom("k"), "models.providers 配置格式无效"},
      {"models a text", {{"models", "x"}}, custom("k"), "models 配置格式无效"},
      {"agents a number", {{"agents", 1}}, custom("k"), "agents 配置格式无效"},
      {"defaults a list", {{"agents", {{"defaults", json::array()}}}}, custom("k"), "agents.defaults 配置格式无效"},
      {"meta a text", {{"meta", "x"}}, custom("k"), "meta 配置格式无效"},
      {"openai in capitals", json::object(), with_type("OpenAI"), "不支持的 API 类型: OpenAI"},
      {"empty model api", json::object(), with_model_api(""), "不支持的 API 类型: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_dir());
    write_config(c.document);
    // A legacy OAuth store: the migration would write the agents' stores if it ran.
    write_json(oauth_path(), {{"openai-codex", {{"access", "a"}}}});
    const std::string before = read_file(config_path());
    auto saved = models::save_provider(c.save, m_refresh);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.want);
    EXPECT_EQ(read_file(config_path()), before);
    // No agents directory means the OAuth migration did not run before the refusal.
    EXPECT_FALSE(fs::exists(state_dir() / "agents"));
  }
  // Not one case asked for a refresh.
  EXPECT_TRUE(m_labels.empty());
}

// The config path sits under a regular file, so the write fails. The error carries the
// write-failure prefix, and no refresh follows.
TEST_F(SaveProviderTest, AFailedWriteAsksForNoRefresh) {
  write_file(m_root / "a-file", "x");
  ::setenv("OPENCLAW_CONFIG_PATH", (m_root / "a-file" / "openclaw.json").c_str(), 1);
  auto saved = models::save_provider(custom("k"), m_refresh);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("写入配置文件失败: ")) << saved.error();
  EXPECT_TRUE(m_labels.empty());
}

// Drives save_provider through the command layer with the page's camelCase arguments. The key
// lands in main's store but appears in neither the captured log, openclaw.json nor the manager
// log, while the log still names the provider and its model count. A model without a name is
// refused with the decoder's error text.
TEST_F(SaveProviderTest, CommandDecodesModelsAndKeepsKeysOutOfLogs) {
  const std::string key = "sk-command-secret-42";
  LogCapture logs;
  auto answer = store_testing::call_command(
      "save_provider", {{"providerName", "custom"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"apiKey", key},
                        {"apiType", "openai-completions"},
                        {"models", {{{"id", "m1"}, {"name", "M1"}, {"contextWindow", 1000}}}}});
  EXPECT_TRUE(answer.ok) << answer.json_text;
  // json_text is the JSON encoding of the answer, so the string comes back in quotes.
  EXPECT_EQ(answer.json_text, "\"Provider custom 已保存\"");
  EXPECT_EQ(agent_key("main"), key);
  EXPECT_NE(logs.text().find("[保存 Provider] 保存 Provider: custom (1 个模型)"), std::string::npos);
  EXPECT_EQ(logs.text().find(key), std::string::npos);
  // The config holds no key because the key goes to the agents' stores and apiKey is left empty.
  EXPECT_EQ(read_file(config_path()).find(key), std::string::npos);
  EXPECT_EQ(read_file(logs::manager_log_path()).find(key), std::string::npos);

  auto refused = store_testing::call_command(
      "save_provider", {{"providerName", "custom"}, {"baseUrl", ""}, {"apiType", "openai-completions"},
                        {"models", {{{"id", "m1"}}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json_text.find("missing field `name`"), std::string::npos) << refused.json_text;
}

}  // namespace
