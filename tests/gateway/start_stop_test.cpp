// Gateway start, stop, restart and port clean-up with the fake openclaw as the gateway.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "device/connect_params.h"
#include "device/dashboard_links.h"
#include "gateway/gateway_fixture.h"
#include "gateway/owner_record.h"
#include "gateway/port_hold.h"
#include "gateway/status.h"
#include "support/other_user_listener.h"
#include "support/peer.h"

namespace {

using namespace gateway_testing;
using testing_support::ChildProcess;

// A generated gateway token must match this in full (regex_match), so it must be exactly 48
// lowercase hex digits.
const std::regex kToken("[0-9a-f]{48}");

// Each case lists what apply_gateway_start_defaults must leave in "gateway". A missing, blank or
// non-text mode becomes "local", and "remote" is kept. A port that is missing, textual, zero,
// negative, above 65535 or fractional becomes 18789, while 19000 is kept. For example, {"port":
// "18790"} yields {"mode": "local", "port": 18789}.
TEST(GatewayStartDefaults, MissingModeAndInvalidPortsAreFilledOthersKept) {
  struct Case {
    const char* name;
    json document;
    json want_gateway;  // without auth, checked apart
  };
  const std::vector<Case> cases = {
      {"empty document", json::object(), {{"mode", "local"}, {"port", 18789}}},
      {"no mode, port as text", {{"gateway", {{"port", "18790"}}}}, {{"mode", "local"}, {"port", 18789}}},
      {"remote stays", {{"gateway", {{"mode", "remote"}, {"port", 19000}}}}, {{"mode", "remote"}, {"port", 19000}}},
      {"blank mode", {{"gateway", {{"mode", "  "}, {"port", 19000}}}}, {{"mode", "local"}, {"port", 19000}}},
      {"mode no text", {{"gateway", {{"mode", 5}, {"port", 19000}}}}, {{"mode", "local"}, {"port", 19000}}},
      {"port 0", {{"gateway", {{"mode", "local"}, {"port", 0}}}}, {{"mode", "local"}, {"port", 18789}}},
      {"port -1", {{"gateway", {{"mode", "local"}, {"port", -1}}}}, {{"mode", "local"}, {"port", 18789}}},
      {"port 70000", {{"gateway", {{"mode", "local"}, {"port", 70000}}}}, {{"mode", "local"}, {"port", 18789}}},
      {"port 18789.5", {{"gateway", {{"mode", "local"}, {"port", 18789.5}}}}, {{"mode", "local"}, {"port", 18789}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json document = c.document;
    gateway::apply_gateway_start_defaults(document);
    // The auth member is removed before comparing, because the start may add a generated token
    // that no fixed expectation could match.
    json gateway_member = document["gateway"];
    gateway_member.erase("auth");
    EXPECT_EQ(gateway_member, c.want_gateway);
  }

  // A "gateway" member that is not an object, or a document that is not an object, passes through
  // byte for byte, and the other members stay as they were.
  json other = {{"gateway", "not an object"}, {"models", {{"x", 1}}}};
  gateway::apply_gateway_start_defaults(other);
  EXPECT_EQ(other, (json{{"gateway", "not an object"}, {"models", {{"x", 1}}}}));
  json list = json::array({1, 2});
  gateway::apply_gateway_start_defaults(list);
  EXPECT_EQ(list, json::array({1, 2}));
}

TEST(GatewayStartDefaults, PidListsAndCmdPaths) {
  // Pids are joined with ", " inside brackets. A single pid still gets brackets.
  EXPECT_EQ(gateway::format_pid_list({1234, 5678}), "[1234, 5678]");
  EXPECT_EQ(gateway::format_pid_list({4242}), "[4242]");
  // A path ending in .cmd is run through `cmd /c`. Any other path is run directly, followed by the
  // given arguments.
  EXPECT_EQ(gateway::gateway_program_argv("C:/npm/openclaw.cmd", {"gateway", "--port", "18789"}),
            (std::vector<std::string>{"cmd", "/c", "C:/npm/openclaw.cmd", "gateway", "--port", "18789"}));
  EXPECT_EQ(gateway::gateway_program_argv("/usr/bin/openclaw", {"gateway"}),
            (std::vector<std::string>{"/usr/bin/openclaw", "gateway"}));
}

// runs_openclaw decides whether a process is an OpenClaw gateway. It matches path components and
// never substrings: openclaw2, openclaw-tools and openclaw-extra do not count. A ".." that leaves
// the managed tree does not count. A relative script counts only when a known working folder puts
// it in the managed tree. A preloaded module (-r) or inline code (-e) does not make the script
// OpenClaw's. Only node-named interpreters (node, node22) qualify, and a bare "openclaw" title
// counts only for node.
TEST(RunsOpenclaw, OnlyOpenClawsOwnEntryOrProgramIsAGateway) {
  const fs::path managed = "/home/u/openclaw";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> argv;
    fs::path cwd;
    bool want;
  };
  const std::vector<Case> cases = {
      {"the openclaw program", "openclaw", {"/usr/bin/openclaw", "gateway"}, {}, true},
      {"Node.js under OpenClaw's process title", "node", {"openclaw", "", ""}, {}, true},
      {"Node.js under a subcommand's title", "node", {"openclaw-gateway"}, {}, true},
      {"the npm package's entry", "node", {"node", "/usr/lib/node_modules/openclaw/openclaw.mjs", "gateway"}, {}, true},
      {"an entry in a package folder named openclaw", "node", {"node", "/opt/openclaw/openclaw.mjs", "gateway"}, {}, true},
      {"a file of the npm package, after options", "node22",
       {"node22", "--no-warnings", "--disable-warning=ExperimentalWarning", "/x/node_modules/openclaw/dist/entry.js", "gateway"}, {}, true},
      {"the npm package's folder", "node", {"node", "/x/node_modules/openclaw", "gateway"}, {}, true},
      {"the managed tree, relative to its working folder", "node", {"node", "openclaw.mjs", "gateway"}, managed, true},
      {"a file anywhere in the managed tree", "node", {"node", "/home/u/openclaw/dist/entry.js"}, {}, true},
      {"npm's link named openclaw", "node", {"node", "/usr/local/bin/openclaw", "gateway", "--port", "18789"}, {}, true},
      {"notes with openclaw in the name", "node", {"node", "/home/u/notes/openclaw-notes.js"}, {}, false},
      {"a folder whose name starts with openclaw", "node", {"node", "/home/u/openclaw-tools/server.js"}, {}, false},
      {"a sibling of the managed tree", "node", {"node", "/home/u/openclaw2/server.js"}, {}, false},
      {"out of the managed tree by ..", "node", {"node", "/home/u/openclaw/../notes/openclaw.js"}, {}, false},
      {"another package beginning with openclaw", "node", {"node", "/x/node_modules/openclaw-extra/index.js"}, {}, false},
      {"OpenClaw's code preloaded into another script", "node",
       {"node", "-r", "/x/node_modules/openclaw/hook.js", "/home/u/app.js"}, {}, false},
      {"code on the command line", "node", {"node", "-e", "require('/x/node_modules/openclaw')"}, {}, false},
      {"a relative script with no known working folder", "node", {"node", "openclaw.mjs"}, {}, false},
      {"a title that is a file name", "node", {"openclaw-notes.js"}, {}, false},
      {"another interpreter on OpenClaw's files", "python3", {"python3", "/x/node_modules/openclaw/a.py"}, {}, false},
      {"another program titled openclaw", "bash", {"openclaw"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only program, argv and cwd are set. The other fields of the identity keep their defaults, so
    // the decision must rest on these three.
    platform::ProcessIdentity who;
    who.program = c.program;
    who.argv = c.argv;
    who.cwd = c.cwd;
    EXPECT_EQ(gateway::runs_openclaw(who, managed), c.want);
  }
}

class StartStopTest : public GatewayTest {};

// Checks a full start: the configuration sync, the spawned command, the environment, detaching,
// descriptor hygiene, log capture, the owner record, the manager.log lines, and the refusal of a
// second start.
TEST_F(StartStopTest, StartSyncsTheConfigurationAndRunsTheGatewayDetachedWithItsEnvironment) {
  const fs::path fake = install_fake_openclaw();
  record_into_file();
  write_gateway_config({{"port", m_port}});
  // The env file supplies FEISHU_APP_ID, which must reach the gateway. Its PATH must not win over
  // the start's extended PATH.
  write_file(state_dir() / "env", "export FEISHU_APP_ID=\"cli_a1\"\nexport PATH=\"/from/env/file\"\n");
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  ::setenv("FAKE_OPENCLAW_STDOUT", "gateway says hello\n", 1);
  ::setenv("FAKE_OPENCLAW_FD_FILE", (m_root / "fds.txt").c_str(), 1);
  ::setenv("FAKE_OPENCLAW_PIDFILE", (m_root / "pid.txt").c_str(), 1);

  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error();
  // The fake writes its own pid, so this is the child the start spawned, and it must match the PID
  // in the answer.
  const pid_t child = read_pid(m_root / "pid.txt");
  EXPECT_EQ(*started, "服务已启动，PID: " + std::to_string(child));

  // The start writes back mode "local", the port and token auth, with a freshly generated token,
  // before spawning.
  const json saved = json::parse(read_file(config_path()));
  EXPECT_EQ(saved["gateway"]["mode"], "local");
  EXPECT_EQ(saved["gateway"]["port"], m_port);
  EXPECT_EQ(saved["gateway"]["auth"]["mode"], "token");
  const std::string token = saved["gateway"]["auth"]["token"];
  EXPECT_TRUE(std::regex_match(token, kToken));

  const auto runs = gateway_runs();
  ASSERT_EQ(runs.size(), 1u);
  // Without a managed runtime, the found openclaw program is run directly with "gateway --port
  // <port>".
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{fake.string(), "gateway", "--port", std::to_string(m_port)}));
  const auto& env = runs[0].env;
  EXPECT_EQ(env.at("FEISHU_APP_ID"), "cli_a1");
  EXPECT_NE(env.at("PATH"), "/from/env/file") << "the extended PATH replaces the env file's";
  EXPECT_NE(env.at("PATH").find("/usr/bin"), std::string::npos);
  EXPECT_EQ(env.at("OPENCLAW_CONFIG_PATH"), config_path().string());
  EXPECT_EQ(env.at("OPENCLAW_STATE_DIR"), state_dir().string());
  // The token saved in the file is also handed to the gateway through the environment.
  // OPENCLAW_HOME is set only for a managed runtime (see the next test).
  EXPECT_EQ(env.at("OPENCLAW_GATEWAY_TOKEN"), token);
  EXPECT_FALSE(env.contains("OPENCLAW_HOME"));

  // A session id equal to the pid means the child called setsid, so it does not share the
  // manager's session.
  EXPECT_EQ(::getsid(child), child) << "the gateway runs in a session of its own";
  // The fake lists the descriptors it found open, one number each. Any number above 2 would be a
  // descriptor of the manager leaking into the gateway.
  std::istringstream fds(read_file(m_root / "fds.txt"));
  std::vector<int> inherited;
  for (int fd; fds >> fd;) {
    inherited.push_back(fd);
  }
  EXPECT_FALSE(inherited.empty());
  for (int fd : inherited) {
    EXPECT_LE(fd, 2) << "only the three standard streams are inherited";
  }
  // The gateway's stdout goes to gateway.log in the state directory.
  EXPECT_EQ(read_file(state_dir() / "logs" / "gateway.log"), "gateway says hello\n");

  const auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  // The owner record ties the spawned pid to the port. Later stops and clean-ups use it to tell
  // the manager's own gateway from a foreign one.
  EXPECT_EQ(record->pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(record->port, m_port);
  const std::string log = manager_log();
  EXPECT_NE(log.find("[服务] 开始启动 OpenClaw 服务"), std::string::npos);
  EXPECT_NE(log.find("[服务] 使用后台 gateway 进程启动"), std::string::npos);
  EXPECT_NE(log.find("[服务] 启动成功，PID " + std::to_string(child)), std::string::npos);

  // The manager's own gateway is not started twice.
  const auto again = gateway::start_gateway_service();
  ASSERT_FALSE(again);
  // The second start fails without spawning, so gateway_runs stays at one.
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(gateway_runs().size(), 1u);
}

// A managed runtime under ~/openclaw takes precedence over the launcher in ~/.local/bin. That
// launcher exits 9, so running it would fail the start. The start runs the runtime's node on
// openclaw.mjs, with the managed root as working folder and OPENCLAW_HOME. In password mode no
// token is passed, and the saved auth is left unchanged.
TEST_F(StartStopTest, ManagedRuntimeRunsNodeOnTheEntryInTheManagedFolder) {
  install_fake_managed_runtime();
  // The installer's launcher, which the search finds; the start runs the runtime directly.
  runner_testing::make_executable_script(m_home / ".local" / "bin" / "openclaw", "#!/bin/sh\nexit 9\n");
  record_into_file();
  write_gateway_config({{"mode", "local"}, {"auth", {{"mode", "password"}, {"password", "pw"}}}});
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  ::setenv("FAKE_OPENCLAW_CWD_FILE", (m_root / "cwd.txt").c_str(), 1);

  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error();
  const auto runs = gateway_runs();
  ASSERT_EQ(runs.size(), 1u);
  const fs::path root = m_home / "openclaw";
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{(root / ".runtime/node/bin/node").string(),
                                                     (root / "openclaw.mjs").string(), "gateway", "--port",
                                                     std::to_string(m_port)}));
  EXPECT_EQ(runs[0].env.at("OPENCLAW_HOME"), root.string());
  EXPECT_FALSE(runs[0].env.contains("OPENCLAW_GATEWAY_TOKEN")) << "no token outside token mode";
  EXPECT_EQ(read_file(m_root / "cwd.txt"), root.string());
  EXPECT_EQ(json::parse(read_file(config_path()))["gateway"]["auth"],
            (json{{"mode", "password"}, {"password", "pw"}}));
}

// The package declares engines.node with an OR of two ranges. The runtime's version, taken from
// the scripted `--version` answer, is checked before anything is spawned. v22.14.0 is below both
// ranges, v25.2.0 falls in the gap (<25 fails, and it is not >=26.1.0), and v26.1.0 satisfies the
// second range.
TEST_F(StartStopTest, ARuntimeOutsideTheEnginesOpenClawDeclaresFailsTheStartBeforeTheSpawn) {
  install_fake_managed_runtime();
  runner_testing::make_executable_script(m_home / ".local" / "bin" / "openclaw", "#!/bin/sh\nexit 9\n");
  write_file(m_home / "openclaw" / "package.json",
             R"({"name":"openclaw","version":"2026.9.6","engines":{"node":">=24.16.0 <25 || >=26.1.0"}})");
  record_into_file();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  const std::string node = (m_home / "openclaw" / ".runtime" / "node" / "bin" / "node").string();
  struct Case {
    const char* name;
    const char* node_version;
    std::optional<std::string> want_error;
  };
  const std::vector<Case> cases = {
      {"Node.js 22 for a package asking for 24.16 or 26.1", "v22.14.0",
       "启动服务失败: OpenClaw 2026.9.6 需要 Node.js >=24.16.0 <25 || >=26.1.0，当前使用的是 " + node +
           " 的 Node.js v22.14.0"},
      {"Node.js 25, between the two", "v25.2.0",
       "启动服务失败: OpenClaw 2026.9.6 需要 Node.js >=24.16.0 <25 || >=26.1.0，当前使用的是 " + node +
           " 的 Node.js v25.2.0"},
      {"Node.js 26.1", "v26.1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts the runtime's answer to `--version`, so the same node binary reports a
    // different version per case.
    script_answers(json::array({{{"args", {"--version"}}, {"stdout", std::string(c.node_version) + "\n"}}}));
    const auto started = gateway::start_gateway_service();
    if (c.want_error) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), *c.want_error);
      EXPECT_TRUE(gateway_runs().empty()) << "nothing was spawned";
    } else {
      ASSERT_TRUE(started) << started.error();
      EXPECT_EQ(gateway_runs().size(), 1u);
      // The passing case stops its gateway, so no listener is left on the fixture's port.
      ASSERT_TRUE(gateway::stop_gateway_service());
    }
  }
}

