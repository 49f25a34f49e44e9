// uninstall_openclaw in temporary homes: the managed layout built from the real peer with a
// launcher and a state folder, a stand-in `npm` first on the runner's PATH, and a real
// gateway started through start_service; stand-ins where no peer is needed.

#include "install/uninstall.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "dispatch/command.h"
#include "dispatch/dispatch.h"
#include "gateway/gateway_fixture.h"
#include "install/commands.h"
#include "install/install_commands.h"
#include "platform/file_flags.h"
#include "support/http_server.h"

namespace {

using namespace runner_testing;
using namespace std::chrono_literals;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;

// Tests uninstall_openclaw, which stops the gateway first and then removes the program files and
// launcher, and optionally the bundled Node runtime and the state folder. Its answer is a summary
// built from fixed pieces joined by full-width commas. An npm script in ~/.local/bin writes down
// its arguments, whether the program files still existed and whether the gateway port still
// accepted connections, which proves the order of steps. The peer test runs a real gateway; the
// other fixture records the openclaw command's arguments and covers locked files, linked folders,
// a concurrent install, unsafe state folders and malformed options. kKeptSummary is the answer
// when runtime and data are kept.
const std::string kKeptSummary = "OpenClaw Core 已卸载，内置 Node Runtime 已保留，~/.openclaw 数据已保留";
// The answer when both runtime and data are removed; it also warns that a separately installed
// node may still run.
const std::string kRemovedSummary =
    "OpenClaw Core 已卸载，内置 Node Runtime 已删除，如系统已单独安装 Node.js，node 命令仍可能可用，"
    "~/.openclaw 数据已清空";

/// The names directly in `folder`, sorted; empty when it is missing.
std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads end the loop quietly, so a missing folder gives an empty set instead
  // of an exception.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// A failed answer is recorded and gives a null document, so the comparisons after it fail instead
// of the parse throwing.
json installer_result(const Answer& answer) {
  EXPECT_TRUE(answer.ok) << answer.json_text;
  return answer.ok ? json::parse(answer.json_text) : json();
}

/// A stand-in `npm` in ~/.local/bin (first on the runner's PATH) that notes its arguments, whether
/// the program files were still there and whether anything listened on `port`.
void install_stand_in_npm(const fs::path& home, int port) {
  // The script appends one arguments line, a files line only while openclaw.mjs exists, and a port
  // line from a bash /dev/tcp connect made in a subshell, so the port is probed without sending
  // any data.
  make_executable_script(home / ".local" / "bin" / "npm",
                         "#!/bin/bash\n{\n  echo \"args: $*\"\n"
                         "  [ -e \"$HOME/openclaw/openclaw.mjs\" ] && echo 'files: present'\n"
                         "  if (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                             ") 2>/dev/null; then echo 'port: open'; else echo 'port: closed'; fi\n"
                         "} >> \"$HOME/npm-calls.txt\"\n");
}

class OpenClawUninstallPeerTest : public PeerRunnerTest {
 protected:
  void TearDown() override {
    // The gateway on m_port is ended before the base teardown.
    gateway_testing::end_gateway_test(m_port);
    PeerRunnerTest::TearDown();
  }

  std::uint16_t m_port = 0;
};

