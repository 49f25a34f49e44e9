// The gateway refresh after a configuration save, with the fake openclaw as the gateway (ours,
// or one the test started itself) and a clock the test moves.

#include "gateway/refresh.h"

#include <fstream>

#include <fmt/format.h>

#include "base/events.h"
#include "gateway/gateway_fixture.h"
#include "gateway/owner_record.h"
#include "gateway/port_hold.h"
#include "gateway/status.h"

namespace {

using namespace gateway_testing;
using testing_support::ChildProcess;

class RefreshTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    record_into_file();
    write_local_config();
    ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
    ::setenv("FAKE_OPENCLAW_LOADED_FILE", (m_root / "loaded.json").c_str(), 1);
    gateway::set_refresh_clock_for_tests([this] { return m_now; });
    gateway::set_refresh_waits_for_tests(gateway::RefreshWaits{600ms, 1500ms, 3000ms});
    gateway::set_refresh_restart_limit_for_tests(1);
  }

  void TearDown() override {
    gateway::wait_gateway_refresh_idle();
    gateway::set_refresh_clock_for_tests(std::nullopt);
    gateway::set_refresh_restart_limit_for_tests(std::nullopt);
    gateway::set_refresh_waits_for_tests(std::nullopt);
    GatewayTest::TearDown();
  }

  std::size_t runs_of(const std::vector<std::string>& args) const {
    std::size_t n = 0;
    const std::string text = read_file(m_record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("--end--\n", start)) != std::string::npos; start = end + 8) {
      const auto argv = runner_testing::parse_record(text.substr(start, end - start)).argv;
      n += std::vector<std::string>(argv.begin() + 1, argv.end()) == args ? 1 : 0;
    }
    return n;
  }
  std::size_t restarts() const { return runs_of({"gateway", "restart"}); }

  std::uint32_t start_gateway() {
    const auto started = gateway::start_gateway_service();
    EXPECT_TRUE(started) << started.error();
    const auto listener = gateway::first_port_listener(m_port);
    EXPECT_TRUE(listener);
    return listener.value_or(0);
  }

  // A gateway the manager did not start: the fake run by the test, no owner record.
  std::uint32_t start_foreign_gateway(ChildProcess& child) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (!std::string_view(*e).starts_with("FAKE_OPENCLAW_")) {
        env.emplace_back(*e);
      }
    }
    env.emplace_back("FAKE_OPENCLAW_LISTEN_AFTER_MS=0");
    EXPECT_TRUE(child.start({fake_named("openclaw").string(), "gateway", "--port", std::to_string(m_port)}, env,
                            m_root / "foreign.log"));
    for (int i = 0; i < 200 && gateway::list_port_listeners(m_port).empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(gateway::first_port_listener(m_port), static_cast<std::uint32_t>(child.pid()));
    return static_cast<std::uint32_t>(child.pid());
  }

  // The saved change: a new channel health interval in openclaw.json.
  void save_change(int minutes) {
    json config = json::parse(read_file(config_path()));
    config["gateway"]["channelHealthCheckMinutes"] = minutes;
    write_file(config_path(), config.dump(2));
  }

  void clear_env() {
    for (const char* name : {"FAKE_OPENCLAW_WATCH_CONFIG", "FAKE_OPENCLAW_USR1", "FAKE_OPENCLAW_ANSWERS"}) {
      ::unsetenv(name);
    }
  }

  std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point() + 1h;
};

TEST(RefreshSignal, OnlyTheLineKnownToRestartOnItGetsSigusr1) {
  struct Case {
    const char* version;
    bool want;
  };
  for (const Case& c : {Case{"2026.5.7", true}, Case{"2026.5.12", true}, Case{"2026.5.0-beta.2", true},
                        Case{"2026.9.6", false}, Case{"2026.6.11", false}, Case{"2026.4.30", false},
                        Case{"2025.5.7", false}, Case{"2026", false}, Case{"dev", false}, Case{"", false}}) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(gateway::openclaw_restarts_on_sigusr1(c.version), c.want);
  }
}

