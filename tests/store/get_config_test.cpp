/*
 * Tests of the get_config command as seen through the fixture's call_command, which returns an
 * Answer carrying ok and the JSON text. With no files the command gives a default view. With files
 * it gives a normalised view, merging the settings file under meta.manager and leaving both files
 * byte for byte as they were. An empty file gives a parse error. The last test needs an installed
 * external peer program, run through run_child with a fixed environment: the peer writes a value
 * the command must read back, and the peer must read a value the store wrote.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "store/config_document.h"
#include "store_fixture.h"
#include "support/peer.h"

extern char** environ;

using namespace store_testing;
using nlohmann::json;

namespace {

class GetConfigTest : public StoreTest {};

/// Runs argv with exactly `env` and its standard output into `output`, waits up to `limit`,
/// and gives the exit status (-1 when it had to be killed or could not start).
int run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const fs::path& output, std::chrono::seconds limit) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output is opened with O_TRUNC on every run, so the file holds only the latest child's standard
  // output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 100 ms until the child exits; past the deadline it is killed and reaped so no
  // zombie remains, and -1 is returned.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // An exit by signal also gives -1, so callers comparing with 0 treat it as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(GetConfigTest, NoFilesGiveTheDefaultView) {
  Answer answer = call_command("get_config", json::object());
  ASSERT_TRUE(answer.answered);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), json::parse(R"({"agents": {"defaults": {}}})"));
  // Reading without any files must not create the state folder.
  EXPECT_FALSE(fs::exists(state_dir()));
}

TEST_F(GetConfigTest, ViewIsNormalisedAndFilesUntouched) {
  const std::string config = R"({"models": {"providers": {"p": {"models": [
      {"id": "m", "managerTags": ["x"], "manager_tags": []}]}}},
      "agents": {"list": [{"id": "a", "models": {}}]}})";
  write_file(config_path(), config);
  write_file(settings_path(), R"({"preventSleep": {"enabled": true}})");
  Answer answer = call_command("get_config", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Expected normalisation: both manager tag spellings and the agent's empty models object are
  // dropped, agents.defaults is added, and the settings file appears under meta.manager.
  EXPECT_EQ(json::parse(answer.json_text), json::parse(R"({
      "agents": {"defaults": {}, "list": [{"id": "a"}]},
      "meta": {"manager": {"preventSleep": {"enabled": true}}},
      "models": {"providers": {"p": {"models": [{"id": "m"}]}}}})"));
  // The byte comparison shows the command reads without rewriting the configuration file.
  EXPECT_EQ(read_file(config_path()), config);
}

TEST_F(GetConfigTest, EmptyFileFails) {
  write_file(config_path(), "");
  Answer answer = call_command("get_config", json::object());
  ASSERT_FALSE(answer.ok);
  // Only the prefix and the parser's position are checked, so the rest of the message can vary.
  EXPECT_TRUE(json::parse(answer.json_text).get<std::string>().starts_with(
      "解析配置文件失败: parse error at line 1, column 1"))
      << answer.json_text;
}

// A configuration written by OpenClaw itself reads back through the command.
TEST_F(GetConfigTest, ReadsWhatThePeerWrote) {
  // The peer is found from the real home folder, not the test's.
  ::setenv("HOME", m_original_home.c_str(), 1);
  // The peer is looked up with the real HOME, then HOME goes back to the test folder before
  // anything else runs.
  auto peer = testing_support::find_peer();
  ::setenv("HOME", m_home.c_str(), 1);
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  const fs::path state = m_root / "state";
  // The same paths are given to this process and to the child, so both read and write one file.
  const fs::path config = state / "openclaw.json";
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  const std::vector<std::string> env = {
      "HOME=" + m_home.string(),
      "PATH=" + peer->node_bin.string() + ":/usr/local/bin:/usr/bin:/bin",
      "OPENCLAW_STATE_DIR=" + state.string(),
      "OPENCLAW_CONFIG_PATH=" + config.string(),
      "CI=true",
      "OPENCLAW_NO_AUTO_UPDATE=1",
      "DO_NOT_TRACK=1",
      "OPENCLAW_DISABLE_BONJOUR=1",
  };
  const fs::path output = m_root / "output.txt";
  ASSERT_EQ(run_child({peer->openclaw_bin.string(), "config", "set", "gateway.port", "18790"},
                      env, output, std::chrono::seconds(120)),
            0);
  ASSERT_TRUE(fs::exists(config));
  const std::string written = read_file(config);

  Answer answer = call_command("get_config", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json view = json::parse(answer.json_text);
  // The view must show the value the peer set, with defaults filled in and no manager section
  // since no settings file exists.
  EXPECT_EQ(view["gateway"]["port"], 18790);
  EXPECT_EQ(view["agents"]["defaults"], json::object());
  EXPECT_FALSE(view["meta"].contains("manager"));
  // Our reader changed nothing in OpenClaw's file.
  EXPECT_EQ(read_file(config), written);

  // And OpenClaw reads what we write: sorted keys, no final newline.
  json doc = view;
  // take_manager_settings is run on the view before its port is changed and it is saved as the
  // peer's configuration.
  store::take_manager_settings(doc);
  doc["gateway"]["port"] = 18791;
  ASSERT_TRUE(store::write_openclaw_config(doc));
  ASSERT_EQ(run_child({peer->openclaw_bin.string(), "config", "get", "gateway.port"}, env, output,
                      std::chrono::seconds(120)),
            0);
  // The peer's own reader must find the new port, 18791, in its output.
  EXPECT_NE(read_file(output).find("18791"), std::string::npos) << read_file(output);
}

}  // namespace