TEST_F(OpenClawUninstallPeerTest, StopsTheGatewayFirstThenKeepsOrRemovesRuntimeAndData) {
  m_port = static_cast<std::uint16_t>(testing_support::free_port());
  testing_support::build_managed_layout(*m_peer, m_home);
  // The launcher in ~/.local/bin, which the uninstall is expected to remove.
  testing_support::write_openclaw_command(*m_peer, m_home / ".local" / "bin");
  install_stand_in_npm(m_home, m_port);
  json config = base_config();
  config["gateway"] = {{"mode", "local"}, {"bind", "loopback"}, {"port", m_port},
                       {"auth", {{"mode", "token"}, {"token", "uninstall-peer-token-0123456789"}}}};
  write_file(config_path(), config.dump(2));
  // A marker file that shows whether the state folder was kept.
  write_file(state_dir() / "keep.txt", "state");
  const fs::path root = m_home / "openclaw";
  const fs::path launcher = m_home / ".local" / "bin" / "openclaw";

  // A longer start poll gives a loaded machine time to bring the gateway up.
  gateway::set_start_poll_interval_for_tests(2s);
  ASSERT_TRUE(call_command("start_service", json::object()).ok);
  gateway_testing::wait_background_idle();
  // The process listening before the uninstall, for the checks after it.
  const auto listener = gateway::first_port_listener(m_port);
  ASSERT_TRUE(listener) << read_file(state_dir() / "logs" / "gateway.err.log");

  {
    SCOPED_TRACE("options absent");
    const json result = installer_result(call_command("uninstall_openclaw", json::object()));
    EXPECT_EQ(result, (json{{"success", true}, {"message", kKeptSummary}, {"error", nullptr}}));
    // files: present together with port: closed in the one npm call means npm ran before the files
    // went but after the gateway had stopped.
    EXPECT_EQ(read_file(m_home / "npm-calls.txt"),
              "args: uninstall -g openclaw\nfiles: present\nport: closed\n")
        << "the gateway was stopped before anything was removed";
    EXPECT_TRUE(gateway::list_port_listeners(m_port).empty());
    EXPECT_FALSE(gateway::is_port_reachable(m_port));
    // With the runtime kept, only the bundled runtime folder remains in the install root.
    EXPECT_EQ(entries_of(root), std::set<std::string>{".runtime"});
    EXPECT_TRUE(fs::exists(root / ".runtime" / "node" / "bin" / "node"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(launcher)));
    EXPECT_EQ(read_file(state_dir() / "keep.txt"), "state");
  }
  {
    SCOPED_TRACE("both removed");
    // The second call runs on what the first left, so it removes only the runtime and the state
    // folder.
    const json result = installer_result(call_command(
        "uninstall_openclaw", {{"options", {{"remove_node_runtime", true}, {"remove_config_data", true}}}}));
    EXPECT_EQ(result, (json{{"success", true}, {"message", kRemovedSummary}, {"error", nullptr}}));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(state_dir()));
  }
}

class OpenClawUninstallTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    // closed_port has no listener, so the npm script here always writes port: closed.
    const int port = testing_support::closed_port();
    install_stand_in_npm(m_home, port);
    install_fake_openclaw();
    // From here on any openclaw call leaves a record in m_record, so a missing m_record later
    // means openclaw never ran.
    record_into_file();
    // The stop frees the configured port: never the default one of a real gateway here.
    write_file(m_home / ".openclaw" / "openclaw.json", json{{"gateway", {{"port", port}}}}.dump());
    write_file(m_home / ".openclaw" / "keep.txt", "state");
  }

  /// The managed layout with the fake as its Node.js: what it is asked to run is recorded.
  void build_fake_layout() {
    // The install root then holds .runtime, dist, node_modules and openclaw.mjs, as the
    // malformed-options test checks at its end.
    install_fake_managed_runtime();
    write_file(m_home / "openclaw" / "dist" / "index.js", "x");
    write_file(m_home / "openclaw" / "node_modules" / "a" / "package.json", "{}");
  }
};

TEST_F(OpenClawUninstallTest, MissingInstallFolderSucceeds) {
  // A null options value counts as absent, so runtime and data are kept; with no install folder
  // npm finds no files, yet openclaw gateway stop still runs first.
  const json result = installer_result(call_command("uninstall_openclaw", {{"options", nullptr}}));
  EXPECT_EQ(result, (json{{"success", true}, {"message", kKeptSummary}, {"error", nullptr}}));
  EXPECT_EQ(read_file(m_home / "npm-calls.txt"), "args: uninstall -g openclaw\nport: closed\n");
  const Recorded calls = recorded();
  ASSERT_GE(calls.argv.size(), 3u);
  EXPECT_EQ(calls.argv[1], "gateway");
  EXPECT_EQ(calls.argv[2], "stop");
}