// Without an openclaw program the start fails first, and the configuration file stays
// byte-identical, because no defaults or token are written.
TEST_F(StartStopTest, StartWithoutOpenclawFailsBeforeTouchingTheConfiguration) {
  write_gateway_config({{"port", m_port}});
  const std::string before = read_file(config_path());
  const auto started = gateway::start_gateway_service();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "找不到 openclaw 命令，请先完成安装");
  EXPECT_EQ(read_file(config_path()), before);
}

// A symlink at gateway.log points at a file outside the logs. A FIFO sits at gateway.err.log.
// gateway.log is checked first, so the symlink is reported and the FIFO only after the link is
// removed. The file the link points to keeps its content, and neither check replaces the FIFO.
TEST_F(StartStopTest, ALinkOrAFifoAtAGatewayLogStopsTheStartUntouched) {
  install_fake_openclaw();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  write_file(m_root / "victim.txt", "precious data\n");
  const fs::path logs = state_dir() / "logs";
  fs::create_directories(logs);
  fs::create_symlink(m_root / "victim.txt", logs / "gateway.log");
  ASSERT_EQ(::mkfifo((logs / "gateway.err.log").c_str(), 0600), 0);

  auto outcome = gateway::start_gateway_service();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "启动服务失败: 日志文件无法写入 (" + (logs / "gateway.log").string() + "): 是符号链接");
  EXPECT_EQ(read_file(m_root / "victim.txt"), "precious data\n");
  EXPECT_TRUE(gateway::list_port_listeners(m_port).empty()) << "nothing was started";

  fs::remove(logs / "gateway.log");
  outcome = gateway::start_gateway_service();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "启动服务失败: 日志文件无法写入 (" + (logs / "gateway.err.log").string() + "): 不是普通文件");
  EXPECT_TRUE(fs::is_fifo(logs / "gateway.err.log"));
}

