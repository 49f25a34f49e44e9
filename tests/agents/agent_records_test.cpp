// Agent records read from openclaw.json: the list with its main-agent rule, the field
// defaults, the workspace forms, the routes and the folders the listing creates.

#include "agents/agent_records.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "agents/agents_fixture.h"
#include "models/models_fixture.h"
#include "store/agent_paths.h"

namespace {

using agents_testing::AgentsTest;
using agents_testing::json;
using agents_testing::write_file;
namespace fs = std::filesystem;

/// The records as JSON, each reduced to the keys the expectation names.
json listed(const json& document, const json& want) {
  // Builds one JSON object per loaded record, keeping only the keys that the matching expectation
  // entry names, so each case can check a few fields without spelling out whole records.
  json out = json::array();
  // Records come back in list order, with any synthesised main agent already in place at the
  // front.
  const auto records = agents::load_agent_list(document);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The ordered form is dumped and reparsed so that it compares equal to a plain json value
    // built in the test.
    const json full = json::parse(agents::to_ordered_json(records[i]).dump());
    json picked = json::object();
    // A record past the end of the expectations keeps all of its keys, so an extra record still
    // makes the arrays differ in size and fails the comparison.
    const json& keys = i < want.size() ? want[i] : full;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      // A key the record lacks reads as null, so an expectation of nullptr passes whether the
      // field is absent or written as null.
      picked[it.key()] = full.value(it.key(), json());
    }
    out.push_back(picked);
  }
  return out;
}

class AgentRecordsTest : public AgentsTest {};