TEST_F(OpenClawUninstallTest, EntryThatCannotBeRemovedFailsAndKeepsTheData) {
  build_fake_layout();
  const fs::path locked = m_home / "openclaw" / "locked.txt";
  write_file(locked, "locked");
  // The immutable flag is set through an open descriptor; the test skips where that call fails.
  const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::error_code set = platform::set_immutable_attribute(fd, true);
  ::close(fd);
  if (set) {
    GTEST_SKIP() << "the immutable attribute cannot be set here: " << set.message();
  }

  const Answer answer = call_command(
      "uninstall_openclaw", {{"options", {{"remove_node_runtime", false}, {"remove_config_data", true}}}});
  // The flag is cleared before any check, so the temporary folder can still be removed afterwards.
  const int again = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  if (again >= 0) {
    (void)platform::set_immutable_attribute(again, false);
    ::close(again);
  }

  EXPECT_FALSE(answer.ok);
  // The failure text carries the first error and then the error of the fallback cleanup, joined by
  // a full-width semicolon.
  EXPECT_EQ(json::parse(answer.json_text),
            "Operation not permitted (os error 1)；兼容清理也失败：删除文件失败: Operation not permitted (os error 1)");
  // One undeletable program file stops the run before the data step, so the state folder stays
  // although remove_config_data was true, and so does the runtime.
  EXPECT_EQ(read_file(m_home / ".openclaw" / "keep.txt"), "state");
  EXPECT_TRUE(fs::exists(m_home / "openclaw" / ".runtime" / "node" / "bin" / "node"));
}

TEST_F(OpenClawUninstallTest, FoldersThatAreLinksLoseTheLinkAloneInBothModes) {
  const fs::path elsewhere = m_root / "elsewhere";
  // Runs once keeping and once removing, rebuilding both links each time because the first pass
  // removes the program link.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "runtime and data removed" : "runtime and data kept");
    fs::remove_all(m_home / "openclaw");
    fs::remove_all(elsewhere);
    write_file(elsewhere / "programs" / "openclaw.mjs", "x");
    write_file(elsewhere / "programs" / ".runtime" / "node" / "bin" / "node", "x");
    // The linked data folder holds a config on a closed port, so the gateway stop never touches a
    // real port.
    write_file(elsewhere / "data" / "openclaw.json", json{{"gateway", {{"port", testing_support::closed_port()}}}}.dump());
    fs::create_directory_symlink(elsewhere / "programs", m_home / "openclaw");
    fs::remove_all(m_home / ".openclaw");
    fs::create_directory_symlink(elsewhere / "data", m_home / ".openclaw");

    const json result = installer_result(call_command(
        "uninstall_openclaw", {{"options", {{"remove_node_runtime", full}, {"remove_config_data", full}}}}));
    EXPECT_EQ(result["success"], true);
    // A linked folder is reported by its full path in place of its usual piece; when data is kept,
    // the usual kept piece follows.
    const std::string root_piece = (m_home / "openclaw").string() + " 是符号链接，只移除了链接，未删除其指向的内容";
    EXPECT_EQ(result["message"],
              full ? root_piece + "，" + (m_home / ".openclaw").string() + " 是符号链接，只移除了链接，未删除其指向的内容"
                   : root_piece + "，~/.openclaw 数据已保留");
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_home / "openclaw")));
    // The data link survives only when data is kept, and in neither mode is anything under
    // elsewhere deleted.
    EXPECT_EQ(fs::exists(fs::symlink_status(m_home / ".openclaw")), !full);
    EXPECT_EQ(read_file(elsewhere / "programs" / "openclaw.mjs"), "x");
    EXPECT_TRUE(fs::exists(elsewhere / "programs" / ".runtime" / "node" / "bin" / "node"));
    EXPECT_TRUE(fs::exists(elsewhere / "data" / "openclaw.json"));
  }

  // A real install folder whose runtime is a link: the folder goes, the runtime's target stays.
  fs::remove_all(elsewhere);
  write_file(elsewhere / "runtime" / "node" / "bin" / "node", "x");
  build_fake_layout();
  // Only the runtime inside a real install folder becomes a link, so the folder goes and the
  // runtime piece names that link.
  fs::remove_all(m_home / "openclaw" / ".runtime");
  fs::create_directory_symlink(elsewhere / "runtime", m_home / "openclaw" / ".runtime");
  const json result = installer_result(call_command(
      "uninstall_openclaw", {{"options", {{"remove_node_runtime", true}, {"remove_config_data", false}}}}));
  EXPECT_EQ(result["message"], "OpenClaw Core 已卸载，" + (m_home / "openclaw" / ".runtime").string() +
                                   " 是符号链接，只移除了链接，未删除其指向的内容，~/.openclaw 数据已保留");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_home / "openclaw")));
  EXPECT_TRUE(fs::exists(elsewhere / "runtime" / "node" / "bin" / "node"));
}