// The fake sleeps 60 s without listening, so each start runs into the time-out. The first error is
// built from the error log's tail: blank and whitespace-only lines are dropped and the rest joined
// with " | ". For example, "first error\n\n  \nsecond error\n" gives "first error | second error".
TEST_F(StartStopTest, TimeOutsNameTheErrorTailOrTheLiveChild) {
  install_fake_openclaw();
  write_local_config();
  const std::string prefix = "服务启动超时（15秒），";
  gateway::set_start_poll_interval_for_tests(20ms);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "60000", 1);
  ::setenv("FAKE_OPENCLAW_PIDFILE", (m_root / "pid.txt").c_str(), 1);

  ::setenv("FAKE_OPENCLAW_STDERR", "first error\n\n  \nsecond error\n", 1);
  auto outcome = gateway::start_gateway_service();
  // The timed-out child is still alive, so it is registered for ending when the test finishes.
  stop_at_end(read_pid(m_root / "pid.txt"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), prefix + "gateway.err.log: first error | second error");
  EXPECT_NE(manager_log().find("[服务] 启动超时，gateway.err.log 尾部: first error | second error"),
            std::string::npos);
  ::unsetenv("FAKE_OPENCLAW_STDERR");
  // The error log is removed, so the second start has no tail and must report the still-running
  // pid instead.
  fs::remove(state_dir() / "logs" / "gateway.err.log");

  // Alive and silent, never listening.
  outcome = gateway::start_gateway_service();
  const pid_t silent = read_pid(m_root / "pid.txt");
  stop_at_end(silent);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), prefix + "后台进程仍在运行但端口未就绪（PID: " + std::to_string(silent) +
                                 "），请检查 gateway.err.log");
}

