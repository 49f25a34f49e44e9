// save_config: prevent-sleep around the save pipeline, the gateway refresh after the lock is
// released, concurrent saves and saves killed half-way. The fake openclaw stands in for the
// gateway and a shell script for the prevent-sleep program.

#include "app/save_config.h"

#include <sys/wait.h>

#include <condition_variable>
#include <future>
#include <random>

#include <fmt/format.h>

#include "agents/agent_save.h"
#include "app/command_table.h"
#include "app/prevent_sleep.h"
#include "channels/save.h"
#include "config/save_pipeline.h"
#include "gateway/gateway_fixture.h"
#include "gateway/owner_record.h"
#include "gateway/refresh.h"
#include "media_scripts/builtin_scripts.h"
#include "memory/settings.h"
#include "models/provider_edits.h"
#include "skills/configure.h"
#include "store/config_lock.h"
#include "store/file_lock.h"

namespace {

using namespace gateway_testing;
using store_testing::call_command;

// Runs save_config and the other writers against the fake openclaw, recording each openclaw call
// in m_record, with a systemd-inhibit shell script first on PATH and a stored config that has
// token auth on m_port and prevent-sleep off.
class SaveConfigTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // When the base fixture skipped the test, this returns before installing anything.
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    record_into_file();
    // The script folder comes before /usr/bin and /bin on PATH, so this systemd-inhibit is the one
    // started.
    m_bin = m_root / "bin";
    fs::create_directories(m_bin);
    ::setenv("PATH", (m_bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // Each start of the prevent-sleep program leaves its pid in a file.
    stand_in("echo $$ >> '" + (m_root / "inhibitors").string() + "'; shift 4; exec \"$@\"");
    // preventSleep stays off in the stored settings, so only tests that turn it on see an
    // inhibitor start.
    write_stored({{"gateway", {{"port", m_port}, {"mode", "local"}, {"auth", {{"mode", "token"}, {"token", kTestToken}}}}}},
                 {{"preventSleep", {{"enabled", false}}}});
  }

  // Prevent-sleep is switched off first so no inhibitor child outlives the test, and the refresh
  // restart limit is reset so an override cannot reach the next test.
  void TearDown() override {
    (void)app::set_prevent_sleep(false);
    gateway::set_refresh_restart_limit_for_tests(std::nullopt);
    GatewayTest::TearDown();
  }

  void stand_in(const std::string& body) {
    runner_testing::make_executable_script(m_bin / "systemd-inhibit", "#!/bin/sh\n" + body + "\n");
  }

  void write_stored(const json& document, const json& settings) {
    write_file(config_path(), document.dump(2));
    write_file(settings_path(), settings.dump(2) + "\n");
  }

  /// The stored document with `change` merged in and `manager` at meta.manager.
  json view_with(const json& change, const json& manager) const {
    // merge_patch follows JSON merge patch, so objects in change merge key by key and a null value
    // removes its key; meta.manager is then replaced as a whole.
    json view = json::parse(read_file(config_path()));
    view.merge_patch(change);
    view["meta"]["manager"] = manager;
    return view;
  }

  // Reads the pids the default script appends, one per inhibitor start, in start order.
  std::vector<pid_t> inhibitor_starts() const {
    std::vector<pid_t> pids;
    std::istringstream in(read_file(m_root / "inhibitors"));
    for (pid_t pid; in >> pid;) {
      pids.push_back(pid);
    }
    return pids;
  }

  // An ASSERT in this void helper only returns from the helper, so a failed start lets the calling
  // test go on.
  void start_fake_gateway() {
    ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
    const auto started = gateway::start_gateway_service();
    ASSERT_TRUE(started) << started.error();
  }

  // The answer's text is a JSON string; get<std::string> throws when it is anything else.
  static std::string text_of(const store_testing::Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }

  fs::path m_bin;
};

// With no gateway running, the view's meta.manager goes to the settings file and the rest to
// openclaw.json, and prevent-sleep off means no inhibitor starts.
TEST_F(SaveConfigTest, StoppedGatewaySavesBothFilesAndRunsNothing) {
  const json view = view_with({{"logging", {{"level", "debug"}}}},
                              {{"preventSleep", {{"enabled", false}}}, {"skills", {{"hiddenSkillIds", {"hidden-one"}}}}});
  const auto answer = call_command("save_config", {{"config", view}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "配置已保存");

  const json written = json::parse(read_file(config_path()));
  EXPECT_EQ(written["logging"]["level"], "debug");
  EXPECT_FALSE(written.contains("meta")) << "the settings never reach openclaw.json";
  EXPECT_EQ(json::parse(read_file(settings_path()))["skills"]["hiddenSkillIds"], json::array({"hidden-one"}));
  // No file at m_record means the fake openclaw never ran.
  EXPECT_FALSE(fs::exists(m_record)) << "no openclaw ran";
  EXPECT_FALSE(fs::exists(logs::manager_log_path()));
  EXPECT_TRUE(inhibitor_starts().empty());
}

TEST_F(SaveConfigTest, RunningGatewayIsRefreshedAfterTheSave) {
  ::setenv("FAKE_OPENCLAW_WATCH_CONFIG", "1", 1);
  // The refresh ends as soon as the fake's reload lines arrive; on a busy machine they can come
  // later than the three seconds a real gateway is given, and a restart would then stand in.
  gateway::set_refresh_waits_for_tests(gateway::RefreshWaits{60s, 60s, 60s});
  start_fake_gateway();
  // Only log lines written after this offset belong to this save.
  const std::size_t before = manager_log().size();
  const auto saved = app::save_config(view_with({{"logging", {{"level", "warn"}}}}, json::object()));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "配置已保存");
  EXPECT_EQ(json::parse(read_file(config_path()))["logging"]["level"], "warn");
  // The refresh runs after save_config returns, so the log is read only once it is idle.
  gateway::wait_gateway_refresh_idle();
  const std::string log = manager_log().substr(before);
  EXPECT_NE(log.find("[服务] 通用配置 已保存，正在刷新运行中的 Gateway 配置"), std::string::npos) << log;
  EXPECT_NE(log.find("[服务] Gateway 已热加载新配置"), std::string::npos) << log;
  // A restart line in the record would mean the fallback ran instead of the hot reload.
  EXPECT_EQ(read_file(m_record).find("restart\n"), std::string::npos) << "no `openclaw gateway restart` for our own";
}

// The fake answers a change of openclaw.json as soon as it is renamed into place, before the
// saving call returns: each writer must look for the answer from before its write.
TEST_F(SaveConfigTest, EveryWriterSeesTheAnswerOfAGatewayThatReadsItsWriteAtOnce) {
  ::setenv("FAKE_OPENCLAW_WATCH_CONFIG", "1", 1);
  start_fake_gateway();
  // Each save is the first in its 2.5 s window.
  auto now = std::chrono::steady_clock::time_point() + 1h;
  // The refresh reads time through this lambda, which sees each later change to now because it
  // captures it by reference.
  gateway::set_refresh_clock_for_tests([&now] { return now; });
  struct Case {
    const char* label;
    std::function<Result<std::string>()> save;
  };
  // Each case saves through a different writer; its label is the name the refresh writes into its
  // log line.
  const Case cases[] = {
      {"通用配置", [&] { return app::save_config(view_with({{"logging", {{"level", "warn"}}}}, json::object())); }},
      {"模型列表配置", [] { return models::add_available_model("stub/model-a"); }},
      {"渠道配置", [] { return channels::save_channel_config({"telegram", "Telegram", true, {{"botToken", "123:abc"}}}); }},
      {"技能配置", [] { return skills::save_skill_config("weather", true, json::object(), std::nullopt, std::nullopt); }},
      {"Memory Search 开关", [] { return memory::set_memory_search_enabled(true); }},
      {"代理配置", [] {
         agents::AgentConfig agent;
         agent.id = "coder";
         agent.name = "Coder";
         return agents::save_agent(agent);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    now += 1h;
    const std::size_t before = manager_log().size();
    const auto saved = c.save();
    ASSERT_TRUE(saved) << saved.error();
    gateway::wait_gateway_refresh_idle();
    const std::string log = manager_log().substr(before);
    EXPECT_NE(log.find(fmt::format("[服务] {} 已保存，正在刷新运行中的 Gateway 配置", c.label)), std::string::npos) << log;
    EXPECT_NE(log.find("[服务] Gateway 已热加载新配置"), std::string::npos) << log;
    // That line would mean the refresh looked for the gateway's answer only after the write and
    // missed it.
    EXPECT_EQ(log.find("未见 Gateway 读取新配置"), std::string::npos) << log;
  }
  gateway::set_refresh_clock_for_tests(std::nullopt);
  EXPECT_EQ(read_file(m_record).find("restart\n"), std::string::npos) << "no `openclaw gateway restart` for our own";
  // The owner record's pid matching the current listener on m_port shows one process served all
  // six saves.
  EXPECT_EQ(gateway::read_gateway_owner()->pid, gateway::first_port_listener(m_port)) << "never stopped and started";
}

TEST_F(SaveConfigTest, UnchangedViewWritesNothingAndRefreshesNothing) {
  // Renaming a new file into place changes the inode, and writing in place changes mtime and
  // ctime, so equal stamps mean the file was not written.
  struct Stamp {
    ino_t inode;
    timespec mtime;
    timespec ctime;
    bool operator==(const Stamp& o) const {
      return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
             ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
  };
  // openclaw.json, manager-settings.json and every deployed script.
  auto stamps = [&] {
    std::map<std::string, Stamp> out;
    std::vector<fs::path> files{config_path(), settings_path()};
    // model-script exists by now because the first save in each case deploys the scripts.
    for (const auto& entry : fs::recursive_directory_iterator(state_dir() / "model-script")) {
      files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
      struct stat st {};
      EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
      out[file.string()] = Stamp{st.st_ino, st.st_mtim, st.st_ctim};
    }
    return out;
  };
  struct Case {
    const char* name;
    bool gateway_running;
  };
  for (const Case& c : {Case{"no gateway", false}, Case{"our gateway running", true}}) {
    SCOPED_TRACE(c.name);
    if (c.gateway_running) {
      ::setenv("FAKE_OPENCLAW_WATCH_CONFIG", "1", 1);
      start_fake_gateway();
    }
    // The level differs per case, so the first save of the second case is again a real change.
    const json view = view_with({{"logging", {{"level", c.gateway_running ? "warn" : "debug"}}}},
                                {{"preventSleep", {{"enabled", false}}}, {"skills", {{"hiddenSkillIds", {c.name}}}}});
    // This first save brings both files in line with the view, so saving the same view next is a
    // no-op.
    ASSERT_TRUE(call_command("save_config", {{"config", view}}).ok);
    gateway::wait_gateway_refresh_idle();
    const auto before = stamps();
    const std::string record_before = read_file(m_record);
    const std::string log_before = manager_log();

    std::vector<std::string> refreshes;
    // The spy collects the label of every refresh requested while it is set.
    gateway::set_refresh_spy_for_tests([&](std::string_view label) { refreshes.emplace_back(label); });
    const auto answer = call_command("save_config", {{"config", view}});
    gateway::set_refresh_spy_for_tests(std::nullopt);
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(text_of(answer), "配置已保存");
    EXPECT_TRUE(before == stamps()) << "no file was written again";
    EXPECT_TRUE(refreshes.empty()) << refreshes.front();
    gateway::wait_gateway_refresh_idle();
    EXPECT_EQ(read_file(m_record), record_before) << "no openclaw ran";
    EXPECT_EQ(manager_log(), log_before);
    // Prevent-sleep is off in the view, so neither save started an inhibitor.
    EXPECT_TRUE(inhibitor_starts().empty());

    // One change more is written and refreshed as before.
    json changed = view;
    changed["logging"]["level"] = "error";
    gateway::set_refresh_spy_for_tests([&](std::string_view label) { refreshes.emplace_back(label); });
    ASSERT_TRUE(call_command("save_config", {{"config", changed}}).ok);
    gateway::set_refresh_spy_for_tests(std::nullopt);
    // Only openclaw.json changed, so exactly one refresh is requested, with save_config's label.
    EXPECT_EQ(refreshes, std::vector<std::string>{"通用配置"});
    EXPECT_EQ(json::parse(read_file(config_path()))["logging"]["level"], "error");
    const auto after = stamps();
    EXPECT_FALSE(after.at(config_path().string()) == before.at(config_path().string()));
    EXPECT_TRUE(after.at(settings_path().string()) == before.at(settings_path().string()))
        << "the settings did not change";
  }
}

// Each case turns prevent-sleep on in the view and makes a later step fail; the inhibitor must
// have started and been stopped, and neither file may change.
TEST_F(SaveConfigTest, FailedSaveSwitchesPreventSleepBack) {
  const fs::path folder = state_dir() / "workspace";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    json manager;
    std::function<void()> arrange;
    std::function<std::string(const json& view)> want_error;
  };
  const std::vector<Case> cases = {
      {"the pipeline refuses a protected folder",
       {{"preventSleep", {{"enabled", true}}}, {"fileLocks", {{"enabled", true}, {"protectedPaths", {folder.string()}}}}},
       [] {},
       [](const json& view) { return store::resolve_file_lock_targets(view).error(); }},
      {"the media scripts cannot be deployed",
       {{"preventSleep", {{"enabled", true}}}},
       [this] {
         // A regular file where the script folder belongs makes the deploy step fail.
         fs::remove_all(state_dir() / "model-script");
         write_file(state_dir() / "model-script", "a file where the folder goes");
       },
       [](const json&) { return std::string("创建内置脚本目录失败: "); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so inhibitor_starts counts only this case's starts.
    fs::remove(m_root / "inhibitors");
    c.arrange();
    const std::string config_before = read_file(config_path());
    const std::string settings_before = read_file(settings_path());
    const json view = view_with({{"logging", {{"level", "debug"}}}}, c.manager);

    const auto saved = app::save_config(view);
    ASSERT_FALSE(saved);
    // The first case's expected prefix comes from resolve_file_lock_targets on the same view, so
    // it follows that function's wording.
    EXPECT_EQ(saved.error().rfind(c.want_error(view), 0), 0u) << saved.error();
    const auto starts = inhibitor_starts();
    // One start shows prevent-sleep was switched on before the step that failed.
    ASSERT_EQ(starts.size(), 1u) << "switched on for the save";
    EXPECT_EQ(app::prevent_sleep_child_pid(), -1) << "and off again";
    // Signal 0 fails only once the child is gone and reaped.
    EXPECT_NE(::kill(starts[0], 0), 0) << "the child is gone";
    EXPECT_EQ(read_file(config_path()), config_before);
    EXPECT_EQ(read_file(settings_path()), settings_before);
  }
}

// The script exits 3, so the switch fails; the unchanged config and the missing model-script
// folder show the save stopped before writing or deploying anything.
TEST_F(SaveConfigTest, FailedPreventSleepSwitchEndsTheSaveBeforeAnyWrite) {
  stand_in("exit 3");
  const std::string config_before = read_file(config_path());
  const auto saved = app::save_config(view_with({{"logging", {{"level", "debug"}}}}, {{"preventSleep", {{"enabled", true}}}}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "systemd-inhibit 已提前退出: exit status: 3");
  EXPECT_EQ(read_file(config_path()), config_before);
  EXPECT_FALSE(fs::exists(state_dir() / "model-script")) << "nothing deployed";
}

// Only a JSON boolean at meta.manager.preventSleep.enabled overrides the stored setting; a missing
// meta.manager, a missing preventSleep or a string such as "false" leaves the stored value in
// force.
TEST_F(SaveConfigTest, ViewWithoutABooleanKeepsTheStoredValue) {
  struct Case {
    const char* name;
    bool stored;
    std::optional<json> manager;  // none: the view has no meta.manager
    bool want_on;
  };
  const std::vector<Case> cases = {
      {"no settings in the view, stored on", true, std::nullopt, true},
      {"settings without preventSleep, stored on", true, json{{"skills", {{"hiddenSkillIds", json::array()}}}}, true},
      {"enabled as text, stored on", true, json{{"preventSleep", {{"enabled", "false"}}}}, true},
      {"enabled as text, stored off", false, json{{"preventSleep", {{"enabled", "true"}}}}, false},
      {"a boolean wins over the stored value", true, json{{"preventSleep", {{"enabled", false}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with prevent-sleep off, so an on result can only come from this save.
    ASSERT_TRUE(app::set_prevent_sleep(false));
    // Rewrites only the settings file with this case's stored value, keeping openclaw.json as it
    // is.
    write_stored(json::parse(read_file(config_path())), {{"preventSleep", {{"enabled", c.stored}}}});
    json view = json::parse(read_file(config_path()));
    if (c.manager) {
      view["meta"]["manager"] = *c.manager;
    }
    const auto saved = app::save_config(view);
    ASSERT_TRUE(saved) << saved.error();
    // A pid above zero means an inhibitor child is held.
    EXPECT_EQ(app::prevent_sleep_child_pid() > 0, c.want_on);
  }
}

TEST_F(SaveConfigTest, ConfigThatIsNoObjectChangesNothing) {
  ASSERT_TRUE(app::set_prevent_sleep(true));
  const pid_t held = app::prevent_sleep_child_pid();
  // Removing the record of starts lets the end check catch any start made by the failing calls.
  fs::remove(m_root / "inhibitors");
  const std::string config_before = read_file(config_path());
  const std::string settings_before = read_file(settings_path());
  // Every non-object JSON kind is tried: null, array, string, number and boolean.
  for (const json& config : {json(nullptr), json::array({1, 2}), json("text"), json(5), json(false)}) {
    SCOPED_TRACE(config.dump());
    const auto answer = call_command("save_config", {{"config", config}});
    ASSERT_TRUE(answer.answered);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), "配置格式无效");
  }
  EXPECT_EQ(read_file(config_path()), config_before);
  EXPECT_EQ(read_file(settings_path()), settings_before);
  EXPECT_EQ(app::prevent_sleep_child_pid(), held) << "prevent-sleep untouched";
  EXPECT_TRUE(inhibitor_starts().empty());
  EXPECT_FALSE(fs::exists(state_dir() / "model-script"));

  // Without a config key the arguments do not parse, and the error names both the argument and the
  // command.
  const auto missing = call_command("save_config", json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.json_text.find("invalid args `config` for command `save_config`"), std::string::npos)
      << missing.json_text;
}

// With FAKE_OPENCLAW_USR1 set to ignore and a kill hook that does nothing, the refresh ends in
// failure; the save must still answer success, and the failure may show only in the manager log.
TEST_F(SaveConfigTest, FailedRefreshLeavesTheSaveDoneAndReachesTheLog) {
  ::setenv("FAKE_OPENCLAW_USR1", "ignore", 1);
  start_fake_gateway();
  // Waits of 300 ms and 500 ms keep the failing refresh short.
  gateway::set_refresh_waits_for_tests(gateway::RefreshWaits{300ms, 500ms, 500ms});
  gateway::set_kill_for_tests([](std::uint32_t, bool) {});  // the fallback cannot clear the port

  const json view = view_with({{"logging", {{"level", "error"}}}},
                              {{"preventSleep", {{"enabled", true}}}, {"skills", {{"hiddenSkillIds", {"after"}}}}});
  const auto answer = call_command("save_config", {{"config", view}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "配置已保存");
  EXPECT_EQ(json::parse(read_file(config_path()))["logging"]["level"], "error");
  EXPECT_EQ(json::parse(read_file(settings_path()))["skills"]["hiddenSkillIds"], json::array({"after"}));
  // Prevent-sleep stays on after the save even though the refresh fails.
  EXPECT_GT(app::prevent_sleep_child_pid(), 0);

  // The writer answered while the refresh still waits for the gateway, holding no lock.
  {
    store::ConfigWriteLock lock;
    EXPECT_TRUE(config::save_openclaw_config(view_with({{"logging", {{"level", "info"}}}}, json::object())));
  }
  // No failure is logged yet, so the refresh was still in progress while the lock above was taken.
  EXPECT_EQ(manager_log().find("[服务] Gateway 配置刷新失败"), std::string::npos);
  gateway::wait_gateway_refresh_idle();
  EXPECT_NE(manager_log().find(fmt::format("[服务] Gateway 配置刷新失败: 端口 {} 仍被占用，无法自动清理，残留进程: ", m_port)),
            std::string::npos)
      << manager_log();
  // The failing refresh did not rewrite openclaw.json, so the level from the second write stays.
  EXPECT_EQ(json::parse(read_file(config_path()))["logging"]["level"], "info");
}

TEST_F(SaveConfigTest, ConcurrentSavesThroughTheDispatcherNeverInterleave) {
  constexpr int kSaves = 8;
  std::mutex mutex;
  std::condition_variable done;
  int answered = 0;
  std::vector<std::string> failures;
  // 64 KiB of padding per view lengthens each write, giving overlapping saves more room to mix the
  // two files.
  const std::string padding(64 * 1024, 'p');
  for (int i = 0; i < kSaves; ++i) {
    const json view = view_with({{"logging", {{"level", "debug"}}}, {"x-test", {{"view", i}, {"padding", padding}}}},
                                {{"skills", {{"hiddenSkillIds", {fmt::format("view-{}", i)}}}}});
    dispatch::Call call{"save_config", dispatch::Payload(json{{"config", view}}),
                        [&](bool ok, std::string text) {
                          // The count and failures change only under the mutex, and each answer
                          // wakes the wait below.
                          std::lock_guard lock(mutex);
                          if (!ok) {
                            failures.push_back(text);
                          }
                          ++answered;
                          done.notify_all();
                        }};
    ASSERT_TRUE(app::dispatch_command(std::move(call)));
  }
  std::unique_lock lock(mutex);
  // Waits up to 120 s for all eight answers.
  ASSERT_TRUE(done.wait_for(lock, 120s, [&] { return answered == kSaves; }));
  EXPECT_TRUE(failures.empty()) << failures.front();
  const json written = json::parse(read_file(config_path()));
  const json settings = json::parse(read_file(settings_path()));
  // Whichever save wrote last, the settings must carry the same index, so both files came from one
  // save.
  const int view = written["x-test"]["view"];
  EXPECT_EQ(settings["skills"]["hiddenSkillIds"], json::array({fmt::format("view-{}", view)}))
      << "both files come from the same save";
}

TEST_F(SaveConfigTest, KilledSavesLeaveEachFileOldOrNew) {
  // A large view: six hundred providers, about 200 KiB.
  auto large_view = [&](const std::string& tag) {
    json providers = json::object();
    for (int i = 0; i < 600; ++i) {
      providers[fmt::format("p{:04}", i)] = {{"baseUrl", "http://127.0.0.1:1/" + tag},
                                             {"models", {{{"id", tag + "-model"}, {"name", std::string(200, 'm')}}}}};
    }
    return view_with({{"models", {{"providers", providers}}}}, {{"skills", {{"hiddenSkillIds", {tag}}}}});
  };
  const json views[2] = {large_view("a"), large_view("b")};
  // A state folder in memory where there is one: the kills are about the process, and the
  // many fsyncs of a save on a busy disk would stretch the rounds.
  fs::path state = state_dir();
  if (fs::is_directory("/dev/shm")) {
    std::string pattern = "/dev/shm/vexlan-kill-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    state = pattern;
    ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  }
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      // Only a folder under /dev/shm is removed; the fixture's own state folder is left to the
      // fixture.
      if (path.string().starts_with("/dev/shm/")) {
        std::error_code ec;
        fs::remove_all(path, ec);
      }
    }
  } cleanup{state};
  const fs::path config_file = state / "openclaw.json";
  const fs::path settings_file = state / "manager-settings.json";
  std::string configs[2];
  std::string settings[2];
  // Saving views[1] and then views[0] records the exact bytes each version produces and leaves
  // both files at version 0.
  for (int i : {1, 0}) {
    {
      store::ConfigWriteLock lock;
      ASSERT_TRUE(config::save_openclaw_config(views[i]));
    }
    configs[i] = read_file(config_file);
    settings[i] = read_file(settings_file);
  }
  ASSERT_NE(configs[0], configs[1]);

  // The kills fall within the time a child takes to write both files; the gateway refresh
  // after that touches neither.
  auto run_child = [&](int target) {
    const pid_t child = ::fork();
    if (child == 0) {
      // std::_Exit ends the forked child without running atexit handlers or static destructors, so
      // the copied test state is not torn down in the child.
      std::_Exit(app::save_config(views[target]) ? 0 : 1);
    }
    return child;
  };
  std::chrono::nanoseconds longest{0};
  // Calibration: starting from version 0, each child saves the other version and is killed once
  // the settings file matches it; the longer of the two times bounds a full save.
  for (int target : {1, 0}) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = run_child(target);
    ASSERT_GT(child, 0);
    while (read_file(settings_file) != settings[target] &&
           std::chrono::steady_clock::now() - start < 60s) {
      std::this_thread::sleep_for(1ms);
    }
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }

  std::mt19937 random(20261214);
  // Kill delays are spread evenly from 0 to 1.25 times the longest save, so kills land before,
  // during and just after the writes.
  std::uniform_int_distribution<long long> instant(0, longest.count() * 5 / 4);
  int changed = 0;
  for (int round = 0; round < 200; ++round) {
    // The target is always the version not on disk, so every round tries a real change.
    const int target = read_file(config_file) == configs[0] ? 1 : 0;
    const pid_t child = run_child(target);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::nanoseconds(instant(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const std::string config = read_file(config_file);
    const std::string setting = read_file(settings_file);
    // Each file must equal, byte for byte, one of the two known versions, never a mix or a
    // truncated write.
    ASSERT_TRUE(config == configs[0] || config == configs[1]) << "round " << round;
    ASSERT_TRUE(setting == settings[0] || setting == settings[1]) << "round " << round;
    // Counts rounds whose openclaw.json reached the target before the kill.
    changed += config == configs[target] ? 1 : 0;
  }
  std::cout << changed << " of 200 killed saves had written openclaw.json\n";
}

}  // namespace
