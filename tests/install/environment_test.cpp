// check_environment and check_openclaw_installed through the command table, in
// temporary homes: nothing installed, the real peer on PATH, managed runtimes.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "base/log.h"
#include "runner/runner_fixture.h"
#include "support/peer.h"

namespace {

using namespace runner_testing;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;

// HOME is moved to a temporary home, and commands are run through the same command table the page
// uses.
class EnvironmentTest : public RunnerTest {
 protected:
  // find_peer is called before the base SetUp because it locates the peer through the real HOME,
  // which the fixture then replaces.
  void SetUp() override {
    // Before the fixture moves HOME: the peer's default folder is found through it.
    m_peer = testing_support::find_peer();
    RunnerTest::SetUp();
  }

  // Tests that need the real peer are skipped where it is not installed.
  void need_peer() {
    if (!m_peer) {
      GTEST_SKIP() << "the OpenClaw peer is not installed";
    }
    testing_support::set_peer_test_environment();
  }

  /// check_environment's answer; check_openclaw_installed must agree with its flag.
  json check_environment() {
    const Answer env = call_command("check_environment", json::object());
    EXPECT_TRUE(env.ok) << env.json_text;
    const json status = json::parse(env.json_text);
    const Answer installed = call_command("check_openclaw_installed", json::object());
    EXPECT_TRUE(installed.ok) << installed.json_text;
    // The command's bare answer must equal the openclaw_installed flag in check_environment, so
    // the two cannot drift apart.
    EXPECT_EQ(json::parse(installed.json_text), status.at("openclaw_installed"));
    return status;
  }

  // check_environment looks for the managed runtime's node here, as the managed-runtime tests rely
  // on.
  fs::path managed_node() const { return m_home / "openclaw" / ".runtime" / "node" / "bin" / "node"; }

  std::optional<testing_support::Peer> m_peer;
};

TEST_F(EnvironmentTest, NothingInstalled) {
  std::ostringstream lines;
  // The "%v" pattern keeps only the message text, so the captured lines can be compared exactly.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  sink->set_pattern("%v");
  auto log = logs::get(logs::kInstaller);
  log->sinks().push_back(sink);

  const Answer answer = call_command("check_environment", json::object());
  // The sink is removed before any ASSERT can return early; otherwise the shared installer logger
  // would keep writing into a stream that no longer exists.
  log->sinks().pop_back();
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // The keys in their declared order, as the page and its tests see them.
  EXPECT_EQ(answer.json_text,
            R"({"node_installed":false,"node_version":null,"node_version_ok":false,)"
            R"("openclaw_installed":false,"openclaw_version":null,"config_dir_exists":false,)"
            R"("ready":false,"os":"linux"})");
  // A missing version is logged as "None", while the JSON answer holds null.
  EXPECT_EQ(lines.str(), "[环境检查] 开始检查系统环境...\n"
                         "[环境检查] 操作系统: linux\n"
                         "[环境检查] Node.js: installed=false, version=None, version_ok=false\n"
                         "[环境检查] OpenClaw: installed=false, version=None\n"
                         "[环境检查] 配置目录: " + state_dir().string() + ", exists=false\n"
                         "[环境检查] 环境就绪状态: ready=false\n");
  EXPECT_FALSE(json::parse(call_command("check_openclaw_installed", json::object()).json_text));
}

TEST_F(EnvironmentTest, PeerOnPathOnly) {
  need_peer();
  const fs::path bin = m_root / "bin";
  testing_support::write_openclaw_command(*m_peer, bin);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  const json status = check_environment();
  EXPECT_TRUE(status["openclaw_installed"]);
  ASSERT_TRUE(status["openclaw_version"].is_string()) << status;
  EXPECT_TRUE(status["openclaw_version"].get<std::string>().starts_with("OpenClaw 2026.5.7 ("))
      << status;
  EXPECT_FALSE(status["node_installed"]);
  EXPECT_TRUE(status["node_version"].is_null());
  EXPECT_FALSE(status["node_version_ok"]);
  EXPECT_FALSE(status["ready"]);
}

// A complete managed layout makes the environment ready without any state directory.
TEST_F(EnvironmentTest, ManagedRuntimeFromThePeerIsReady) {
  need_peer();
  testing_support::build_managed_layout(*m_peer, m_home);

  const json status = check_environment();
  EXPECT_TRUE(status["node_installed"]);
  ASSERT_TRUE(status["node_version"].is_string()) << status;
  EXPECT_TRUE(status["node_version"].get<std::string>().starts_with("v22.")) << status;
  EXPECT_TRUE(status["node_version_ok"]);
  EXPECT_TRUE(status["openclaw_installed"]);
  EXPECT_NE(status["openclaw_version"].get<std::string>().find("2026.5.7"), std::string::npos);
  EXPECT_TRUE(status["ready"]);
  // Readiness does not wait for a state directory.
  EXPECT_FALSE(status["config_dir_exists"]);
}

// The first executable system node found is linked into the managed path; the test only asserts on
// a v20 node, which must be rejected as too old.
TEST_F(EnvironmentTest, ManagedNodeOfTheSystemIsTooOld) {
  std::optional<fs::path> system_node;
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((fs::path(dir) / "node").c_str(), X_OK) == 0) {
      system_node = fs::path(dir) / "node";
      break;
    }
  }
  if (!system_node) {
    GTEST_SKIP() << "no system Node.js";
  }
  fs::create_directories(managed_node().parent_path());
  fs::create_symlink(*system_node, managed_node());

  const json status = check_environment();
  EXPECT_TRUE(status["node_installed"]);
  ASSERT_TRUE(status["node_version"].is_string()) << status;
  const std::string version = status["node_version"];
  if (!version.starts_with("v20.")) {
    GTEST_SKIP() << "the system Node.js is " << version << ", not 20";
  }
  EXPECT_FALSE(status["node_version_ok"]);
  EXPECT_FALSE(status["ready"]);
}

// The file exists but cannot be executed, so node is reported as installed with no version, and
// the environment is not ready.
TEST_F(EnvironmentTest, ManagedNodeThatFailsToRun) {
  write_file(managed_node(), "not a program\n");
  fs::permissions(managed_node(), fs::perms::owner_read | fs::perms::owner_write);

  const json status = check_environment();
  EXPECT_TRUE(status["node_installed"]);
  EXPECT_TRUE(status["node_version"].is_null());
  EXPECT_FALSE(status["node_version_ok"]);
  EXPECT_FALSE(status["ready"]);
}

// The fake openclaw exits with 1 when asked for its version, so it counts as installed, has no
// version, and the environment is not ready.
TEST_F(EnvironmentTest, OpenclawFoundButItsVersionFails) {
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);

  const json status = check_environment();
  EXPECT_TRUE(status["openclaw_installed"]);
  EXPECT_TRUE(status["openclaw_version"].is_null());
  EXPECT_FALSE(status["ready"]);
}

// A plain file at OPENCLAW_STATE_DIR still counts as an existing state directory, so the check
// tests only that the path exists, not that it is a directory.
TEST_F(EnvironmentTest, StateDirectoryThatIsAPlainFile) {
  const fs::path file = m_root / "state-file";
  write_file(file, "x");
  ::setenv("OPENCLAW_STATE_DIR", file.c_str(), 1);

  EXPECT_TRUE(check_environment()["config_dir_exists"]);
}

}  // namespace