// Here the fake exits at once. A one-second poll means an exit detected within the first poll
// cannot be a time-out. An exit with an empty error log gets a generic message. A non-empty one
// names its joined tail, both in the answer and in manager.log.
TEST_F(StartStopTest, AGatewayThatEndsDuringTheStartEndsItAtOnceWithItsErrorTail) {
  install_fake_openclaw();
  write_local_config();
  // A poll long enough to tell an early end from a time-out.
  gateway::set_start_poll_interval_for_tests(1s);
  ::setenv("FAKE_OPENCLAW_PIDFILE", (m_root / "pid.txt").c_str(), 1);

  // Silent: reaped, so not taken for alive.
  auto outcome = gateway::start_gateway_service();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "启动服务失败: gateway 进程在启动中退出，请检查 openclaw 日志");
  const pid_t ended = read_pid(m_root / "pid.txt");
  // process_is_alive is false and no process entry remains, so the start reaped the child instead
  // of leaving a zombie.
  EXPECT_FALSE(gateway::process_is_alive(static_cast<std::uint32_t>(ended)));
  EXPECT_FALSE(runner_testing::process_exists(ended)) << "no zombie is left behind";

  ::setenv("FAKE_OPENCLAW_STDERR", "Config invalid\nbad key: installer\n", 1);
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  outcome = gateway::start_gateway_service();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "启动服务失败: gateway 进程在启动中退出，gateway.err.log: Config invalid | bad key: installer");
  EXPECT_NE(manager_log().find("[服务] gateway 进程在启动中退出，gateway.err.log 尾部: Config invalid | bad key: installer"),
            std::string::npos);
}

// The owner record names pid 4242, but nothing listens on the port. The stop command fails, so the
// stop falls back to local port clean-up and logs the command's stderr. It still answers "not
// running" and removes the owner record.
TEST_F(StartStopTest, StopWithNothingListeningAndAFailingStopCommand) {
  install_fake_openclaw();
  write_local_config();
  ASSERT_TRUE(gateway::write_gateway_owner(m_port, 4242));
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  ::setenv("FAKE_OPENCLAW_STDERR", "Gateway service disabled", 1);
  const auto stopped = gateway::stop_gateway_service();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "服务未在运行");
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
  EXPECT_NE(manager_log().find("[服务] openclaw gateway stop 失败，回退到本地端口清理: Gateway service disabled"),
            std::string::npos);
}

