// The bootstrap-file commands: the whitelist, the workspace from the agent's entry, reads of
// missing and unreadable files, writes that create the workspace, and the file-lock guard.

#include "agents/bootstrap_files.h"

#include <gtest/gtest.h>

#include "agents/agents_fixture.h"
#include "store/store_fixture.h"

namespace {

using agents_testing::AgentsTest;
using agents_testing::json;
using agents_testing::read_file;
using agents_testing::write_file;
using store_testing::call_command;
namespace fs = std::filesystem;

// Each test starts with two agents. Main has no workspace and falls back to the default. Coder's
// "~/coder-ws" must expand against the test home.
class BootstrapFilesTest : public AgentsTest {
 protected:
  void SetUp() override {
    AgentsTest::SetUp();
    write_config({{"agents", {{"list", {{{"id", "main"}}, {{"id", "coder"}, {"workspace", "~/coder-ws"}}}}}}});
  }
  fs::path coder_ws() const { return m_home / "coder-ws"; }
};

TEST_F(BootstrapFilesTest, OnlyWhitelistedNamesAreTouched) {
  // Each name fails the whitelist differently: wrong case, traversal, trailing space, unknown
  // file, empty, absolute path. Both read and write must refuse with the same message.
  for (const char* name : {"soul.md", "../AGENTS.md", "AGENTS.md ", "notes.md", "", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    const auto read = call_command("read_agent_bootstrap_file", {{"agentId", "coder"}, {"fileName", name}});
    const auto write = call_command("write_agent_bootstrap_file",
                                    {{"agentId", "coder"}, {"fileName", name}, {"content", "x"}});
    for (const auto& answer : {read, write}) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json_text, "\"不允许访问此 bootstrap 文件\"");
    }
  }
  // Refusal happens before any filesystem work: the workspace is not created and the traversal
  // target is not written.
  EXPECT_FALSE(fs::exists(coder_ws()));
  EXPECT_FALSE(fs::exists(m_home / "AGENTS.md"));
  // Every name in kBootstrapFileNames passes the checker, which ties the table and the check
  // together.
  for (auto name : agents::kBootstrapFileNames) {
    EXPECT_TRUE(agents::check_bootstrap_file_name(name)) << name;
  }
}

TEST_F(BootstrapFilesTest, ListReadAndWriteInTheAgentsWorkspace) {
  auto listed = call_command("list_agent_bootstrap_files", {{"agentId", "coder"}});
  ASSERT_TRUE(listed.ok) << listed.json_text;
  json files = json::parse(listed.json_text);
  // All eight names come back in table order, each with its full path, even though the workspace
  // does not exist yet.
  ASSERT_EQ(files.size(), 8u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name(agents::kBootstrapFileNames[i]);
    EXPECT_EQ(files[i], json({{"name", name}, {"exists", false}, {"path", (coder_ws() / name).string()}}));
  }
  // The raw text pins the member order name, exists, path, and puts AGENTS.md first.
  EXPECT_EQ(listed.json_text.find("[{\"name\":\"AGENTS.md\",\"exists\":false,\"path\":"), 0u);

  // A missing file is a successful read with exists false and empty content, and reading does not
  // create the workspace.
  const auto missing = call_command("read_agent_bootstrap_file", {{"agentId", "coder"}, {"fileName", "SOUL.md"}});
  ASSERT_TRUE(missing.ok) << missing.json_text;
  EXPECT_EQ(missing.json_text, "{\"name\":\"SOUL.md\",\"exists\":false,\"path\":" +
                                   json((coder_ws() / "SOUL.md").string()).dump() + ",\"content\":\"\"}");
  EXPECT_FALSE(fs::exists(coder_ws()));

  // The write creates the workspace directory on demand before writing the file.
  const auto written = call_command("write_agent_bootstrap_file",
                                    {{"agentId", "coder"}, {"fileName", "AGENTS.md"}, {"content", "# 规则\n"}});
  ASSERT_TRUE(written.ok) << written.json_text;
  EXPECT_EQ(written.json_text, "\"AGENTS.md 已保存\"");
  EXPECT_EQ(read_file(coder_ws() / "AGENTS.md"), "# 规则\n");

  // Empty content still produces a regular file of size zero.
  ASSERT_TRUE(call_command("write_agent_bootstrap_file",
                           {{"agentId", "coder"}, {"fileName", "USER.md"}, {"content", ""}})
                  .ok);
  EXPECT_TRUE(fs::is_regular_file(coder_ws() / "USER.md"));
  EXPECT_EQ(fs::file_size(coder_ws() / "USER.md"), 0u);

  const auto read = call_command("read_agent_bootstrap_file", {{"agentId", "coder"}, {"fileName", "AGENTS.md"}});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(json::parse(read.json_text)["content"], "# 规则\n");
  EXPECT_EQ(json::parse(read.json_text)["exists"], true);

  files = json::parse(call_command("list_agent_bootstrap_files", {{"agentId", "coder"}}).json_text);
  // Only AGENTS.md and USER.md were written, so indices 0 and 3 are their places in the table
  // while index 1 stays absent.
  EXPECT_EQ(files[0]["exists"], true);
  EXPECT_EQ(files[3]["exists"], true);
  EXPECT_EQ(files[1]["exists"], false);

  // An unknown agent uses the default workspace.
  ASSERT_TRUE(agents::write_agent_bootstrap_file("nobody", "TOOLS.md", "t"));
  EXPECT_EQ(read_file(state_dir() / "workspace" / "TOOLS.md"), "t");
}

