// The memory files of real workspaces in a temporary home: the overview, the root files, and the
// path guard that admits only files inside a configured workspace.

#include <gtest/gtest.h>

#include <set>

#include "memory/workspace.h"
#include "runner/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// The failure for any path that resolves outside every configured workspace.
constexpr char kOutside[] = "仅允许读取已配置 workspace 中的 Memory 文件";

class MemoryWorkspaceTest : public runner_testing::RunnerTest {
 protected:
  // Sets up a workspace with a memory folder, a folder outside it with a file in it, and a
  // configuration whose only agent, main, uses that workspace.
  void SetUp() override {
    RunnerTest::SetUp();
    m_ws = state_dir() / "workspace";
    m_outside = m_root / "outside";
    fs::create_directories(m_ws / "memory");
    fs::create_directories(m_outside);
    write_file(m_outside / "secret.md", "outside");
    write_agents({{{"id", "main"}, {"workspace", m_ws.string()}}});
  }

  // Replaces the whole configuration with just an agents list.
  void write_agents(const json& list) const {
    write_file(config_path(), json{{"agents", {{"list", list}}}}.dump(2));
  }

  /// The command's answer: its JSON, or the failure text as a JSON string.
  static json answer_of(std::string_view name, const json& args, bool* ok = nullptr) {
    // A failure text is also valid JSON as a string, so parsing works on both successes and
    // failures.
    const auto answer = call_command(name, args);
    if (ok) {
      *ok = answer.ok;
    }
    return json::parse(answer.json_text);
  }

  fs::path m_ws;
  fs::path m_outside;
};