// The stop ends the gateway, not what it opened of other programs (a browser an agent opened,
// detached, with the gateway's environment).
TEST_F(StartStopTest, OwnGatewayIsStoppedByTermWithoutTheStopCommand) {
  // Each case lists the manager.log lines its path must write. A gateway that ends on TERM is
  // reported as exited. One that ignores TERM leaves the port held, which leads to listing the
  // holders and a forced release.
  struct Case {
    const char* name;
    bool ignores_term;
    std::vector<std::string> want_lines;
  };
  const std::string port = std::to_string(m_port);
  const std::vector<Case> cases = {
      {"ends on TERM", false, {"[服务] Gateway 已退出", "[服务] 服务已停止"}},
      {"ignores TERM",
       true,
       {"[服务] Gateway 收到停止信号后端口 " + port + " 尚未释放，继续本地清理",
        "[服务] 检测到端口 " + port + " 被占用，准备清理进程: [", "[服务] 端口 " + port + " 已强制释放",
        "[服务] 服务已停止"}},
  };
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  // The fake starts another process and writes that process's pid to this file. It stands for
  // something the gateway opened, which must survive the stop.
  const fs::path opened_file = m_root / "opened.txt";
  ::setenv("FAKE_OPENCLAW_OPENS", opened_file.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ignores_term) {
      ::setenv("FAKE_OPENCLAW_IGNORE_TERM", "1", 1);
    }
    // The file is removed before each case, so read_pid cannot return the previous case's pid.
    fs::remove(opened_file);
    ASSERT_TRUE(gateway::start_gateway_service());
    const auto pid = gateway::first_port_listener(m_port);
    ASSERT_TRUE(pid);
    pid_t opened = 0;
    // Waits up to 200 × 10 ms = 2 s for the fake to write the opened process's pid.
    for (int i = 0; i < 200 && (opened = read_pid(opened_file)) <= 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(opened, 0);
    // The opened process outlives the stop by design, so the fixture must end it.
    stop_at_end(opened);
    // Only the log written after this offset belongs to this case's stop.
    const std::size_t before = manager_log().size();

    const auto stopped = gateway::stop_gateway_service();
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, "服务已停止");
    EXPECT_TRUE(gateway::list_port_listeners(m_port).empty());
    EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
    // The recorded invocations contain no "stop" line: the manager's own gateway is stopped by a
    // signal, not through `openclaw gateway stop`.
    EXPECT_EQ(read_file(m_record).find("\nstop\n"), std::string::npos) << "`openclaw gateway stop` never ran";
    const std::string log = manager_log().substr(before);
    EXPECT_NE(log.find(fmt::format("[服务] 向本管理器启动的 Gateway 发送停止信号，PID {}", *pid)), std::string::npos) << log;
    for (const std::string& line : c.want_lines) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_TRUE(gateway::process_is_alive(static_cast<std::uint32_t>(opened))) << "what the gateway opened still runs";
    // The opened process's pid never appears in the stop's log, so the stop never targeted it.
    EXPECT_EQ(log.find(fmt::format("PID {}", opened)), std::string::npos) << log;
    ::unsetenv("FAKE_OPENCLAW_IGNORE_TERM");
  }
}

// OpenClaw's full restart hands over to a fresh process it spawns detached, in a session of its
// own, with the gateway's environment: listening by the time the start looks, that one is still
// the gateway the start launched.
TEST_F(StartStopTest, AFreshProcessTheGatewayHandedOverToIsStillTheStarts) {
  // The fake hands over to a fresh process, which writes its pid to fresh.txt and becomes the
  // listener. The start must report that pid and record it as owner, not the pid it spawned.
  install_fake_openclaw();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  ::setenv("FAKE_OPENCLAW_PIDFILE", (m_root / "pid.txt").c_str(), 1);
  ::setenv("FAKE_OPENCLAW_HAND_OVER", (m_root / "fresh.txt").c_str(), 1);

  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error();
  const pid_t spawned = read_pid(m_root / "pid.txt");
  const pid_t fresh = read_pid(m_root / "fresh.txt");
  EXPECT_EQ(::getsid(fresh), fresh) << "the fresh process leads a session of its own";
  EXPECT_NE(fresh, spawned);
  EXPECT_EQ(*started, "服务已启动，PID: " + std::to_string(fresh));
  const auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, static_cast<std::uint32_t>(fresh));
}

class PortCleanUpTest : public GatewayTest {
 protected:
  // A listener of the test's own (the fake as `gateway --port`, named `program`, run through
  // `prefix` when given), ignoring TERM when asked.
  void start_listener(bool ignore_term, const std::string& program = "openclaw",
                      std::vector<std::string> prefix = {}) {
    // The child gets the test's environment minus every FAKE_OPENCLAW_ setting, so behaviour set
    // up for the gateway (sleeps, exits, pidfiles) does not leak into this listener. It then gets
    // only the settings given here.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (!std::string_view(*e).starts_with("FAKE_OPENCLAW_")) {
        env.emplace_back(*e);
      }
    }
    env.emplace_back("FAKE_OPENCLAW_LISTEN_AFTER_MS=0");
    if (ignore_term) {
      env.emplace_back("FAKE_OPENCLAW_IGNORE_TERM=1");
    }
    // A prefix such as setpriv comes first and runs the fake named `program` as the rest of the
    // command line.
    std::vector<std::string> argv = std::move(prefix);
    for (const std::string& arg : {fake_named(program).string(), std::string("gateway"), std::string("--port"),
                                   std::to_string(m_port)}) {
      argv.push_back(arg);
    }
    ASSERT_TRUE(m_listener.start(argv, env, m_root / "listener.log"));
    // Waits up to 200 × 20 ms = 4 s for any listener. The assertion then requires the only one to
    // be this child's pid. With setpriv as prefix, this relies on setpriv running the fake under
    // its own pid.
    for (int i = 0; i < 200 && gateway::list_port_listeners(m_port).empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(gateway::list_port_listeners(m_port), std::vector<std::uint32_t>{static_cast<std::uint32_t>(m_listener.pid())});
  }
  // Matches format_pid_list for a single pid, e.g. "[4242]".
  std::string pid_list() const { return "[" + std::to_string(m_listener.pid()) + "]"; }

  /// The process whose command line is `argv`.
  static std::optional<pid_t> pid_running(const std::vector<std::string>& argv) {
    std::string wanted;
    for (const auto& arg : argv) {
      wanted += arg;
      wanted += '\0';
    }
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          read_file(entry.path() / "cmdline") == wanted) {
        return std::stoi(name);
      }
    }
    return std::nullopt;
  }

  ChildProcess m_listener;
};