TEST_F(OpenClawUninstallTest, WaitsForARunningInstallBeforeTouchingAnything) {
  build_fake_layout();
  std::promise<void> entered;
  std::promise<void> release;
  // The installer body blocks inside run_installer_body until release is set, keeping an install
  // running while the uninstall is called.
  std::thread installer([&] {
    install::run_installer_body([&] {
      entered.set_value();
      release.get_future().wait();
      return install::installer_success("done");
    });
  });
  entered.get_future().wait();
  std::promise<Answer> answered;
  std::thread uninstall([&] { answered.set_value(call_command("uninstall_openclaw", json::object())); });
  auto answer = answered.get_future();

  // No answer within one second, no openclaw call recorded and the program file still present
  // together show that the uninstall waited.
  EXPECT_EQ(answer.wait_for(1s), std::future_status::timeout) << "the uninstall went ahead under the install";
  EXPECT_FALSE(fs::exists(m_record)) << "nothing was stopped";
  EXPECT_TRUE(fs::exists(m_home / "openclaw" / "openclaw.mjs"));
  // Releasing the install lets the uninstall go on; both threads are joined before the answer is
  // read, so the promises outlive their users.
  release.set_value();
  installer.join();
  uninstall.join();
  EXPECT_EQ(installer_result(answer.get())["message"], kKeptSummary);
  EXPECT_EQ(entries_of(m_home / "openclaw"), std::set<std::string>{".runtime"});
}