TEST_F(RefreshTest, StoppedGatewayRunsNothingAndWritesNoOperationLog) {
  ASSERT_TRUE(gateway::refresh_gateway_now("通用配置", 0));
  EXPECT_FALSE(fs::exists(m_record)) << "no openclaw ran";
  EXPECT_FALSE(fs::exists(logs::manager_log_path()));
}

TEST_F(RefreshTest, WritersAskNoStatusWhileNothingListensOnThePort) {
  // The status query removes an owner record whose port is closed: a record still there after
  // the refresh means the status was not asked.
  struct Case {
    const char* name;
    bool proc_readable;
    bool want_status_asked;
  };
  for (const Case& c : {Case{"listeners from /proc", true, false}, Case{"only lsof can tell", false, true}}) {
    SCOPED_TRACE(c.name);
    gateway::set_lsof_listeners_for_tests(!c.proc_readable);
    ASSERT_TRUE(gateway::write_gateway_owner(m_port, 999999));
    ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置", gateway::mark_gateway_logs()));
    gateway::wait_gateway_refresh_idle();
    gateway::set_lsof_listeners_for_tests(false);
    EXPECT_EQ(gateway::read_gateway_owner().has_value(), !c.want_status_asked);
    EXPECT_FALSE(fs::exists(m_record)) << "no openclaw ran";
    EXPECT_FALSE(fs::exists(logs::manager_log_path()));
  }
}