// Paths are resolved before they are checked. Relative paths start at the workspace, and symbolic
// links and ".." are followed. A sibling folder that only shares the text prefix is still outside.
// A ".." that reaches an existing outside file gets the outside message, while one that reaches a
// missing file is called invalid.
TEST_F(MemoryWorkspaceTest, PathGuard) {
  write_file(m_ws / "MEMORY.md", "# 记忆\n");
  fs::create_directories(state_dir() / "workspace-evil");
  write_file(state_dir() / "workspace-evil" / "MEMORY.md", "sibling");
  // The first link points at an outside file, the second at an outside folder, and the third at a
  // file that does not exist yet.
  fs::create_symlink(m_outside / "secret.md", m_ws / "memory" / "link.md");
  fs::create_symlink(m_outside, m_ws / "memory" / "outdir");
  fs::create_symlink(m_outside / "planted.md", m_ws / "memory" / "dangling.md");

  struct Case {
    const char* name;
    std::string path;
    std::string want;  // the failure, or "=" and the admitted path
  };
  const std::string ws = m_ws.string();
  const Case cases[] = {
      {"blank", "   ", "文件路径不能为空"},
      {"relative root file", "MEMORY.md", "=" + ws + "/MEMORY.md"},
      {"absolute inside", ws + "/memory/new.md", "=" + ws + "/memory/new.md"},
      {"sibling folder sharing the prefix", ws + "-evil/MEMORY.md", kOutside},
      {"outside altogether", m_outside.string() + "/secret.md", kOutside},
      {"link to an outside file", "memory/link.md", kOutside},
      {"new file below a linked folder", "memory/outdir/new.md", kOutside},
      {"dangling link", "memory/dangling.md", kOutside},
      {"existing file outside through ..", "../../../outside/secret.md", kOutside},
      {"missing file through ..", "../nothing.md", "文件路径无效"},
      {"existing file through .. inside", "memory/../MEMORY.md", "=" + ws + "/MEMORY.md"},
      {"new sub-folder", "memory/2026/12/day.md", "=" + ws + "/memory/2026/12/day.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    const json got = answer_of("read_memory_workspace_path", {{"path", c.path}}, &ok);
    // A leading "=" marks an admitted path; the rest of the string is the absolute path expected
    // in the answer.
    if (c.want.starts_with("=")) {
      ASSERT_TRUE(ok) << got;
      EXPECT_EQ(got["path"], c.want.substr(1));
      EXPECT_EQ(got["kind"], "workspace");
    } else {
      ASSERT_FALSE(ok) << got;
      EXPECT_EQ(got, c.want);
      // A write by the same path is refused the same way and leaves nothing outside.
      EXPECT_EQ(answer_of("write_memory_workspace_path", {{"path", c.path}, {"content", "x"}}), c.want);
    }
  }
  // After every refused write, the outside file still holds its text, and no file was created
  // through the dangling link or the linked folder.
  EXPECT_EQ(read_file(m_outside / "secret.md"), "outside");
  EXPECT_FALSE(fs::exists(m_outside / "planted.md"));
  EXPECT_FALSE(fs::exists(m_outside / "new.md"));
}

// A write replaces the content but keeps the file's 0640 mode, and it creates missing parent
// folders. Its answer holds the content, exists, kind and path. Reading a missing file is not a
// failure: exists is false and the content is empty.
TEST_F(MemoryWorkspaceTest, WritesCreateFoldersAndKeepTheMode) {
  write_file(m_ws / "MEMORY.md", "old");
  fs::permissions(m_ws / "MEMORY.md", fs::perms(0640));
  bool ok = false;
  json got = answer_of("write_memory_workspace_path", {{"path", "MEMORY.md"}, {"content", "新内容"}}, &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(got, json({{"content", "新内容"}, {"exists", true}, {"kind", "workspace"}, {"path", (m_ws / "MEMORY.md").string()}}));
  EXPECT_EQ(read_file(m_ws / "MEMORY.md"), "新内容");
  EXPECT_EQ(store_testing::file_mode(m_ws / "MEMORY.md"), 0640u);

  got = answer_of("write_memory_workspace_path", {{"path", "memory/a/b.md"}, {"content", "b"}}, &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(read_file(m_ws / "memory" / "a" / "b.md"), "b");

  got = answer_of("read_memory_workspace_path", {{"path", "memory/a/b.md"}}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got["content"], "b");
  EXPECT_EQ(got["exists"], true);
  got = answer_of("read_memory_workspace_path", {{"path", "memory/none.md"}}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got["exists"], false);
  EXPECT_EQ(got["content"], "");
}

// A workspace that does not exist yet still admits an absolute path inside it, and the write
// creates the folder. A workspace reached through a symbolic link reads and writes in the real
// folder it points to.
TEST_F(MemoryWorkspaceTest, WorkspaceNotYetCreatedAndWorkspaceThroughALink) {
  const fs::path fresh = state_dir() / "workspace-coder";
  const fs::path real = m_root / "disk2" / "ws";
  fs::create_directories(real);
  write_file(real / "MEMORY.md", "real");
  const fs::path linked = state_dir() / "ws-linked";
  fs::create_symlink(real, linked);
  write_agents({{{"id", "main"}, {"workspace", linked.string()}}, {{"id", "coder"}, {"workspace", fresh.string()}}});

  bool ok = false;
  json got = answer_of("write_memory_workspace_path", {{"path", (fresh / "MEMORY.md").string()}, {"content", "c"}}, &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(read_file(fresh / "MEMORY.md"), "c");

  // A relative path resolves against main's workspace, which is the linked one here, so the read
  // returns the real file's content.
  got = answer_of("read_memory_workspace_path", {{"path", "MEMORY.md"}}, &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(got["content"], "real");
  got = answer_of("write_memory_workspace_path", {{"path", "memory/new.md"}, {"content", "n"}}, &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(read_file(real / "memory" / "new.md"), "n");
}

// A protected path listed in the settings file blocks the write. The message ends with the
// absolute path, and the file keeps its content.
TEST_F(MemoryWorkspaceTest, LockedFileIsLeftUnchanged) {
  write_file(m_ws / "MEMORY.md", "keep");
  write_file(settings_path(), json{{"fileLocks", {{"enabled", true}, {"protectedPaths", {"MEMORY.md"}}}}}.dump(2));
  bool ok = true;
  const json got = answer_of("write_memory_workspace_path", {{"path", "MEMORY.md"}, {"content", "gone"}}, &ok);
  ASSERT_FALSE(ok);
  EXPECT_EQ(got, "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " + (m_ws / "MEMORY.md").string());
  EXPECT_EQ(read_file(m_ws / "MEMORY.md"), "keep");
}

// Only root MEMORY.md and DREAMS.md and the .md files under memory are listed: note.txt and the
// upper-case UP.MD are not, and neither is e.md, one level deeper than d.md. Files in the dreaming
// and daydreaming folders are grouped as "dreaming". The dreaming settings come from the
// memory-core plugin entry.
TEST_F(MemoryWorkspaceTest, OverviewListsRootAndMemoryFiles) {
  write_file(m_ws / "MEMORY.md", "m");
  write_file(m_ws / "DREAMS.md", "D");
  write_file(m_ws / "dreams.md", "d");
  for (const char* file : {"memory/a.md", "memory/dreaming/b.md", "memory/daydreaming/c.md", "memory/1/2/3/d.md",
                           "memory/1/2/3/4/e.md", "memory/note.txt", "memory/UP.MD"}) {
    write_file(m_ws / file, "x");
  }
  const fs::path other = state_dir() / "workspace-other";
  write_file(config_path(),
             json{{"agents", {{"list", {{{"id", "main"}, {"workspace", m_ws.string()}, {"identity", {{"name", "总管"}}}},
                                         {{"id", "twin"}, {"workspace", m_ws.string()}},
                                         {{"id", "other"}, {"workspace", other.string()}}}}}},
                  {"plugins", {{"entries", {{"memory-core", {{"config", {{"dreaming", {{"enabled", true}, {"frequency", "daily"}}}}}}}}}}}}
                 .dump(2));

  bool ok = false;
  const json got = answer_of("get_memory_workspace_overview", json::object(), &ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(got["dreaming"], json({{"enabled", true}, {"frequency", "daily"}}));
  EXPECT_EQ(got["workspace"]["configDir"], state_dir().string());
  // Two agents share one folder but still count as separate workspaces, so the count is three.
  EXPECT_EQ(got["workspace"]["workspaceCount"], 3);
  const json& workspaces = got["workspaces"];
  ASSERT_EQ(workspaces.size(), 3u);

  // The files are collected into a set, so their order does not matter; only the first entry is
  // checked by index.
  std::set<std::pair<std::string, std::string>> listed;
  for (const json& file : workspaces[0]["files"]) {
    listed.insert({file["relativePath"].get<std::string>(), file["category"].get<std::string>()});
  }
  const std::set<std::pair<std::string, std::string>> want = {
      {"MEMORY.md", "root"},         {"DREAMS.md", "root"},
      {"memory/a.md", "memory"},     {"memory/dreaming/b.md", "dreaming"},
      {"memory/daydreaming/c.md", "dreaming"}, {"memory/1/2/3/d.md", "memory"}};
  EXPECT_EQ(listed, want);
  EXPECT_EQ(workspaces[0]["files"][0]["agentName"], "总管");
  EXPECT_EQ(workspaces[0]["memoryDir"], (m_ws / "memory").string());
  EXPECT_EQ(workspaces[1]["files"].size(), workspaces[0]["files"].size());
  EXPECT_EQ(workspaces[1]["files"][0]["agentId"], "twin");

  // A workspace without files: the two root entries, the dreams file in lower case.
  const json& empty = workspaces[2]["files"];
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[1]["name"], "dreams.md");
  EXPECT_EQ(empty[1]["relativePath"], "dreams.md");
  EXPECT_EQ(empty[1]["exists"], false);
  // The top-level list adds up the files of every workspace: twice main's count for main and twin,
  // plus the two empty root entries.
  EXPECT_EQ(got["workspace"]["files"].size(), 2 * workspaces[0]["files"].size() + 2);


  // The kind is trimmed and its case ignored, so "  Dreams " reads DREAMS.md from main and returns
  // "D", not the lower-case file. Any other kind is refused.
  const json dreams = answer_of("read_memory_workspace_file", {{"kind", "  Dreams "}}, &ok);
  ASSERT_TRUE(ok) << dreams;
  EXPECT_EQ(dreams["kind"], "dreams");
  EXPECT_EQ(dreams["content"], "D");
  EXPECT_EQ(dreams["agentId"], "main");
  EXPECT_EQ(answer_of("read_memory_workspace_file", {{"kind", "notes"}}), "仅支持 memory 或 dreams");
}

// A configuration that is not valid JSON fails the overview with a parse-failure message instead
// of returning an empty list.
TEST_F(MemoryWorkspaceTest, InvalidConfigurationFailsTheOverview) {
  write_file(config_path(), "{ not json");
  bool ok = true;
  const json got = answer_of("get_memory_workspace_overview", json::object(), &ok);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(got.get<std::string>().starts_with("解析配置文件失败")) << got;
}

}  // namespace
