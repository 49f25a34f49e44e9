// Saving, defaulting and deleting agents: routes and their take-over, the entry built over the
// stored one, the auth-profile copy for a new agent, refusals that write nothing, and the
// gateway refresh asked for only after the lock is released.

#include "agents/agent_save.h"

#include <gtest/gtest.h>

#include "agents/agents_fixture.h"
#include "store/store_fixture.h"

namespace {

using agents_testing::AgentsTest;
using agents_testing::json;
using agents_testing::read_file;
using agents_testing::write_file;
namespace fs = std::filesystem;

// A minimal record that save_agent accepts. The relative workspace "ws-<id>" resolves under the
// state folder, and the name is what the success message quotes.
agents::AgentConfig record(std::string id, std::vector<agents::AgentBinding> bindings = {}) {
  agents::AgentConfig agent;
  agent.id = std::move(id);
  agent.name = agent.id + " 助手";
  agent.emoji = "🤖";
  agent.workspace = "ws-" + agent.id;
  agent.sandbox_mode = "off";
  agent.bindings = std::move(bindings);
  return agent;
}

class AgentSaveTest : public AgentsTest {
 protected:
  // Every save goes through the spy, so tests can count refreshes and see whether the lock was
  // still held.
  Result<std::string> save(const agents::AgentConfig& agent) {
    return agents::save_agent(agent, refresh_spy());
  }
  // Returns the first list entry with the given id, or null when there is none, which is what the
  // NE nullptr checks rely on.
  json entry(const std::string& id) const {
    const json document = config();
    for (const auto& e : document["agents"]["list"]) {
      if (e.value("id", "") == id) {
        return e;
      }
    }
    return nullptr;
  }
};

// Channel and account are trimmed and lowercased, and a missing or blank account becomes
// "__default__". Only ASCII letters change case, so "飞书" and "Ä" are kept. A blank channel gives
// no key at all.
TEST(AgentBindingKey, NormalisesChannelAndAccount) {
  struct Case {
    const char* channel;
    std::optional<std::string_view> account;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Feishu", std::nullopt, "feishu::__default__"},
      {" feishu ", "  ", "feishu::__default__"},
      {"feishu", "*", "feishu::*"},
      {"FeiShu", " Acc1 ", "feishu::acc1"},
      {"飞书", "ÄB", "飞书::Äb"},
      {"   ", "acc", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(agents::agent_binding_key(c.channel, c.account), c.want);
  }
}

TEST_F(AgentSaveTest, RoutesAreTakenOverAndReplaced) {
  // The stored routes include one with a blank channel and a non-object entry, to show that
  // neither gets in the way of the take-over.
  write_config({{"agents", {{"list", {{{"id", "main"}, {"default", true}}}}}},
                {"bindings",
                 {{{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "acc1"}}}},
                  {{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "acc2"}}}},
                  {{"agentId", "main"}, {"match", {{"channel", " "}}}},
                  "junk"}}});
  // Claiming feishu/acc1 for coder removes main's route for that key.
  auto coder = record("coder", {{"feishu", "acc1"}});
  coder.name = "编码助手";
  auto reply = save(coder);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "Agent 编码助手 已保存");
  // Routes that were not taken keep their order, and the new agent's routes are appended at the
  // end.
  EXPECT_EQ(config()["bindings"],
            json({{{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "acc2"}}}},
                  {{"agentId", "main"}, {"match", {{"channel", " "}}}},
                  "junk",
                  {{"agentId", "coder"}, {"match", {{"channel", "feishu"}, {"accountId", "acc1"}}}}}));

  // Saved again without routes: its own routes go, routes of another type stay.
  json document = config();
  // One route is typed "acp" and one has a numeric type. Only the string "acp" type protects a
  // route from being replaced.
  document["bindings"].push_back({{"agentId", "coder"}, {"type", "acp"}, {"match", {{"channel", "feishu"}}}});
  document["bindings"].push_back({{"agentId", "coder"}, {"type", 5}, {"match", {{"channel", "slack"}}}});
  write_config(document);
  ASSERT_TRUE(save(record("coder")));
  // Saving coder with no bindings removes its plain route and the numeric-typed one, but keeps the
  // "acp" route.
  EXPECT_EQ(config()["bindings"],
            json({{{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "acc2"}}}},
                  {{"agentId", "main"}, {"match", {{"channel", " "}}}},
                  "junk",
                  {{"agentId", "coder"}, {"type", "acp"}, {"match", {{"channel", "feishu"}}}}}));
}