TEST_F(RefreshTest, EachGatewayIsBroughtToTheSavedFileByThePathThatWorks) {
  enum class Gateway { own, foreign };
  struct Case {
    const char* name;
    Gateway gateway;
    std::vector<std::pair<const char*, const char*>> env;
    json restart_answer;            // for a foreign gateway's `openclaw gateway restart`
    std::string version;            // what `openclaw --version` answers; nothing when empty
    std::chrono::seconds since_last;  // since the end of the last successful refresh
    std::vector<std::string> want_lines;
    std::vector<std::string> unwanted_lines;
    bool want_new_process;   // the fallback's stop and start ran
    bool want_file_loaded;   // the gateway (re)read the saved file
    std::string installed_since;  // what `openclaw --version` answers after the start, when it changed
  };
  const std::string started_again = "[服务] 开始重启 OpenClaw 服务";
  const std::string known = "OpenClaw 2026.5.7 (fake)\n";
  const std::vector<Case> cases = {
      {"own, its watcher applies the change",
       Gateway::own,
       {{"FAKE_OPENCLAW_WATCH_CONFIG", "1"}},
       nullptr,
       known,
       10s,
       {"[服务] 通用配置 已保存，正在刷新运行中的 Gateway 配置",
        "[服务] Gateway 已热加载新配置: [reload] config hot reload applied (fake)"},
       {"SIGUSR1", started_again, "openclaw gateway restart"},
       false,
       false,
       {}},
      {"own, within 2.5 s of the last refresh",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       nullptr,
       known,
       1s,
       {},
       {"正在刷新运行中的 Gateway 配置"},
       false,
       false,
       {}},
      {"own, watcher stopped, restarts on SIGUSR1",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       nullptr,
       known,
       3s,
       {"[服务] 1 秒内未见 Gateway 读取新配置，发送 SIGUSR1 请其重启，PID ",
        "[服务] Gateway 已按 SIGUSR1 重启并读取新配置"},
       {started_again},
       false,
       true,
       {}},
      {"own, the signal is not followed by a restart",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "ignore"}},
       nullptr,
       known,
       10s,
       {"[服务] Gateway 未按 SIGUSR1 重启，回退到本地重启: 3 秒内未见 Gateway 重启", started_again,
        "[服务] 已通过本地停止并重新启动刷新 Gateway 配置"},
       {"openclaw gateway restart"},
       true,
       true,
       {}},
      // A newer line leaves SIGUSR1 to Node.js, which opens its debugger: never sent there.
      {"own, of a version outside the known line",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       nullptr,
       "OpenClaw 2026.9.6 (fake)\n",
       10s,
       {"[服务] 1 秒内未见 Gateway 读取新配置，OpenClaw 2026.9.6 不在已知可用 SIGUSR1 重启的版本内，改为本地停止并重新启动",
        started_again, "[服务] 已通过本地停止并重新启动刷新 Gateway 配置"},
       {"发送 SIGUSR1", "openclaw gateway restart"},
       true,
       true,
       {}},
      // The running process is what counts, not what was installed after it started.
      {"own, started from a version outside the known line, one inside it installed since",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       nullptr,
       "OpenClaw 2026.9.6 (fake)\n",
       10s,
       {"[服务] 1 秒内未见 Gateway 读取新配置，OpenClaw 2026.9.6 不在已知可用 SIGUSR1 重启的版本内，改为本地停止并重新启动",
        started_again, "[服务] 已通过本地停止并重新启动刷新 Gateway 配置"},
       {"发送 SIGUSR1", "openclaw gateway restart"},
       true,
       true,
       known},
      {"own, of a version it does not tell",
       Gateway::own,
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       nullptr,
       "",
       10s,
       {"[服务] 1 秒内未见 Gateway 读取新配置，无法确定 OpenClaw 版本，改为本地停止并重新启动", started_again},
       {"发送 SIGUSR1"},
       true,
       true,
       {}},
      {"foreign, restart exits 0 without a pid change",
       Gateway::foreign,
       {},
       {{"args", {"gateway", "restart"}}, {"stdout", "Gateway service disabled.\n"}},
       known,
       10s,
       {"[服务] 官方 Gateway 重启失败，回退到本地重启: openclaw gateway restart 已退出，但 Gateway 未重启（PID 未变，端口未中断）",
        started_again, "[服务] 已通过本地停止并重新启动刷新 Gateway 配置"},
       {"已通过 openclaw gateway restart"},
       true,
       true,
       {}},
      {"foreign, restart fails",
       Gateway::foreign,
       {},
       {{"args", {"gateway", "restart"}}, {"stderr", "boom\n"}, {"exit", 1}},
       known,
       10s,
       {"[服务] 官方 Gateway 重启失败，回退到本地重启: boom", started_again},
       {"已通过 openclaw gateway restart"},
       true,
       true,
       {}},
  };
  int minutes = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_env();
    for (const auto& [name, value] : c.env) {
      ::setenv(name, value, 1);
    }
    json answers = json::array();
    if (!c.version.empty()) {
      answers.push_back({{"args", {"--version"}}, {"stdout", c.version}});
    }
    script_answers(answers);
    ChildProcess foreign;
    std::uint32_t first = 0;
    if (c.gateway == Gateway::own) {
      first = start_gateway();
      if (!c.installed_since.empty()) {
        script_answers(json::array({{{"args", {"--version"}}, {"stdout", c.installed_since}}}));
      }
    } else {
      first = start_foreign_gateway(foreign);
      // `gateway stop` answers 0 and leaves the port to the clean-up.
      answers.push_back(c.restart_answer);
      answers.push_back({{"args", {"gateway", "stop"}}});
      script_answers(answers);
    }
    m_now += c.since_last;  // since the end of the last successful refresh
    const std::size_t starts = gateway_runs().size();
    const std::size_t restarts_before = restarts();
    const std::size_t before = manager_log().size();
    fs::remove(m_root / "loaded.json");
    const std::uintmax_t offset = gateway::gateway_log_size();
    save_change(++minutes);

    const auto refreshed = gateway::refresh_gateway_now("通用配置", offset);
    EXPECT_TRUE(refreshed) << refreshed.error();
    const std::string log = manager_log().substr(before);
    for (const std::string& line : c.want_lines) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    for (const std::string& line : c.unwanted_lines) {
      EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(gateway_runs().size(), starts + (c.want_new_process ? 1 : 0));
    EXPECT_EQ(restarts() - restarts_before, c.gateway == Gateway::foreign ? 1u : 0u)
        << "`openclaw gateway restart` only for a gateway that is not ours";
    const auto listener = gateway::first_port_listener(m_port);
    ASSERT_TRUE(listener);
    EXPECT_EQ(*listener != first, c.want_new_process);
    if (c.want_file_loaded) {
      EXPECT_EQ(json::parse(read_file(m_root / "loaded.json"))["gateway"]["channelHealthCheckMinutes"], minutes);
    }
    if (std::find(c.unwanted_lines.begin(), c.unwanted_lines.end(), "发送 SIGUSR1") != c.unwanted_lines.end()) {
      EXPECT_EQ(read_file(state_dir() / "logs" / "gateway.log").substr(offset).find("SIGUSR1"), std::string::npos)
          << "the gateway was never signalled";
    }
    ASSERT_TRUE(gateway::stop_gateway_service());
  }
}

