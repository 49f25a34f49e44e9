// The scheduled-task commands against the real OpenClaw and its gateway on a loopback port:
// jobs of the three schedule kinds added, listed, edited, stopped and started, run, their
// history read, and removed.

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "runner/process.h"
#include "cron/cli_command_fixture.h"
#include "runner/runner_fixture.h"
#include "support/other_user_listener.h"
#include "support/webdriver.h"

namespace {

using nlohmann::json;
using store_testing::read_file;
using store_testing::write_file;

// Fixture for the scheduled-task commands. It builds on the command-line peer fixture and, before
// any command runs, writes a configuration that puts the gateway on a free loopback port with
// token authentication. Each test then starts the gateway itself, or puts another program on that
// port.
class CronPeerTest : public cli_testing::CliPeerTest {
 protected:
  // The port and the configuration are fixed here, so both tests start their gateway, and the
  // other user's listener, on the same port the command line reads.
  void SetUp() override {
    CliPeerTest::SetUp();
    // A skip in the base setup ends setup here, before a port is picked or the configuration is
    // written.
    if (IsSkipped()) {
      return;
    }
    // Only this port is used. `m_gateway` is started on it, and the other user's listener binds to
    // it.
    m_port = testing_support::free_port();
    json config = base_config();
    // The token written here is the one the listener test searches for in everything the stranger
    // received. Binding to loopback keeps the gateway local.
    config["gateway"] = {{"mode", "local"},
                         {"port", m_port},
                         {"bind", "loopback"},
                         {"auth", {{"mode", "token"}, {"token", "cron-test-token-1"}}}};
    // Written before any command runs, so every command line these tests start reads this port and
    // token.
    write_file(config_path(), config.dump(2));
  }

  // Looks through the answer's "jobs" array and treats a missing array as empty. It returns JSON
  // null when no job has `id`, so callers test `is_null()` for "absent" and `is_object()` for
  // "found".
  static json find_job(const json& list, const std::string& id) {
    for (const json& job : list.value("jobs", json::array())) {
      if (job.value("id", "") == id) {
        return job;
      }
    }
    return nullptr;
  }