TEST_F(AgentSaveTest, RouteTable) {
  struct Case {
    const char* name;
    json stored;
    std::vector<agents::AgentBinding> bindings;
    json want;
  };
  // Only the first binding for each normalised key is written, with its channel spelled as given.
  // An empty account is the same key as a missing one and is not written as a blank accountId. A
  // blank channel is skipped without removing anything. Main's " " account on "FEISHU" is the
  // default key, so coder takes it, while "*" is a separate key and stays. Accounts are written
  // untrimmed.
  const Case cases[] = {
      {"same key twice: the first wins, no blank account written", json::array(),
       {{"Feishu", std::nullopt}, {"feishu", ""}, {"feishu", "*"}},
       {{{"agentId", "coder"}, {"match", {{"channel", "Feishu"}}}},
        {{"agentId", "coder"}, {"match", {{"channel", "feishu"}, {"accountId", "*"}}}}}},
      {"a blank channel neither written nor taking routes",
       {{{"agentId", "main"}, {"match", {{"channel", "feishu"}}}}},
       {{"  ", std::nullopt}},
       {{{"agentId", "main"}, {"match", {{"channel", "feishu"}}}}}},
      {"the default account claimed in another spelling",
       {{{"agentId", "main"}, {"match", {{"channel", "FEISHU"}, {"accountId", " "}}}},
        {{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "*"}}}}},
       {{"feishu", std::nullopt}},
       {{{"agentId", "main"}, {"match", {{"channel", "feishu"}, {"accountId", "*"}}}},
        {{"agentId", "coder"}, {"match", {{"channel", "feishu"}}}}}},
      {"a route of another type is never taken",
       {{{"agentId", "main"}, {"type", "acp"}, {"match", {{"channel", "feishu"}}}}},
       {{"feishu", std::nullopt}},
       {{{"agentId", "main"}, {"type", "acp"}, {"match", {{"channel", "feishu"}}}},
        {{"agentId", "coder"}, {"match", {{"channel", "feishu"}}}}}},
      {"accounts kept as given", json::array(), {{"feishu", " Acc1 "}},
       {{{"agentId", "coder"}, {"match", {{"channel", "feishu"}, {"accountId", " Acc1 "}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only bindings are stored, so each case starts without an agents section and coder is a new
    // entry.
    write_config({{"bindings", c.stored}});
    ASSERT_TRUE(save(record("coder", c.bindings)));
    EXPECT_EQ(config()["bindings"], c.want);
  }
}

TEST_F(AgentSaveTest, EntryIsBuiltOverTheStoredOne) {
  const json stored = {
      {"id", "coder"},
      {"default", true},
      {"workspace", "/old"},
      {"heartbeat", {{"every", "30m"}}},
      {"skills", {"github"}},
      {"thinkingDefault", "high"},
      {"identity", {{"name", "old"}, {"emoji", "x"}, {"theme", "old theme"}, {"avatar", "a.png"}}},
      {"model", {{"primary", "openai/gpt-4"}, {"fallbacks", {"x/y"}}}},
      {"sandbox", {{"mode", "all"}, {"scope", "agent"}}},
      {"tools", {{"profile", "coding"}, {"allow", {"read"}}, {"elevated", {{"enabled", false}}}}},
      {"groupChat", {{"mentionPatterns", {"@old"}}, {"historyLimit", 5}}},
      {"subagents", {{"allowAgents", {"*"}}}},
      {"agentDir", "/old-agent"},
  };
  struct Case {
    const char* name;
    std::function<void(agents::AgentConfig&)> edit;
    json want;  // the whole saved entry
  };
  // When a field is cleared on the page, its member is removed, but any unknown members beside it
  // survive. Here the default flag goes, as do theme, sandbox mode, tools profile and allow,
  // mention patterns, subagents and agentDir. The avatar, scope, elevated and historyLimit stay. A
  // model string replaces the stored model object, and the default workspace spelling is stored as
  // the state path.
  const Case cases[] = {
      {"page fields cleared: other members stay",
       [](agents::AgentConfig& a) {
         a.workspace = "~/.openclaw/workspace";
         a.theme = "  ";
         a.model = "openai/gpt-5";
       },
       {{"id", "coder"},
        {"workspace", "{state}/workspace"},
        {"heartbeat", {{"every", "30m"}}},
        {"skills", {"github"}},
        {"thinkingDefault", "high"},
        {"identity", {{"name", "coder 助手"}, {"emoji", "🤖"}, {"avatar", "a.png"}}},
        {"model", "openai/gpt-5"},
        {"sandbox", {{"scope", "agent"}}},
        {"tools", {{"elevated", {{"enabled", false}}}}},
        {"groupChat", {{"historyLimit", 5}}}}},
      {"page fields set",
       [](agents::AgentConfig& a) {
         // Setting the page fields writes them in place: "~" paths are expanded to the home
         // folder, and the theme is stored untrimmed. The stored model is dropped because this
         // record has none.
         a.is_default = true;
         a.workspace = "~/work";
         a.theme = " 写代码 ";
         a.agent_dir = "~/agent-dir";
         a.sandbox_mode = "non-main";
         a.tools_profile = "minimal";
         a.tools_deny = {"exec"};
         a.mention_patterns = {"@coder"};
         a.subagent_allow = {"main"};
       },
       {{"id", "coder"},
        {"default", true},
        {"workspace", "{home}/work"},
        {"heartbeat", {{"every", "30m"}}},
        {"skills", {"github"}},
        {"thinkingDefault", "high"},
        {"identity", {{"name", "coder 助手"}, {"emoji", "🤖"}, {"theme", " 写代码 "}, {"avatar", "a.png"}}},
        {"agentDir", "{home}/agent-dir"},
        {"sandbox", {{"mode", "non-main"}, {"scope", "agent"}}},
        {"tools", {{"profile", "minimal"}, {"deny", {"exec"}}, {"elevated", {{"enabled", false}}}}},
        {"groupChat", {{"mentionPatterns", {"@coder"}}, {"historyLimit", 5}}},
        {"subagents", {{"allowAgents", {"main"}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config({{"agents", {{"list", {{{"id", "main"}}, stored}}}}});
    auto agent = record("coder");
    c.edit(agent);
    ASSERT_TRUE(save(agent));
    EXPECT_EQ(entry("coder"), placed(c.want));
    // The other entry must stay exactly as it was.
    EXPECT_EQ(entry("main"), json({{"id", "main"}}));
  }
}

TEST_F(AgentSaveTest, NewEntryHoldsOnlyWhatTheRecordSays) {
  struct Case {
    const char* name;
    std::function<void(agents::AgentConfig&)> edit;
    json want;
  };
  // A new entry gets only id, workspace and identity name and emoji. A blank tools profile still
  // writes an empty tools object, while a blank model or agentDir writes nothing.
  const Case cases[] = {
      {"bare", [](agents::AgentConfig&) {},
       {{"id", "a"}, {"workspace", "{state}/ws-a"}, {"identity", {{"name", "a 助手"}, {"emoji", "🤖"}}}}},
      {"blank profile writes an empty tools object",
       [](agents::AgentConfig& a) {
         a.tools_profile = " ";
         a.model = "";
         a.agent_dir = " ";
       },
       {{"id", "a"},
        {"workspace", "{state}/ws-a"},
        {"identity", {{"name", "a 助手"}, {"emoji", "🤖"}}},
        {"tools", json::object()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(json::object());
    auto agent = record("a");
    c.edit(agent);
    ASSERT_TRUE(save(agent));
    EXPECT_EQ(entry("a"), placed(c.want));
  }
}

TEST_F(AgentSaveTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string file;
    std::string id;
    std::string want;
  };
  // Ids that are empty, "." or "..", or that contain a slash or backslash, are refused before the
  // file is looked at. The shape checks cover the root, "agents", "list" and "bindings".
  const Case cases[] = {
      {"empty id", "{}", "", "Agent ID 无效: "},
      {"dot", "{}", ".", "Agent ID 无效: ."},
      {"dot dot", "{}", "..", "Agent ID 无效: .."},
      {"slash", "{}", "a/b", "Agent ID 无效: a/b"},
      {"backslash", "{}", "a\\b", "Agent ID 无效: a\\b"},
      {"root not an object", "[1, 2]", "coder", "agents 配置格式无效"},
      {"agents not an object", "{\"agents\": [1]}", "coder", "agents 配置格式无效"},
      {"list not an array", "{\"agents\": {\"list\": {}}}", "coder", "agents 配置格式无效"},
      {"bindings not an array", "{\"bindings\": {}}", "coder", "bindings 配置格式无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.file);
    auto reply = save(record(c.id));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.want);
    // A refusal leaves the file byte for byte the same and creates no agent folders.
    EXPECT_EQ(read_file(config_path()), c.file);
    EXPECT_FALSE(fs::exists(state_dir() / "agents"));
  }
  for (const char* file : {"[1, 2]", "{\"agents\": 3}"}) {
    SCOPED_TRACE(file);
    write_file(config_path(), file);
    // Setting the default and deleting refuse the same malformed agents section with the same
    // message.
    for (auto reply : {agents::set_default_agent("main", refresh_spy()),
                       agents::delete_agent("coder", refresh_spy())}) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), "agents 配置格式无效");
    }
    EXPECT_EQ(read_file(config_path()), file);
  }
  // No refusal asks for a gateway refresh.
  EXPECT_TRUE(m_refreshes.empty());
}

TEST_F(AgentSaveTest, NewAgentGetsTheFirstOtherAgentsAuthProfiles) {
  const fs::path b_store = state_dir() / "agents/b/agent/auth-profiles.json";
  const fs::path main_store = m_home / "main-agent/auth-profiles.json";
  // Main's auth store sits under a custom agentDir in the home folder, and b's under the default
  // agent folder in the state folder.
  write_config({{"agents", {{"list", {{{"id", "main"}, {"agentDir", "~/main-agent"}}, {{"id", "a"}}, {{"id", "b"}}}}}}});
  write_file(main_store, R"({"version": 1, "profiles": {"openai:default": {"key": "main-key"}}})");

  // b comes before main in id order; a has no file.
  write_file(b_store, R"({"profiles": {"openai:default": {"key": "b-key"}}, "order": {}})");
  // Sorted by id, the other agents are a, b, main. a has no file, so b's profiles are the ones
  // copied.
  ASSERT_TRUE(save(record("coder")));
  const fs::path copied = state_dir() / "agents/coder/agent/auth-profiles.json";
  // The copy also carries a version of 1, which b's file lacked.
  EXPECT_EQ(json::parse(read_file(copied)),
            json({{"version", 1}, {"profiles", {{"openai:default", {{"key", "b-key"}}}}}, {"order", json::object()}}));
  // The copied credentials file is readable by its owner only.
  EXPECT_EQ(store_testing::file_mode(copied), 0600u);

  // Saving an existing agent copies nothing.
  fs::remove(copied);
  // The copy happens only when the saved id is new.
  ASSERT_TRUE(save(record("coder")));
  EXPECT_FALSE(fs::exists(copied));

  // A source that does not parse fails the save without quoting it; the entry is written.
  write_file(b_store, "{\"key\": sk-secret");
  // writer is new, so the copy is attempted, and the unparsable source fails the save.
  auto reply = save(record("writer"));
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("解析 JSON 失败"), std::string::npos) << reply.error();
  // The error names the parse failure but does not quote the file's contents.
  EXPECT_EQ(reply.error().find("sk-secret"), std::string::npos) << reply.error();
  EXPECT_NE(entry("writer"), nullptr);
  // Only the two coder saves asked for a refresh, so a save that fails in the copy step does not
  // refresh, even though its entry was written.
  EXPECT_EQ(m_refreshes.size(), 2u);
}

TEST_F(AgentSaveTest, NoAuthProfilesToCopy) {
  ASSERT_TRUE(save(record("coder")));
  EXPECT_FALSE(fs::exists(state_dir() / "agents/coder/agent/auth-profiles.json"));
  // A save creates the workspace, the agent folder and the sessions folder.
  for (const char* dir : {"ws-coder", "agents/coder/agent", "agents/coder/sessions"}) {
    EXPECT_TRUE(fs::is_directory(state_dir() / dir)) << dir;
  }
  // The main agent was created with the default flag.
  EXPECT_EQ(config()["agents"]["list"][0]["id"], "main");
  EXPECT_EQ(config()["agents"]["list"][0]["default"], true);
}

TEST_F(AgentSaveTest, RefreshComesAfterTheLockAndOnlyAfterAWrite) {
  ASSERT_TRUE(save(record("coder")));
  ASSERT_TRUE(agents::set_default_agent("coder", refresh_spy()));
  ASSERT_TRUE(agents::delete_agent("coder", refresh_spy()));
  // Each of save, set default and delete asks for one refresh.
  ASSERT_EQ(m_refreshes.size(), 3u);
  for (const auto& call : m_refreshes) {
    EXPECT_EQ(call.label, "代理配置");
    // The refresh must run only after the config write lock has been released.
    EXPECT_FALSE(call.lock_held);
  }

  // Text that cannot be serialised fails the write: no folders, no refresh.
  m_refreshes.clear();
  const std::string before = read_file(config_path());
  auto bad = record("bad");
  // A name the JSON writer cannot serialise fails the save before anything is written.
  bad.name = "\xff\xfe";
  auto reply = save(bad);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("序列化配置失败: ", 0), 0u) << reply.error();
  EXPECT_EQ(read_file(config_path()), before);
  EXPECT_FALSE(fs::exists(state_dir() / "ws-bad"));
  EXPECT_TRUE(m_refreshes.empty());

  // A failed refresh is the command's failure; the file stays written.
  auto failing = [](std::string_view, const gateway::GatewayLogMark&) -> Status { return fail("刷新失败"); };
  auto refreshed = agents::save_agent(record("late"), failing);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), "刷新失败");
  EXPECT_NE(entry("late"), nullptr);
}

TEST_F(AgentSaveTest, SetDefaultAgent) {
  // The list holds two entries with id "a", one already false, and a non-object entry.
  const std::string file =
      json({{"agents", {{"list", {{{"id", "main"}, {"default", true}}, {{"id", "a"}}, {{"id", "a"}, {"default", false}}, 3}}}}}).dump(2);
  write_file(config_path(), file);
  // An unknown id is refused and the file is left byte for byte the same.
  auto unknown = agents::set_default_agent("nobody", refresh_spy());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Agent nobody 不存在");
  EXPECT_EQ(read_file(config_path()), file);

  auto reply = agents::set_default_agent("a", refresh_spy());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "默认 Agent 已设为 a");
  // Main's flag is removed rather than set to false, every entry with the id "a" becomes default,
  // and the non-object entry is kept.
  EXPECT_EQ(config()["agents"]["list"],
            json({{{"id", "main"}}, {{"id", "a"}, {"default", true}}, {{"id", "a"}, {"default", true}}, 3}));

  // "main" is known before it is written.
  write_config(json::object());
  // "main" is accepted even though it is not in the file; it is added first and marked default.
  ASSERT_TRUE(agents::set_default_agent("main", refresh_spy()));
  EXPECT_EQ(config()["agents"]["list"][0]["default"], true);
}

TEST_F(AgentSaveTest, DeleteAgent) {
  // coder appears twice, one of its routes is typed, and x lists coder among its allowed
  // subagents.
  write_config({{"agents", {{"list", {{{"id", "main"}}, {{"id", "coder"}}, {{"id", "coder"}}, {{"id", "x"}, {"subagents", {{"allowAgents", {"coder"}}}}}}}}},
                {"bindings",
                 {{{"agentId", "coder"}, {"match", {{"channel", "feishu"}}}},
                  {{"agentId", "coder"}, {"type", "acp"}},
                  {{"agentId", "main"}, {"match", {{"channel", "slack"}}}}}}});
  fs::create_directories(state_dir() / "agents/coder/sessions");
  const std::string before = read_file(config_path());
  // The main agent can never be deleted, and trying leaves the file untouched.
  auto main = agents::delete_agent("main", refresh_spy());
  ASSERT_FALSE(main);
  EXPECT_EQ(main.error(), "无法删除主智能体");
  EXPECT_EQ(read_file(config_path()), before);

  auto reply = agents::delete_agent("coder", refresh_spy());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "Agent coder 已删除");
  // Both coder entries go, and main becomes default. x still lists coder in allowAgents, because
  // references elsewhere are not cleaned up.
  EXPECT_EQ(config()["agents"]["list"],
            json({{{"id", "main"}, {"default", true}}, {{"id", "x"}, {"subagents", {{"allowAgents", {"coder"}}}}}}));
  // All of coder's routes are removed, including the typed one.
  EXPECT_EQ(config()["bindings"], json({{{"agentId", "main"}, {"match", {{"channel", "slack"}}}}}));
  // Deleting leaves the agent's folders on disk.
  EXPECT_TRUE(fs::exists(state_dir() / "agents/coder/sessions"));

  // Deleting an id that does not exist still reports success.
  auto again = agents::delete_agent("nobody", refresh_spy());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "Agent nobody 已删除");
}

TEST_F(AgentSaveTest, SaveThroughTheDispatcherChecksTheRecord) {
  // A valid record in wire form; each case below breaks it in one field.
  const json good = json::parse(agents::to_ordered_json(record("coder")).dump());
  struct Case {
    const char* name;
    json agent;
    std::string want;  // part of the failure
  };
  json missing = good;
  missing.erase("sandboxMode");
  json wrong_list = good;
  wrong_list["toolsAllow"] = {"read", 1};
  json wrong_binding = good;
  wrong_binding["bindings"] = {{{"accountId", "a"}}};
  json wrong_option = good;
  wrong_option["model"] = 5;
  const Case cases[] = {
      {"missing field", missing, "missing field `sandboxMode`"},
      {"mixed list", wrong_list, "toolsAllow"},
      {"binding without channel", wrong_binding, "missing field `channel`"},
      {"option of another type", wrong_option, "model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = store_testing::call_command("save_agent", {{"agent", c.agent}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json_text.find(c.want), std::string::npos) << answer.json_text;
    // No config file existed, and a rejected record must not cause one to be written.
    EXPECT_FALSE(fs::exists(config_path()));
  }
}

}  // namespace