// OpenClaw that refuses the saved file says so in gateway.log and gateway.err.log, and keeps
// running on the file it loaded: the refusal is the outcome, with no restart that would stop
// it on the same file.
TEST_F(RefreshTest, RefusedFileInEitherLogIsTheOutcomeWithoutARestart) {
  const std::string refusal =
      "\x1b[90m2026-12-15T14:24:14.657+00:00\x1b[39m \x1b[33m[reload]\x1b[39m config reload skipped "
      "(invalid config): agents: Unrecognized key: \"list\", meta: Unrecognized key: \"lastTouchedAt\"\n";
  const std::string want =
      "OpenClaw 拒绝了新的配置: agents: Unrecognized key: \"list\", meta: Unrecognized key: \"lastTouchedAt\"";
  for (const char* log_name : {"gateway.err.log", "gateway.log"}) {
    SCOPED_TRACE(log_name);
    clear_env();
    const std::uint32_t pid = start_gateway();  // SIGUSR1 would end this fake
    m_now += 10s;
    const std::size_t starts = gateway_runs().size();
    const std::size_t before = manager_log().size();
    const std::uintmax_t offset = gateway::gateway_log_size();
    const std::uintmax_t err_offset = gateway::gateway_err_log_size();
    save_change(30);
    std::ofstream(state_dir() / "logs" / log_name, std::ios::binary | std::ios::app) << refusal;

    const auto refreshed = gateway::refresh_gateway_now("通用配置", offset, err_offset);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), want);
    const std::string log = manager_log().substr(before);
    EXPECT_NE(log.find("[服务] " + want), std::string::npos) << log;
    EXPECT_EQ(log.find("SIGUSR1"), std::string::npos) << log;
    EXPECT_EQ(gateway_runs().size(), starts);
    EXPECT_EQ(gateway::first_port_listener(m_port), pid);
    ASSERT_TRUE(gateway::stop_gateway_service());
  }
}

TEST_F(RefreshTest, TheSaveAnswersAtOnceAndTheOutcomeReachesTheLogAndThePage) {
  std::mutex mutex;
  std::vector<std::string> emitted;
  events::set_sink([&](std::string_view event, const JsonText& payload) {
    std::lock_guard lock(mutex);
    emitted.push_back(std::string(event) + " " + payload.text);
  });
  events::add_listener("service:log");
  ::setenv("FAKE_OPENCLAW_WATCH_CONFIG", "1", 1);
  start_gateway();
  const gateway::GatewayLogMark before_write = gateway::mark_gateway_logs();
  save_change(30);

  ASSERT_TRUE(gateway::refresh_gateway_after_config_save("渠道配置", before_write));
  gateway::wait_gateway_refresh_idle();
  EXPECT_GT(gateway::gateway_log_size(), before_write.log);
  const std::string log = manager_log();
  EXPECT_NE(log.find("[服务] Gateway 已热加载新配置"), std::string::npos) << log;
  events::set_sink(nullptr);
  events::reset_listeners();
  std::lock_guard lock(mutex);
  ASSERT_EQ(emitted.size(), 2u) << "no stream was attached: each line is an event of its own";
  EXPECT_NE(emitted[0].find("service:log"), std::string::npos);
  EXPECT_NE(emitted[0].find("[服务] 渠道配置 已保存，正在刷新运行中的 Gateway 配置"), std::string::npos) << emitted[0];
  EXPECT_NE(emitted[1].find("[服务] Gateway 已热加载新配置"), std::string::npos) << emitted[1];
}

