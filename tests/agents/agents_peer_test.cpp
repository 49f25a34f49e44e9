// What the agent commands write, read back by the real OpenClaw: the file validates, members
// the page never shows survive a save, and OpenClaw lists the new agent with its route.

#include <gtest/gtest.h>

#include "agents/agent_records.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "store/store_fixture.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// Fixture for tests against a real peer install. When the base fixture skips, SetUp returns before
// anything is written, so the test body does not run.
class AgentsPeerTest : public runner_testing::PeerRunnerTest {
 protected:
  void SetUp() override {
    PeerRunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    // Writes the openclaw launcher into the test home's .npm-global/bin, which is where
    // run_openclaw_with_timeout finds the peer.
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  }

  // Re-reads the config file from disk on each call, so assertions see what the commands actually
  // wrote.
  json config() const { return json::parse(read_file(config_path())); }

  /// The JSON of `openclaw {args}` (from its first bracket on).
  json openclaw_json(std::vector<std::string> args) {
    // Allows 120 seconds. A failed run records a non-fatal failure and returns null JSON, so the
    // caller's later asserts fail and print the dump.
    auto out = runner::run_openclaw_with_timeout(args, 120);
    EXPECT_TRUE(out) << out.error();
    if (!out) {
      return nullptr;
    }
    // Output can carry text before the JSON, so parsing starts at the first bracket. With no
    // bracket the result is null. Because exceptions are off, malformed text yields a discarded
    // value instead of throwing.
    const auto start = out->find_first_of("[{");
    return start == std::string::npos ? json() : json::parse(out->substr(start), nullptr, false);
  }
};

TEST_F(AgentsPeerTest, OpenClawAcceptsSavedAgentsAndRoutes) {
  // The main agent is seeded with heartbeat, skills and identity, members the page never shows, so
  // the test can check that a page-shaped save keeps them.
  json document = base_config();
  document["agents"] = {{"list",
                         {{{"id", "main"},
                           {"default", true},
                           {"heartbeat", {{"every", "30m"}}},
                           {"skills", {"github"}},
                           {"identity", {{"name", "主智能体"}, {"emoji", "🤖"}}}}}}};
  write_file(config_path(), document.dump(2));

  // Coder binds one channel account and uses a relative workspace. The openclaw checks at the end
  // read both back.
  json coder = {{"id", "coder"},          {"name", "编码助手"},     {"emoji", "🧑‍💻"},
                {"theme", "写代码"},        {"workspace", "ws-coder"}, {"isDefault", false},
                {"sandboxMode", "non-main"}, {"toolsProfile", "coding"}, {"toolsAllow", {"read"}},
                {"toolsDeny", json::array()}, {"bindings", {{{"channel", "feishu"}, {"accountId", "acc1"}}}},
                {"mentionPatterns", {"@coder"}}, {"subagentAllow", json::array()}};
  // Saving a new id adds an entry, which is why the list below must hold exactly two agents.
  auto saved = call_command("save_agent", {{"agent", coder}});
  ASSERT_TRUE(saved.ok) << saved.json_text;

  // The main agent as the page sends it back, with a new name.
  json listed = json::parse(call_command("get_agents_list", json::object()).json_text);
  ASSERT_EQ(listed.size(), 2u);
  // This is the record get_agents_list returns, not the stored entry. Saving it back with only the
  // name changed must keep the stored members it lacks.
  json main = listed[0];
  ASSERT_EQ(main["id"], "main");
  main["name"] = "总管";
  saved = call_command("save_agent", {{"agent", main}});
  ASSERT_TRUE(saved.ok) << saved.json_text;

  const json stored = config()["agents"]["list"];
  EXPECT_EQ(stored[0]["heartbeat"], json({{"every", "30m"}}));
  EXPECT_EQ(stored[0]["skills"], json({"github"}));
  // The page's name lands in identity.name of the stored entry.
  EXPECT_EQ(stored[0]["identity"]["name"], "总管");

  // The saved file is validated by openclaw itself, not by this program's own reading of it.
  const json valid = openclaw_json({"config", "validate", "--json"});
  EXPECT_EQ(valid["valid"], true) << valid.dump();

  const json agents = openclaw_json({"agents", "list", "--json"});
  ASSERT_TRUE(agents.is_array()) << agents.dump();
  json by_id = json::object();
  // Indexes the peer's list by id; an entry without an id goes under the empty key.
  for (const auto& agent : agents) {
    by_id[agent.value("id", "")] = agent;
  }
  ASSERT_TRUE(by_id.contains("coder")) << agents.dump();
  // openclaw reports bindings as a count, so the one saved binding shows as 1.
  EXPECT_EQ(by_id["coder"]["bindings"], 1);
  // The relative workspace "ws-coder" must resolve under the state directory.
  EXPECT_EQ(by_id["coder"]["workspace"], (state_dir() / "ws-coder").string());
  EXPECT_EQ(by_id["main"]["isDefault"], true);
}

}  // namespace