TEST_F(BootstrapFilesTest, ReadAndWriteFailuresNameThePath) {
  // A directory named SOUL.md makes both reading and writing it fail. USER.md holds bytes that are
  // not valid UTF-8, which the read rejects.
  fs::create_directories(coder_ws() / "SOUL.md");
  write_file(coder_ws() / "USER.md", "\xff\xfe bad");
  for (const char* name : {"SOUL.md", "USER.md"}) {
    SCOPED_TRACE(name);
    auto read = agents::read_agent_bootstrap_file("coder", name);
    ASSERT_FALSE(read);
    // rfind(prefix, 0) == 0 is a prefix check. The error starts with a fixed text, the full path
    // and ": ", and the system's reason follows.
    EXPECT_EQ(read.error().rfind("读取 bootstrap 文件失败 (" + (coder_ws() / name).string() + "): ", 0), 0u)
        << read.error();
  }
  auto write = agents::write_agent_bootstrap_file("coder", "SOUL.md", "x");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().rfind("写入 bootstrap 文件失败 (" + (coder_ws() / "SOUL.md").string() + "): ", 0), 0u)
      << write.error();

  // A regular file at "blocked" makes creating blocked/ws fail. The result is the
  // workspace-creation error rather than a file-write error.
  write_file(m_home / "blocked", "a file");
  write_config({{"agents", {{"list", {{{"id", "main"}, {"workspace", (m_home / "blocked" / "ws").string()}}}}}}});
  auto blocked = agents::write_agent_bootstrap_file("main", "SOUL.md", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("创建工作空间目录失败 (" + (m_home / "blocked" / "ws").string() + "): ", 0), 0u)
      << blocked.error();
}

TEST_F(BootstrapFilesTest, FileLockGuardsTheProtectedNames) {
  // File locks are enabled with no protectedPaths list at all.
  write_config({{"agents", {{"list", {{{"id", "main"}}}}}}});
  write_file(settings_path(), R"({"fileLocks": {"enabled": true}})");
  write_file(state_dir() / "workspace" / "AGENTS.md", "old");
  // With the lock on and no list, AGENTS.md is still protected. The refusal names the full path
  // and the old content stays.
  auto refused = agents::write_agent_bootstrap_file("main", "AGENTS.md", "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " +
                                 (state_dir() / "workspace" / "AGENTS.md").string());
  EXPECT_EQ(read_file(state_dir() / "workspace" / "AGENTS.md"), "old");

  // MEMORY.md is not protected by default, so this write goes through.
  auto memory = agents::write_agent_bootstrap_file("main", "MEMORY.md", "remember");
  ASSERT_TRUE(memory) << memory.error();
  EXPECT_EQ(read_file(state_dir() / "workspace" / "MEMORY.md"), "remember");

  // Naming MEMORY.md in protectedPaths protects it as well, and the earlier content survives the
  // refused write.
  write_file(settings_path(), R"({"fileLocks": {"enabled": true, "protectedPaths": ["MEMORY.md"]}})");
  EXPECT_FALSE(agents::write_agent_bootstrap_file("main", "MEMORY.md", "x"));
  EXPECT_EQ(read_file(state_dir() / "workspace" / "MEMORY.md"), "remember");
}

}  // namespace