TEST_F(RefreshTest, FailedFallbackIsTheOutcomeAndStartsNoWindow) {
  ::setenv("FAKE_OPENCLAW_USR1", "ignore", 1);
  start_gateway();
  gateway::set_kill_for_tests([](std::uint32_t, bool) {});  // the gateway outlives its stop

  const auto refreshed = gateway::refresh_gateway_now("通用配置", gateway::gateway_log_size());
  ASSERT_FALSE(refreshed);
  const std::string held = fmt::format("端口 {} 仍被占用，无法自动清理，残留进程: ", m_port);
  EXPECT_EQ(refreshed.error().rfind(held, 0), 0u) << refreshed.error();
  EXPECT_NE(manager_log().find("[服务] Gateway 配置刷新失败: " + held), std::string::npos);

  m_now += 1s;
  const std::size_t before = manager_log().size();
  EXPECT_FALSE(gateway::refresh_gateway_now("通用配置", gateway::gateway_log_size()));
  EXPECT_NE(manager_log().substr(before).find("正在刷新运行中的 Gateway 配置"), std::string::npos)
      << "a failed refresh records no instant";
}

// A stop or restart pressed while a save's refresh is under way is what the user asked for:
// the refresh, which waited for the gateway's answer meanwhile, does not start, signal or
// restart the gateway after it. A gateway that hands over to a fresh process for the change is
// stopped in that fresh process too, before it listens, also when another process (the login
// start) started the gateway.
TEST_F(RefreshTest, AStopOrRestartPressedDuringTheRefreshIsNotUndone) {
  enum class Press { stop, restart };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    Press press;
    bool hand_over;
    bool login_start = false;
  };
  const fs::path fresh_file = m_root / "fresh.txt";
  const std::vector<Case> cases = {
      {"a gateway that does not answer the save, then a stop", {{"FAKE_OPENCLAW_USR1", "restart"}}, Press::stop, false},
      {"a gateway that does not answer the save, then a restart",
       {{"FAKE_OPENCLAW_USR1", "restart"}},
       Press::restart,
       false},
      {"a gateway that hands over to a fresh process for the save, then a stop before that one listens",
       {{"FAKE_OPENCLAW_WATCH_CONFIG", "restart"},
        {"FAKE_OPENCLAW_HAND_OVER", fresh_file.string()},
        {"FAKE_OPENCLAW_REBIND_MS", "1500"}},
       Press::stop,
       true},
      {"the login start's gateway hands over to a fresh process for the save, then a stop before that one listens",
       {{"FAKE_OPENCLAW_WATCH_CONFIG", "restart"},
        {"FAKE_OPENCLAW_HAND_OVER", fresh_file.string()},
        {"FAKE_OPENCLAW_REBIND_MS", "1500"}},
       Press::stop,
       true,
       true},
  };
  // The fake runs as a program named openclaw, as OpenClaw's gateway is known by its entry: a stop
  // ends only OpenClaw's processes of a launch.
  const fs::path bin = m_home / ".npm-global" / "bin" / "openclaw";
  fs::remove(bin);
  fs::copy_file(VEXLAN_FAKE_OPENCLAW, bin);
  fs::permissions(bin, fs::perms::owner_all);
  int minutes = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_env();
    ::unsetenv("FAKE_OPENCLAW_HAND_OVER");
    ::unsetenv("FAKE_OPENCLAW_REBIND_MS");
    fs::remove(fresh_file);
    for (const auto& [name, value] : c.env) {
      ::setenv(name, value.c_str(), 1);
    }
    // Known to restart on SIGUSR1: without the check the refresh would signal or restart.
    script_answers(json::array({{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.5.7 (fake)\n"}}}));
    std::uint32_t first = 0;
    if (c.login_start) {
      ASSERT_EQ(run_headless(), 0) << headless_output();
      first = gateway::first_port_listener(m_port).value_or(0);
      ASSERT_NE(first, 0u);
    } else {
      first = start_gateway();
    }
    m_now += 10s;
    const std::size_t starts = gateway_runs().size();
    const std::size_t before_save = manager_log().size();
    // The press comes before the refresh is done waiting, however slow the machine: this thread
    // holds what a stop or restart takes from the save until its press has returned.
    std::optional<gateway::GatewayChangeLock> pressing;
    if (!c.hand_over) {
      pressing.emplace();
    }
    const gateway::GatewayLogMark mark = gateway::mark_gateway_logs();
    save_change(++minutes);
    ASSERT_TRUE(gateway::refresh_gateway_after_config_save("通用配置", mark));
    if (!c.hand_over) {
      // Pressed once the refresh waits for the gateway's answer.
      for (int i = 0; i < 500 && manager_log().find("正在刷新运行中的 Gateway 配置", before_save) == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_NE(manager_log().find("正在刷新运行中的 Gateway 配置", before_save), std::string::npos);
    }

    pid_t fresh = 0;
    if (c.hand_over) {
      // The old process has closed the port and handed over; the fresh one does not listen yet.
      // (The start's own gateway came from such a hand-over too: its pid is the file's first.)
      for (int i = 0; i < 500; ++i) {
        fresh = read_pid(fresh_file);
        if (fresh > 0 && static_cast<std::uint32_t>(fresh) != first) {
          break;
        }
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_NE(static_cast<std::uint32_t>(fresh), first);
      stop_at_end(fresh);
      EXPECT_TRUE(gateway::list_port_listeners(m_port).empty());
      // The dashboard's status poll in the gap keeps the record that tells the start's launch.
      EXPECT_FALSE(gateway::query_service_status().running);
    }
    const std::size_t before = manager_log().size();
    if (c.press == Press::stop) {
      const auto stopped = gateway::stop_gateway_service();
      ASSERT_TRUE(stopped) << stopped.error();
      EXPECT_EQ(*stopped, "服务已停止");
    } else {
      const auto restarted = gateway::restart_gateway_service();
      ASSERT_TRUE(restarted) << restarted.error();
    }
    pressing.reset();
    gateway::wait_gateway_refresh_idle();
    if (c.hand_over) {
      // Past the moment the fresh process would have listened.
      std::this_thread::sleep_for(2s);
    }

    const std::string log = manager_log().substr(before);
    if (c.press == Press::stop) {
      EXPECT_TRUE(gateway::list_port_listeners(m_port).empty()) << log;
      EXPECT_EQ(log.find("[服务] 开始启动 OpenClaw 服务"), std::string::npos) << log;
      EXPECT_EQ(gateway_runs().size(), starts) << "no start after the stop";
      EXPECT_FALSE(gateway::read_gateway_owner());
    } else {
      EXPECT_EQ(gateway_runs().size(), starts + 1) << "exactly one restart\n" << log;
      const auto listener = gateway::first_port_listener(m_port);
      EXPECT_TRUE(listener);
      EXPECT_NE(listener.value_or(first), first);
      EXPECT_EQ(read_file(state_dir() / "logs" / "gateway.log").substr(mark.log).find("SIGUSR1"), std::string::npos);
    }
    if (c.hand_over) {
      EXPECT_FALSE(gateway::process_is_alive(static_cast<std::uint32_t>(fresh)))
          << "the fresh process the gateway handed over to is ended";
    }
    if (!c.hand_over) {
      EXPECT_NE(log.find("刷新期间服务已变更"), std::string::npos) << log;
    }
    ASSERT_TRUE(gateway::stop_gateway_service());
  }
}

}  // namespace