TEST_F(AgentRecordsTest, ListReadsTheFileWithTheMainAgentRule) {
  // The record expected whenever no entry with id "main" exists: it is default, allows every
  // subagent through "*", and places its workspace under the state folder once placed() has filled
  // in "{state}".
  const json main_created = {{"id", "main"},
                             {"name", "主智能体"},
                             {"emoji", "🤖"},
                             {"theme", "通用智能助手"},
                             {"subagentAllow", {"*"}},
                             {"isDefault", true},
                             {"workspace", "{state}/workspace"}};
  struct Case {
    const char* name;
    json document;
    json want;  // per record, the keys to compare
  };
  // Taken together, the cases show the main-agent rule. A missing, empty or non-array list, or a
  // root that is not an object, yields only the created main agent. A created main agent is
  // inserted first and is default only when no listed entry says default. A listed main agent is
  // default when no other entry claims it. An entry without an id, or one that is not an object,
  // is read as "main".
  const Case cases[] = {
      {"no agents at all", json::object(), {main_created}},
      {"empty list", {{"agents", {{"list", json::array()}}}}, {main_created}},
      {"list not an array", {{"agents", {{"list", "x"}}}, {"bindings", "y"}}, {main_created}},
      {"root not an object", json::array({1}), {main_created}},
      {"defaults workspace given to a created main",
       {{"agents", {{"defaults", {{"workspace", "ws-main"}}}}}},
       {{{"id", "main"}, {"workspace", "{state}/ws-main"}}}},
      {"no main: main first and default",
       {{"agents", {{"list", {{{"id", "a"}}, {{"id", "b"}}}}}}},
       {{{"id", "main"}, {"isDefault", true}},
        {{"id", "a"}, {"isDefault", false}},
        {{"id", "b"}, {"isDefault", false}}}},
      {"no main, b default",
       {{"agents", {{"list", {{{"id", "a"}}, {{"id", "b"}, {"default", true}}}}}}},
       {{{"id", "main"}, {"isDefault", false}},
        {{"id", "a"}, {"isDefault", false}},
        {{"id", "b"}, {"isDefault", true}}}},
      {"two defaults both listed default",
       {{"agents", {{"list", {{{"id", "main"}, {"default", true}}, {{"id", "b"}, {"default", true}}}}}}},
       {{{"id", "main"}, {"isDefault", true}}, {{"id", "b"}, {"isDefault", true}}}},
      {"main listed later becomes the default",
       {{"agents", {{"list", {{{"id", "a"}}, {{"id", "main"}}}}}}},
       {{{"id", "a"}, {"isDefault", false}}, {{"id", "main"}, {"isDefault", true}}}},
      {"entry without id and a non-object read as main",
       {{"agents", {{"list", {{{"id", "a"}}, {{"default", "yes"}}, 7}}}}},
       {{{"id", "a"}, {"isDefault", false}},
        {{"id", "main"}, {"name", "main"}, {"isDefault", true}},
        {{"id", "main"}, {"isDefault", false}}}},
      {"entry without identity",
       {{"agents", {{"list", {{{"id", "main"}}, {{"id", "coder"}, {"identity", "x"}}}}}}},
       {{{"id", "main"}}, {{"id", "coder"}, {"name", "coder"}, {"emoji", "🤖"}, {"theme", nullptr}}}},
      {"identity read",
       {{"agents",
         {{"list",
           {{{"id", "main"},
             {"identity", {{"name", "甲"}, {"emoji", "🐱"}, {"theme", "t"}, {"avatar", "a.png"}}}}}}}}},
       {{{"name", "甲"}, {"emoji", "🐱"}, {"theme", "t"}}}},
      {"model forms",
       {{"agents",
         {{"list",
           {{{"id", "main"}, {"model", {{"primary", "openai/gpt-5"}, {"fallbacks", {"x/y"}}}}},
            {{"id", "t"}, {"model", "openai/gpt-5"}},
            {{"id", "n"}, {"model", 5}},
            {{"id", "o"}, {"model", {{"primary", 5}}}}}}}}},
       {{{"model", "openai/gpt-5"}}, {{"model", "openai/gpt-5"}}, {{"model", nullptr}}, {{"model", nullptr}}}},
      {"tools, sandbox, group chat and subagents",
       {{"agents",
         {{"list",
           {{{"id", "main"},
             {"tools", {{"profile", "coding"}, {"allow", {"read", 3, "exec"}}, {"deny", "exec"}}},
             {"sandbox", {{"mode", "all"}}},
             {"groupChat", {{"mentionPatterns", {"@bot", false}}}},
             {"subagents", {{"allowAgents", {"a", "*"}}}},
             {"agentDir", "~/agents/main"}}}}}}},
       {{{"toolsProfile", "coding"},
         {"toolsAllow", {"read", "exec"}},
         {"toolsDeny", json::array()},
         {"sandboxMode", "all"},
         {"mentionPatterns", {"@bot"}},
         {"subagentAllow", {"a", "*"}},
         {"agentDir", "~/agents/main"}}}},
      {"defaults for a bare entry",
       {{"agents", {{"list", {{{"id", "main"}, {"sandbox", "all"}, {"tools", {{"allow", "read"}}}}}}}}},
       {{{"sandboxMode", "off"},
         {"toolsProfile", nullptr},
         {"toolsAllow", json::array()},
         {"agentDir", nullptr},
         {"subagentAllow", json::array()},
         {"bindings", json::array()}}}},
      {"routes: a missing channel hidden, any type shown",
       {{"agents", {{"list", {{{"id", "main"}}, {{"id", "coder"}}}}}},
        {"bindings",
         {{{"agentId", "main"}, {"match", {{"accountId", "a1"}}}},
          {{"agentId", "main"}, {"type", "acp"}, {"match", {{"channel", "feishu"}, {"accountId", "a1"}}}},
          {{"agentId", "coder"}, {"match", {{"channel", "telegram"}, {"accountId", 3}}}},
          {{"agentId", "Coder"}, {"match", {{"channel", "slack"}}}},
          {{"agentId", "coder"}, {"match", "feishu"}},
          "junk"}}},
       {{{"bindings", {{{"channel", "feishu"}, {"accountId", "a1"}}}}},
        {{"bindings", {{{"channel", "telegram"}, {"accountId", nullptr}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "{state}" and "{home}" marks are replaced before the comparison, so the expectations
    // stay independent of the temporary folders.
    const json want = placed(c.want);
    EXPECT_EQ(listed(c.document, want), want);

    // The id listing must equal the loaded ids, sorted and with duplicates removed. In the
    // entry-without-id case, the ids a, main, main reduce to a, main.
    std::vector<std::string> ids;
    for (const auto& agent : agents::load_agent_list(c.document)) {
      ids.push_back(agent.id);
    }
    std::sort(ids.begin(), ids.end());
    // Sorting comes first, because std::unique only drops duplicates that sit next to each other.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(store::list_agent_ids(c.document), ids);
  }
}

// Each way of writing the default workspace resolves to the redirected state folder. Other
// relative names join that folder, "~/" joins the home folder, and absolute paths pass through
// unchanged.
TEST_F(AgentRecordsTest, WorkspaceFormsWithTheStateFolderElsewhere) {
  // Pointing OPENCLAW_STATE_DIR at a folder outside the usual one shows that the
  // "~/.openclaw/workspace" spellings follow the variable, not the home folder.
  const fs::path elsewhere = m_root / "elsewhere";
  ::setenv("OPENCLAW_STATE_DIR", elsewhere.c_str(), 1);
  struct Case {
    const char* written;
    std::string want;
  };
  const Case cases[] = {
      {"~/.openclaw/workspace", (elsewhere / "workspace").string()},
      {"C:\\Users\\x\\.openclaw\\workspace", (elsewhere / "workspace").string()},
      {"  workspace ", (elsewhere / "workspace").string()},
      {"", (elsewhere / "workspace").string()},
      {"ws-a", (elsewhere / "ws-a").string()},
      {"~/work", (m_home / "work").string()},
      {"/srv/agents/a", "/srv/agents/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const json document = {{"agents", {{"list", {{{"id", "a"}, {"workspace", c.written}}}}}}};
    // Index 1 is used because the list has no main entry, so the created main agent takes index 0.
    EXPECT_EQ(agents::load_agent_list(document).at(1).workspace, c.want);
    EXPECT_EQ(agents::agent_workspace_by_id(document, "a"), c.want);
  }
  // An unknown id falls back to the default workspace under the state folder instead of failing.
  EXPECT_EQ(agents::agent_workspace_by_id(json::object(), "nobody"), (elsewhere / "workspace").string());
  // With no entry to supply an agentDir, the agent folder defaults to agents/<id>/agent under the
  // state folder.
  EXPECT_EQ(store::resolve_agent_dir(json::object(), "nobody"),
            (elsewhere / "agents" / "nobody" / "agent").string());
}

TEST_F(AgentRecordsTest, EnsureMainAgentAddsOrMarksTheMainAgent) {
  const json created = {{"id", "main"},
                        {"workspace", "{state}/workspace"},
                        {"identity", {{"name", "主智能体"}, {"emoji", "🤖"}, {"theme", "通用智能助手"}}},
                        {"subagents", {{"allowAgents", {"*"}}}}};
  // The created entry carries "default": true only when no other entry is already default, as the
  // cases below show.
  json created_default = created;
  created_default["default"] = true;
  struct Case {
    const char* name;
    json before;
    json after;
  };
  // An empty document also gains an empty "defaults" object. An existing main entry is marked
  // default only if nobody is default, and only the first main entry is marked. A list that is not
  // an array passes the section check but is left as it is.
  const Case cases[] = {
      {"empty document", json::object(),
       {{"agents", {{"defaults", json::object()}, {"list", {created_default}}}}}},
      {"list without main or default", {{"agents", {{"list", {{{"id", "a"}}}}}}},
       {{"agents", {{"list", {created_default, {{"id", "a"}}}}}}}},
      {"another agent already default", {{"agents", {{"list", {{{"id", "a"}, {"default", true}}}}}}},
       {{"agents", {{"list", {created, {{"id", "a"}, {"default", true}}}}}}}},
      {"main present, nobody default", {{"agents", {{"list", {{{"id", "a"}}, {{"id", "main"}}, {{"id", "main"}}}}}}},
       {{"agents", {{"list", {{{"id", "a"}}, {{"id", "main"}, {"default", true}}, {{"id", "main"}}}}}}}},
      {"main present, another default",
       {{"agents", {{"list", {{{"id", "a"}, {"default", true}}, {{"id", "main"}}}}}}},
       {{"agents", {{"list", {{{"id", "a"}, {"default", true}}, {{"id", "main"}}}}}}}},
      {"list not an array left alone", {{"agents", {{"list", 3}}}}, {{"agents", {{"list", 3}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json document = c.before;
    // ensure_main_agent is only called once the agents section has been accepted as writable,
    // which is the order these tests follow.
    ASSERT_TRUE(agents::writable_agents_section(document));
    agents::ensure_main_agent(document);
    EXPECT_EQ(document, placed(c.after));
  }
  // A root that is not an object, or an "agents" value that is not an object, is refused with the
  // format error and leaves the document untouched.
  for (json refused : {json::array(), json("x"), json{{"agents", "x"}}, json{{"agents", json::array()}}}) {
    SCOPED_TRACE(refused.dump());
    const json before = refused;
    auto section = agents::writable_agents_section(refused);
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error(), "agents 配置格式无效");
    EXPECT_EQ(refused, before);
  }
}

TEST_F(AgentRecordsTest, ListingThroughTheDispatcherCreatesEachAgentsFolders) {
  // A plain file here makes any folder beneath it impossible to create, which forces one workspace
  // creation to fail.
  write_file(m_root / "blocker", "a file, not a folder");
  write_config({{"agents",
                 {{"list",
                   {{{"id", "main"}},
                    {{"id", "coder"}, {"workspace", "~/code-ws"}, {"agentDir", "~/coder-agent"}},
                    {{"id", "broken"}, {"workspace", (m_root / "blocker" / "ws").string()}}}}}}});
  // Logs are captured so that the failure message and the final count can be checked.
  models_testing::LogCapture logs;
  const auto answer = store_testing::call_command("get_agents_list", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;

  const json listed = json::parse(answer.json_text);
  // Exactly three records come back: main is listed, so no extra main agent is added.
  ASSERT_EQ(listed.size(), 3u);
  // Position 1 follows the opening '[' of the array, so the first record must begin with id, name
  // and emoji in that order.
  EXPECT_EQ(answer.json_text.substr(0, 60).find("{\"id\":\"main\",\"name\":\"main\",\"emoji\""), 1u)
      << "records keep their declared key order";
  // Paths written with "~" resolve under the home folder, while session folders stay under the
  // state folder for every agent, whatever agentDir says.
  for (const fs::path& dir : {state_dir() / "workspace", state_dir() / "agents/main/agent",
                              state_dir() / "agents/main/sessions", m_home / "code-ws",
                              m_home / "coder-agent", state_dir() / "agents/coder/sessions",
                              state_dir() / "agents/broken/agent",
                              state_dir() / "agents/broken/sessions"}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  // An agent with its own agentDir gets no default agent folder under the state folder.
  EXPECT_FALSE(fs::exists(state_dir() / "agents/coder/agent"));
  // A workspace that cannot be created is only logged. The listing still succeeds, and the broken
  // agent's other folders are still made.
  EXPECT_NE(logs.text().find("[Agent 管理] 工作空间目录创建失败 " + (m_root / "blocker" / "ws").string() + ": "),
            std::string::npos)
      << logs.text();
  EXPECT_NE(logs.text().find("[Agent 管理] ✓ 返回 3 个 Agent"), std::string::npos);
}

TEST_F(AgentRecordsTest, ListingFailsOnlyOnAnUnreadableFile) {
  // Truncated JSON is the one input that fails the listing. Every malformed shape in the earlier
  // test still produced records.
  write_file(config_path(), "{\"agents\": ");
  const auto answer = store_testing::call_command("get_agents_list", json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json_text.find("解析配置文件失败"), std::string::npos) << answer.json_text;
}

}  // namespace