TEST_F(OpenClawUninstallTest, UnsafeFoldersAreRefusedBeforeAnythingRuns) {
  build_fake_layout();
  // A link to home, so the check must resolve links instead of comparing text.
  fs::create_directory_symlink(m_home, m_root / "home-link");
  struct Case {
    const char* name;
    std::string state_dir;
    std::string shown;
  };
  // Each state folder would make data removal delete home, an ancestor of home, the root, or a
  // relative path; the refusal shows the value as given, trailing slash and dot-dot included.
  const Case cases[] = {
      {"the home folder", m_home.string(), m_home.string()},
      {"the home folder with a trailing slash", m_home.string() + "/", m_home.string() + "/"},
      {"an ancestor of home", m_root.string(), m_root.string()},
      {"the root", "/", "/"},
      {"a link to home", (m_root / "home-link").string(), (m_root / "home-link").string()},
      {"a relative folder", "state", "state"},
      {"home through a dot-dot", (m_home / "sub" / "..").string(), (m_home / "sub" / "..").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("OPENCLAW_STATE_DIR", c.state_dir.c_str(), 1);
    const Answer answer = call_command(
        "uninstall_openclaw", {{"options", {{"remove_node_runtime", true}, {"remove_config_data", true}}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text), "卸载已取消，目录不安全: " + c.shown);
  }
  // The refusals come before the gateway stop and the npm call, and nothing is removed.
  EXPECT_FALSE(fs::exists(m_record)) << "openclaw never ran";
  EXPECT_FALSE(fs::exists(m_home / "npm-calls.txt")) << "npm never ran";
  EXPECT_TRUE(fs::exists(m_home / "openclaw" / "openclaw.mjs"));
  EXPECT_EQ(read_file(m_home / ".openclaw" / "keep.txt"), "state");

  // Without remove_config_data the state directory is not a target.
  ::setenv("OPENCLAW_STATE_DIR", m_home.c_str(), 1);
  // The flags are runtime then data; with data kept, home as the state folder passes.
  EXPECT_TRUE(install::check_removal_targets({true, false}));
}

TEST_F(OpenClawUninstallTest, MalformedOptionsAreRefusedBeforeAnythingRuns) {
  build_fake_layout();
  const std::string kPrefix = "invalid args `options` for command `uninstall_openclaw`: ";
  struct Case {
    const char* name;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {"only remove_node_runtime", R"({"options":{"remove_node_runtime":true}})",
       "missing field `remove_config_data`"},
      {"a field given twice",
       R"({"options":{"remove_node_runtime":false,"remove_config_data":false,"remove_node_runtime":false}})",
       "duplicate field `remove_node_runtime`"},
      {"a text for a boolean", R"({"options":{"remove_node_runtime":"yes","remove_config_data":false}})",
       "invalid type: string, expected a boolean for field `remove_node_runtime`"},
      {"not an object", R"({"options":[true,true]})", "invalid type: sequence, expected struct"},
  };
  // The command row is looked up so the options go through the same argument decoding the bridge
  // uses, without call_command.
  const auto rows = install::command_rows();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [](const dispatch::Command& c) { return c.name == "uninstall_openclaw"; });
  ASSERT_NE(row, rows.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a whole bridge message, so a repeated member is caught while parsing and passed
    // on through repeated_members.
    const auto message = app::parse_bridge_message(
        R"({"id":1,"cmd":"uninstall_openclaw","args":)" + c.message + "}");
    ASSERT_TRUE(message);
    std::optional<std::string> failure;
    dispatch::Call call{message->cmd, dispatch::Payload(message->args),
                        [&failure](bool ok, std::string text) {
                          if (!ok) {
                            failure = json::parse(text).get<std::string>();
                          }
                        },
                        message->repeated_members};
    dispatch::run_command(*row, call);
    EXPECT_EQ(failure, kPrefix + c.want);
  }
  EXPECT_FALSE(fs::exists(m_record)) << "openclaw never ran";
  // Every options error comes before the uninstall runs, so the layout is intact.
  EXPECT_EQ(entries_of(m_home / "openclaw"),
            (std::set<std::string>{".runtime", "dist", "node_modules", "openclaw.mjs"}));
}

TEST(UninstallSummary, PiecesJoinedByTheFullWidthComma) {
  // The pieces always come in the same order: core removed, runtime kept or removed (with the node
  // warning when removed), then data kept or cleared.
  EXPECT_EQ(install::build_uninstall_summary(false, false), kKeptSummary);
  EXPECT_EQ(install::build_uninstall_summary(true, true), kRemovedSummary);
  EXPECT_EQ(install::build_uninstall_summary(true, false),
            "OpenClaw Core 已卸载，内置 Node Runtime 已删除，如系统已单独安装 Node.js，node 命令仍可能可用，"
            "~/.openclaw 数据已保留");
  EXPECT_EQ(install::build_uninstall_summary(false, true),
            "OpenClaw Core 已卸载，内置 Node Runtime 已保留，~/.openclaw 数据已清空");
}

}  // namespace