// The owner record names pid 1, not the listener. The listener is still an openclaw program, so
// clean-up applies. It ignores TERM, so the log has no "cleared" line and ends with the forced
// release. The owner record is removed as well.
TEST_F(PortCleanUpTest, AListenerIgnoringTermIsKilled) {
  start_listener(true);
  ASSERT_TRUE(gateway::write_gateway_owner(m_port, 1));
  const auto freed = gateway::free_gateway_port(m_port);
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_TRUE(m_listener.wait_exit(2000).has_value());
  EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
  const std::string log = manager_log();
  EXPECT_NE(log.find("准备清理进程: " + pid_list()), std::string::npos);
  EXPECT_EQ(log.find("占用已清理"), std::string::npos);
  EXPECT_NE(log.find("[服务] 端口 " + std::to_string(m_port) + " 已强制释放"), std::string::npos);
}

// The kill hook records calls and sends nothing, so the listener survives both attempts. The
// expected calls are a plain signal (force false) followed by a forced one (force true). The error
// then lists the remaining pid.
TEST_F(PortCleanUpTest, AListenerSurvivingBothSignalsIsNamed) {
  start_listener(false);
  std::vector<std::pair<std::uint32_t, bool>> kills;
  gateway::set_kill_for_tests([&kills](std::uint32_t pid, bool force) { kills.emplace_back(pid, force); });
  const auto freed = gateway::free_gateway_port(m_port);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error(),
            "端口 " + std::to_string(m_port) + " 仍被占用，无法自动清理，残留进程: " + pid_list());
  const auto pid = static_cast<std::uint32_t>(m_listener.pid());
  EXPECT_EQ(kills, (std::vector<std::pair<std::uint32_t, bool>>{{pid, false}, {pid, true}}));
}

// The listener is an openclaw program but not in the owner record. The stop first runs `openclaw
// gateway stop`, which the record shows as "gateway\nstop". When the port is still held, local
// clean-up follows. The log lines are checked for presence only, not order.
TEST_F(PortCleanUpTest, StopOfAForeignGatewayAsksTheStopCommandThenClearsThePort) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  start_listener(false);
  const auto stopped = gateway::stop_gateway_service();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_TRUE(m_listener.wait_exit(2000).has_value());
  EXPECT_NE(read_file(m_record).find("gateway\nstop\n"), std::string::npos);
  const std::string log = manager_log();
  for (const std::string& line : std::vector<std::string>{
           "[服务] 已请求 openclaw gateway stop",
           "[服务] openclaw gateway stop 已执行，但端口 " + std::to_string(m_port) + " 尚未释放，继续本地清理",
           "[服务] 检测到端口 " + std::to_string(m_port) + " 被占用，准备清理进程: " + pid_list(),
           "[服务] 端口 " + std::to_string(m_port) + " 占用已清理", "[服务] 服务已停止"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// A foreign openclaw listener is ended before the start spawns. The owner record then names the
// new gateway, not the ended listener.
TEST_F(PortCleanUpTest, StartClearsAForeignListenerFirst) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  start_listener(false);
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(m_listener.wait_exit(2000).has_value()) << "the foreign listener was ended";
  EXPECT_EQ(gateway_runs().size(), 1u);
  const auto record = gateway::read_gateway_owner();
  ASSERT_TRUE(record);
  EXPECT_NE(record->pid, static_cast<std::uint32_t>(m_listener.pid()));
}

// A listener whose program is not openclaw is named in the error and left running. This holds both
// for free_gateway_port and for a start, which spawns nothing. The kill hook records any kill
// attempt, and `killed` must stay empty.
TEST_F(PortCleanUpTest, AListenerThatIsNotOpenClawIsNamedAndLeftAlone) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  start_listener(false, "other-server");
  std::vector<std::uint32_t> killed;
  gateway::set_kill_for_tests([&killed](std::uint32_t pid, bool) { killed.push_back(pid); });
  const std::string want = "端口 " + std::to_string(m_port) + " 已被 other-server (pid " +
                           std::to_string(m_listener.pid()) + ") 占用";

  const auto freed = gateway::free_gateway_port(m_port);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error(), want);
  const auto started = gateway::start_gateway_service();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), want);
  EXPECT_TRUE(killed.empty());
  EXPECT_TRUE(gateway_runs().empty()) << "no gateway was started";

  // The listener the owner record names is ours, whatever its program.
  ASSERT_TRUE(gateway::write_gateway_owner(m_port, static_cast<std::uint32_t>(m_listener.pid())));
  // Resetting the hook restores real signals, so the recorded owner is ended for real.
  gateway::set_kill_for_tests(std::nullopt);
  EXPECT_TRUE(gateway::free_gateway_port(m_port));
  EXPECT_TRUE(m_listener.wait_exit(2000).has_value());
}

// The listener runs as uid/gid 65534 through setpriv. Even with the owner record naming it, a root
// manager names it and sends it no signal.
TEST_F(PortCleanUpTest, AnotherUsersGatewayIsNeverEndedByRoot) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run a listener as another user";
  }
  start_listener(false, "openclaw", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_TRUE(gateway::write_gateway_owner(m_port, static_cast<std::uint32_t>(m_listener.pid())));
  std::vector<std::uint32_t> killed;
  gateway::set_kill_for_tests([&killed](std::uint32_t pid, bool) { killed.push_back(pid); });
  const auto freed = gateway::free_gateway_port(m_port);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error(), "端口 " + std::to_string(m_port) + " 已被 openclaw (pid " +
                               std::to_string(m_listener.pid()) + ") 占用");
  EXPECT_TRUE(killed.empty());
}