  // Zero until `SetUp` picks a free port.
  int m_port = 0;
  // The gateway child process, started by `start_peer_gateway` inside each test rather than in
  // `SetUp`.
  testing_support::ChildProcess m_gateway;
};

// Walks one set of jobs through every command in order: add, list, edit, disable and enable, run
// and read history, then remove. Each step depends on the state left by the step before it.
TEST_F(CronPeerTest, JobLifecycleThroughTheGateway) {
  // On failure, the gateway's own log is printed to show why it did not come up.
  ASSERT_TRUE(testing_support::start_peer_gateway(m_gateway, *m_peer, m_port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");

  // The first call pairs OpenClaw's own device with the read scope only; writes must still work.
  const json empty = ok_answer("list_cron_jobs", json::object());
  // `value` falls back to an empty array, so an answer without "jobs" also counts as zero jobs.
  EXPECT_EQ(empty.value("jobs", json::array()).size(), 0u) << empty.dump();

  // One form per schedule kind. The first form gives no `scheduleKind`, and the listing below
  // expects "cron" for it. Its name has blanks around it, and the listing expects them trimmed.
  const json forms[] = {
      {{"name", " 每日摘要 "}, {"scheduleValue", "0 9 * * *"}, {"message", "总结今天"}, {"tz", "Asia/Shanghai"}},
      {{"name", "心跳"}, {"scheduleKind", "every"}, {"scheduleValue", "2h"}, {"message", "ping"}},
      {{"name", "提醒"}, {"scheduleKind", "at"}, {"scheduleValue", "2030-01-01T09:00:00Z"}, {"message", "remind"},
       {"sessionTarget", "current"}},
  };
  // The three adds run at once through `std::async`, so the gateway has to keep every job when
  // adds arrive concurrently.
  std::vector<std::future<json>> adds;
  for (const json& form : forms) {
    // `form` is captured by copy, so each task owns its arguments while the loop moves on.
    adds.push_back(std::async(std::launch::async, [form] { return ok_answer("add_cron_job", form); }));
  }
  std::vector<std::string> ids;
  // The futures are read in the order the forms were listed. So ids[0] is the daily job, ids[1]
  // the heartbeat and ids[2] the one-time reminder, whatever order the adds finished in.
  for (auto& add : adds) {
    const json job = add.get();
    ASSERT_TRUE(job.contains("id")) << job.dump();
    ids.push_back(job["id"]);
  }

  // `includeDisabled` true lists every job, so all three can be checked whatever their state.
  json listed = ok_answer("list_cron_jobs", {{"includeDisabled", true}});
  const json daily = find_job(listed, ids[0]);
  ASSERT_TRUE(daily.is_object()) << listed.dump();
  EXPECT_EQ(daily["name"], "每日摘要");
  EXPECT_EQ(daily["schedule"]["kind"], "cron");
  EXPECT_EQ(daily["schedule"]["tz"], "Asia/Shanghai");
  // No delivery was given in the form, so this checks the default delivery mode that adding sets.
  EXPECT_EQ(daily["delivery"]["mode"], "none") << daily.dump();
  EXPECT_EQ(find_job(listed, ids[1])["schedule"]["kind"], "every");
  EXPECT_EQ(find_job(listed, ids[2])["schedule"]["kind"], "at");

  // Edits only the heartbeat job: a new name, a 3h interval, a new message and `lightContext`.
  const json edited = ok_answer("update_cron_job", {{"id", ids[1]},
                                                    {"name", "心跳二"},
                                                    {"scheduleKind", "every"},
                                                    {"scheduleValue", "3h"},
                                                    {"message", "pong"},
                                                    {"lightContext", true}});
  EXPECT_EQ(edited.value("name", ""), "心跳二") << edited.dump();

  // Disables the heartbeat, then asks for enabled jobs only, where it must be absent.
  ok_answer("set_cron_job_enabled", {{"id", ids[1]}, {"enabled", false}});
  listed = ok_answer("list_cron_jobs", {{"includeDisabled", false}});
  EXPECT_TRUE(find_job(listed, ids[1]).is_null()) << listed.dump();
  ok_answer("set_cron_job_enabled", {{"id", ids[1]}, {"enabled", true}});
  // With no arguments the listing still includes the re-enabled job. That shows the edit survived
  // the disable and enable.
  listed = ok_answer("list_cron_jobs", json::object());
  const json heartbeat = find_job(listed, ids[1]);
  EXPECT_EQ(heartbeat["enabled"], true) << listed.dump();
  EXPECT_EQ(heartbeat["payload"].value("message", ""), "pong") << heartbeat.dump();
  // The 3h interval is stored in milliseconds: 3 × 3600 × 1000 = 10,800,000.
  EXPECT_EQ(heartbeat["schedule"]["everyMs"], 3 * 3600 * 1000) << heartbeat.dump();

  // A run without any model key ends in an error, which is all the history needs.
  ok_answer("run_cron_job", {{"id", ids[0]}});
  // The run is queued, so its history entry can lag. The history is read up to five times, with no
  // wait between tries, until an entry appears. The last answer is kept for the failure message.
  json runs;
  for (int attempt = 0; attempt < 5; ++attempt) {
    runs = ok_answer("get_cron_job_runs", {{"id", ids[0]}, {"limit", 5}});
    if (!runs.value("entries", json::array()).empty()) {
      break;
    }
  }
  const json entries = runs.value("entries", json::array());
  ASSERT_FALSE(entries.empty()) << runs.dump();
  // With no model key, the run's recorded status is "error".
  EXPECT_EQ(entries[0]["status"], "error") << entries.dump();

  // Removes all three jobs, after which an empty listing shows none remain.
  for (const std::string& id : ids) {
    ok_answer("remove_cron_job", {{"id", id}});
  }
  listed = ok_answer("list_cron_jobs", json::object());
  EXPECT_EQ(listed.value("jobs", json::array()).size(), 0u) << listed.dump();
}

// OpenClaw's command line sends the gateway token to whoever answers `connect.challenge` on the
// configured port: with another user's program there, no command that runs such a command line
// (`cron …`, `doctor`, `health`) runs it; with our own gateway there they all work.
TEST_F(CronPeerTest, AnotherUsersListenerIsSentNoTokenByTheCommandLine) {
  // The test needs a listener owned by another user. When one can't be had, the reason it can't
  // becomes the skip message.
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The exact text a refusing command is expected to give. It carries this test's port number.
  const std::string refused = "端口 " + std::to_string(m_port) + " 已被其他用户的程序占用";
  using Check = bool (*)(const store_testing::Answer& answer, const std::string& text);
  // One command: its name, a builder of its arguments from a job id, and a predicate that says
  // from the answer whether the command refused.
  struct Case {
    const char* name;
    std::function<json(const std::string& id)> args;  // the arguments, for the job `id`
    // Whether the answer shows the command refused (with another user's listener) or done.
    Check refused;
  };
  // Refused means the command failed and its answer is a JSON string equal to the refusal text.
  const Check failed_with = [](const store_testing::Answer& answer, const std::string& text) {
    return !answer.ok && json::parse(answer.json_text) == text;
  };
  // The same every-2h form as the heartbeat job in the lifecycle test.
  const json form = {{"name", "心跳"}, {"scheduleKind", "every"}, {"scheduleValue", "2h"}, {"message", "ping"}};
  // The order matters for the second pass. The list runs before the add, and its builder ignores
  // the empty id. The add yields the id that update, enable, run, history and remove then use, and
  // remove comes last. For check_port_in_use, "refused" means its answer is anything but `true`.
  const Case cases[] = {
      {"list_cron_jobs", [](const std::string&) { return json::object(); }, failed_with},
      {"add_cron_job", [&form](const std::string&) { return form; }, failed_with},
      {"update_cron_job",
       [&form](const std::string& id) {
         // An update sends the whole form again, plus the id and a changed message.
         json args = form;
         args["id"] = id;
         args["message"] = "pong";
         return args;
       },
       failed_with},
      {"set_cron_job_enabled", [](const std::string& id) { return json{{"id", id}, {"enabled", false}}; },
       failed_with},
      {"run_cron_job", [](const std::string& id) { return json{{"id", id}}; }, failed_with},
      {"get_cron_job_runs", [](const std::string& id) { return json{{"id", id}}; }, failed_with},
      {"remove_cron_job", [](const std::string& id) { return json{{"id", id}}; }, failed_with},
      {"run_doctor", [](const std::string&) { return json::object(); },
       [](const store_testing::Answer& answer, const std::string& text) {
         // The doctor command succeeds in both situations. It counts as refused when it returns
         // five checks and the last one's message is the refusal text.
         const json checks = json::parse(answer.json_text);
         return answer.ok && checks.size() == 5 && checks.back()["message"] == text;
       }},
      // `openclaw health` is asked only for 18789, of the configured port.
      {"check_port_in_use", [](const std::string&) { return json{{"port", 18789}}; },
       [](const store_testing::Answer& answer, const std::string&) { return answer.json_text != "true"; }},
  };

  // Occupies the gateway port as another user before any command runs, so every command meets the
  // stranger instead of a gateway.
  testing_support::OtherUserListener stranger;
  ASSERT_TRUE(stranger.start(static_cast<std::uint16_t>(m_port))) << stranger.log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No job exists at this point, so every command gets a made-up id. The refusal has to come
    // before any lookup.
    const auto answer = store_testing::call_command(c.name, c.args("no-such-job"));
    EXPECT_TRUE(c.refused(answer, refused)) << answer.json_text;
  }
  // The stranger's record must hold neither the configured token nor any request. That shows that
  // no command line was even started against it.
  const std::string sent = stranger.record();
  EXPECT_EQ(sent.find("cron-test-token-1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("REQUEST"), std::string::npos) << "nothing connected to it:\n" << sent;
  // Stopped to free the port for the real gateway below.
  stranger.stop();

  ASSERT_TRUE(testing_support::start_peer_gateway(m_gateway, *m_peer, m_port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");
  // Empty until `add_cron_job` succeeds. It is filled from the add's answer and carried through to
  // the later cases.
  std::string id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = store_testing::call_command(c.name, c.args(id));
    EXPECT_TRUE(answer.ok) << answer.json_text;
    // Against our own gateway every command must succeed, and none may give the refusal.
    EXPECT_FALSE(c.refused(answer, refused)) << answer.json_text;
    if (std::string_view(c.name) == "add_cron_job" && answer.ok) {
      id = json::parse(answer.json_text).value("id", "");
    }
  }
  // An empty id here means the add never returned one, so the later cases ran against no job.
  EXPECT_FALSE(id.empty()) << "the job the commands worked on";
}

}  // namespace