// A Node.js script whose file name merely contains "openclaw" is no gateway (see the runs_openclaw
// cases). The start names it by its program, node, refuses, and logs that it will not clean up.
TEST_F(PortCleanUpTest, ANodeScriptWithOpenclawInItsNameIsNamedAndLeftAlone) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "needs the Node.js that setup installs with the peer";
  }
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  const fs::path notes = m_home / "notes" / "openclaw-notes.js";
  write_file(notes, fmt::format("require('net').createServer(() => {{}}).listen({}, '127.0.0.1');\n", m_port));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    env.emplace_back(*e);
  }
  ASSERT_TRUE(m_listener.start({(peer->node_bin / "node").string(), notes.string()}, env, m_root / "notes.log"));
  // Node.js may take longer to start than the fake, so the wait is up to 500 × 20 ms = 10 s.
  for (int i = 0; i < 500 && gateway::list_port_listeners(m_port).empty(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(gateway::list_port_listeners(m_port), std::vector<std::uint32_t>{static_cast<std::uint32_t>(m_listener.pid())})
      << read_file(m_root / "notes.log");

  const auto started = gateway::start_gateway_service();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), fmt::format("端口 {} 已被 node (pid {}) 占用", m_port, m_listener.pid()));
  // wait_exit returning no value within 500 ms means the notes server is still running.
  EXPECT_FALSE(m_listener.wait_exit(500).has_value()) << "the notes server still runs";
  EXPECT_TRUE(gateway_runs().empty());
  EXPECT_NE(manager_log().find(fmt::format("[服务] 端口 {} 被其它程序占用，不清理: node (pid {}", m_port, m_listener.pid())),
            std::string::npos);
}

// Another user's program on the port is no gateway of ours: not running, named, started over
// by nothing, and handed no link or connect request that carries the token.
TEST_F(PortCleanUpTest, AnotherUsersListenerIsNotOursAndGetsNoToken) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run a listener as another user";
  }
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  const std::string want = fmt::format("端口 {} 已被其他用户的程序占用", m_port);
  // Before another user takes the port, the dashboard link is handed out. This is the baseline the
  // later refusals are compared with.
  ASSERT_TRUE(device::get_dashboard_url()) << "our own port is handed out";
  start_listener(false, "openclaw", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

  // Status reports the port as not running, with no pid or memory. The reason appears only as
  // port_error in the status JSON.
  const auto status = gateway::query_service_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.pid, std::nullopt);
  EXPECT_EQ(status.memory_mb, std::nullopt);
  EXPECT_EQ(gateway::service_status_json(status)["port_error"], want);

  const auto url = device::get_dashboard_url();
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), want);
  const auto share = device::get_dashboard_share_url();
  ASSERT_FALSE(share);
  EXPECT_EQ(share.error(), want);
  // The connect parameters are refused with the same message, so no request carrying the token is
  // built.
  const auto params = device::build_gateway_connect_params(kTestToken, "nonce-1");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error(), want);

  const auto started = gateway::start_gateway_service();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), want);
  EXPECT_TRUE(gateway_runs().empty());
  EXPECT_FALSE(m_listener.wait_exit(200).has_value());
}

// A program that takes the port between the start's check and the gateway's own bind answers
// there, another user's or another of this user's: the start is not ours to report. It names the
// program, records no owner, leaves the program running and ends the gateway it spawned.
TEST_F(PortCleanUpTest, AStartWhosePortAnotherProgramAnswersFails) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  // The spawned gateway would listen only after a minute; the poll gives the program time to
  // start on a busy machine.
  gateway::set_start_poll_interval_for_tests(2000ms);
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "60000", 1);
  testing_support::OtherUserListener stranger;
  struct Case {
    const char* name;
    bool other_user;
    std::function<pid_t()> take_port;  // the program's pid; 0 when it did not start
    std::function<std::string()> want;
  };
  const Case cases[] = {
      {"another user's program", true,
       [&] { return stranger.start(m_port) ? stranger.pid() : 0; },
       [&] { return fmt::format("端口 {} 已被其他用户的程序占用", m_port); }},
      {"another program of this user", false,
       [&] {
         start_listener(false, "other-server");
         return m_listener.pid();
       },
       [&] { return fmt::format("端口 {} 已被 other-server (pid {}) 占用", m_port, m_listener.pid()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other-user case needs OtherUserListener. When it is unavailable, the case is reported on
    // stdout and skipped, not failed.
    if (const std::string why = testing_support::OtherUserListener::unavailable(); c.other_user && !why.empty()) {
      std::cout << c.name << " skipped: " << why << "\n";
      continue;
    }
    // The invocation record is removed, so gateway_runs counts only this case's spawn.
    fs::remove(m_record);
    auto started = std::async(std::launch::async, [] { return gateway::start_gateway_service(); });
    // Waits up to 1000 × 20 ms = 20 s for the start to spawn its gateway.
    for (int i = 0; i < 1000 && gateway_runs().empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(gateway_runs().size(), 1u) << "the start spawned its gateway";
    // The fake's command line finds its pid, so it can be checked for having ended, and is ended
    // at the test's close if it has not.
    const auto spawned = pid_running(gateway_runs().front().argv);
    ASSERT_TRUE(spawned);
    stop_at_end(*spawned);
    const pid_t program = c.take_port();

    const auto outcome = started.get();
    // A zero pid means the other program did not start. The stranger's log is shown to explain
    // why.
    ASSERT_NE(program, 0) << stranger.log();
    ASSERT_FALSE(outcome) << *outcome;
    EXPECT_EQ(outcome.error(), c.want());
    EXPECT_FALSE(fs::exists(gateway::gateway_owner_path()));
    EXPECT_EQ(manager_log().find("启动成功"), std::string::npos) << manager_log();
    EXPECT_TRUE(runner_testing::process_exists(program)) << "the program still runs";
    EXPECT_FALSE(runner_testing::process_exists(*spawned)) << "the spawned gateway was ended";
    // Both are stopped so the port is free for the next case. stop() on the one that was not
    // started in this case is expected to be harmless.
    stranger.stop();
    m_listener.stop();
  }
}

// What a connection to 127.0.0.1 reaches is the port's listener: another user's program on
// 127.0.0.2 of the same port leaves our gateway running, ours, and handed its links, and holds
// nothing of the port once ours is stopped.
TEST_F(PortCleanUpTest, AnotherUsersListenerElsewhereOnThePortLeavesOursRunning) {
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  const auto started = gateway::start_gateway_service();
  ASSERT_TRUE(started) << started.error();
  const auto ours = gateway::first_port_listener(m_port);
  ASSERT_TRUE(ours);
  testing_support::OtherUserListener stranger;
  ASSERT_TRUE(stranger.start(m_port, "127.0.0.2")) << stranger.log();

  const auto status = gateway::query_service_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, ours);
  EXPECT_EQ(status.port_error, std::nullopt);
  // With the other user's listener present, the port hold can still be taken.
  EXPECT_TRUE(gateway::GatewayPortHold::take());
  const auto url = device::get_dashboard_url();
  EXPECT_TRUE(url) << url.error();
  const auto params = device::build_gateway_connect_params(kTestToken, "nonce-1");
  EXPECT_TRUE(params) << params.error();
  const auto again = gateway::start_gateway_service();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(gateway_runs().size(), 1u);

  // 127.0.0.1 does not reach the other user's program: it holds nothing of the port, through a
  // restart, a stop, a start, a restart from stopped and the login start alike.
  const auto login_start = [this]() -> Result<std::string> {
    // Runs the headless login start. Its answer is the manager.log text after this marker, within
    // the part of the log written by this run. A non-zero exit fails with the headless output. A
    // missing marker fails with that log part.
    static constexpr std::string_view kDone = "[服务] 开机自启动完成: ";
    const std::size_t before = manager_log().size();
    if (run_headless() != 0) {
      return fail(headless_output());
    }
    const std::string log = manager_log().substr(before);
    const std::size_t done = log.find(kDone);
    return done == std::string::npos ? fail(log) : Result<std::string>(log.substr(done + kDone.size()));
  };
  struct Step {
    const char* name;
    std::function<Result<std::string>()> run;
    std::string want;  // the answer's beginning
    bool running;
  };
  // The steps run in order and each depends on the state left by the one before: a restart while
  // running, then stop/start, a restart from stopped, and the login start after a stop. Each
  // step's answer is compared by prefix only, because the PID varies.
  const Step steps[] = {
      {"restart", gateway::restart_gateway_service, "服务已启动，PID: ", true},
      {"stop", gateway::stop_gateway_service, "服务已停止", false},
      {"start", gateway::start_gateway_service, "服务已启动，PID: ", true},
      {"stop before the restart", gateway::stop_gateway_service, "服务已停止", false},
      {"restart from stopped", gateway::restart_gateway_service, "服务已启动，PID: ", true},
      {"stop before the login start", gateway::stop_gateway_service, "服务已停止", false},
      {"login start", login_start, "服务已启动", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto outcome = step.run();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->starts_with(step.want)) << *outcome;
    const auto now = gateway::query_service_status();
    EXPECT_EQ(now.running, step.running);
    EXPECT_EQ(now.port_error, std::nullopt);
    EXPECT_EQ(now.pid.has_value(), step.running);
    // At no step may the reported pid be the other user's program.
    EXPECT_NE(now.pid, static_cast<std::uint32_t>(stranger.pid()));
  }
  // The stranger records only that it is listening. Any further content would mean a connection or
  // signal reached it during the steps.
  EXPECT_EQ(stranger.record(), "LISTENING\n") << "nothing reached the other user's program";
}

// The kill hook does nothing, so the foreign listener cannot be cleared. The restart returns the
// stop's error and never begins a start: nothing is spawned and no start line is logged.
TEST_F(PortCleanUpTest, ARestartWhoseStopFailsStartsNothing) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  start_listener(false);
  gateway::set_kill_for_tests([](std::uint32_t, bool) {});
  const auto restarted = gateway::restart_gateway_service();
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(),
            "端口 " + std::to_string(m_port) + " 仍被占用，无法自动清理，残留进程: " + pid_list());
  EXPECT_TRUE(gateway_runs().empty());
  EXPECT_EQ(manager_log().find("开始启动"), std::string::npos);
}

// kill_pid takes an unsigned pid. Cast to pid_t, these values would address a process group or
// every process. The calls must return without signalling, or the test run itself would be hit.
TEST(KillPid, NeverSignalsGroupsOrEveryProcess) {
  // Signalled as pid_t these would be our own group (0) or every process we may signal (-1).
  gateway::kill_pid(0, true);
  gateway::kill_pid(0xFFFFFFFFu, true);
  gateway::kill_pid(0x80000000u, true);
  EXPECT_FALSE(gateway::process_is_alive(0));
  EXPECT_FALSE(gateway::process_is_alive(0xFFFFFFFFu));
  // The test's own pid is the positive control: a running process is reported alive.
  EXPECT_TRUE(gateway::process_is_alive(static_cast<std::uint32_t>(::getpid())));
  // An ended process nobody has reaped yet still takes kill -0: it is not alive.
  const pid_t ended = ::fork();
  if (ended == 0) {
    ::_exit(0);
  }
  ASSERT_GT(ended, 0);
  ::siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, a zombie that kill(pid, 0) still
  // accepts.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);  // ended, left unreaped
  EXPECT_EQ(::kill(ended, 0), 0);
  // process_is_alive must look beyond kill -0, because the zombie passes that check. The child is
  // reaped afterwards.
  EXPECT_FALSE(gateway::process_is_alive(static_cast<std::uint32_t>(ended)));
  ::waitpid(ended, nullptr, 0);
}

}  // namespace
