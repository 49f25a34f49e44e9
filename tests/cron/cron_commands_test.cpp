// The scheduled-task commands against the fake `openclaw`: the argument list each form gives,
// the checks in their order (nothing runs when one fails), and OpenClaw's answer passed on.

#include <gtest/gtest.h>

#include "cron/cli_command_fixture.h"

namespace {

using nlohmann::json;
using store_testing::call_command;
using cli_testing::Argv;

class CronCommandsTest : public cli_testing::CliCommandTest {
 protected:
  // The gateway port is written only when the base `SetUp` did not skip the test.
  void SetUp() override {
    CliCommandTest::SetUp();
    if (!IsSkipped()) {
      write_free_gateway_port();
    }
  }

  // A form that passes every check on its own. `update` replaces or adds top-level keys, so each
  // case changes just what it names.
  static json form(json extra = json::object()) {
    json base = {{"name", "日报"}, {"scheduleValue", "0 9 * * *"}, {"message", "写日报"}};
    base.update(extra);
    return base;
  }
};

// `includeDisabled` defaults to true, which sends `--all`. Ids are trimmed. The runs limit
// defaults to 20, and 0 is raised to 1. `--due` is sent only when `dueOnly` is true. `enabled`
// chooses between `enable` and `disable`.
TEST_F(CronCommandsTest, SimpleCommandsArgumentLists) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    Argv want;
  };
  const Case cases[] = {
      {"list default sends --all", "list_cron_jobs", json::object(), {"cron", "list", "--json", "--all"}},
      {"list including disabled", "list_cron_jobs", {{"includeDisabled", true}}, {"cron", "list", "--json", "--all"}},
      {"list without disabled", "list_cron_jobs", {{"includeDisabled", false}}, {"cron", "list", "--json"}},
      {"runs default limit", "get_cron_job_runs", {{"id", " j1 "}}, {"cron", "runs", "--id", "j1", "--limit", "20"}},
      {"runs limit 0", "get_cron_job_runs", {{"id", "j1"}, {"limit", 0}}, {"cron", "runs", "--id", "j1", "--limit", "1"}},
      {"runs limit 1", "get_cron_job_runs", {{"id", "j1"}, {"limit", 1}}, {"cron", "runs", "--id", "j1", "--limit", "1"}},
      {"runs limit 500", "get_cron_job_runs", {{"id", "j1"}, {"limit", 500}}, {"cron", "runs", "--id", "j1", "--limit", "500"}},
      {"remove", "remove_cron_job", {{"id", "j1"}}, {"cron", "remove", "j1", "--json"}},
      {"run now", "run_cron_job", {{"id", "j1"}}, {"cron", "run", "j1"}},
      {"run due false", "run_cron_job", {{"id", "j1"}, {"dueOnly", false}}, {"cron", "run", "j1"}},
      {"run due only", "run_cron_job", {{"id", "j1"}, {"dueOnly", true}}, {"cron", "run", "j1", "--due"}},
      {"enable", "set_cron_job_enabled", {{"id", "j1"}, {"enabled", true}}, {"cron", "enable", "j1"}},
      {"disable", "set_cron_job_enabled", {{"id", "j1"}, {"enabled", false}}, {"cron", "disable", "j1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.command, c.args), c.want);
  }
}

// Flags follow a fixed order: name, session, message, schedule flag, delivery, then the optional
// extras. A null kind or target takes the default of `cron` and `isolated`. `noDeliver` defaults
// to true and gives `--no-deliver`. `announce` replaces that flag and adds channel and `--to` when
// they are given, and `--best-effort-deliver` appears only when `bestEffortDeliver` is true. Texts
// are trimmed, and blank optional texts send nothing.
TEST_F(CronCommandsTest, AddArgumentLists) {
  const Argv head = {"cron", "add", "--json", "--name", "日报", "--session"};
  struct Case {
    const char* name;
    json extra;
    Argv tail;  // after head
  };
  const Case cases[] = {
      {"defaults", json::object(),
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *", "--no-deliver"}},
      {"null kind and target take the defaults", {{"scheduleKind", nullptr}, {"sessionTarget", nullptr}},
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *", "--no-deliver"}},
      {"every with zone, trimmed texts",
       {{"name", "  日报 "}, {"scheduleKind", "every"}, {"scheduleValue", " 10m "}, {"tz", " Asia/Shanghai "},
        {"sessionTarget", "main"}},
       {"main", "--message", "写日报", "--every", "10m", "--tz", "Asia/Shanghai", "--no-deliver"}},
      {"at", {{"scheduleKind", "at"}, {"scheduleValue", "2026-12-24T09:00:00Z"}},
       {"isolated", "--message", "写日报", "--at", "2026-12-24T09:00:00Z", "--no-deliver"}},
      {"noDeliver false sends no delivery flag", {{"noDeliver", false}},
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *"}},
      {"announce wins over noDeliver, best effort only when true",
       {{"announce", true}, {"noDeliver", true}, {"channel", "feishu"}, {"destination", "u1"}},
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *", "--announce", "--channel", "feishu", "--to", "u1"}},
      {"announce with best effort", {{"announce", true}, {"bestEffortDeliver", true}},
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *", "--announce", "--best-effort-deliver"}},
      {"all optional extras",
       {{"agentId", " coder "}, {"lightContext", true}, {"model", "stub/m1"}, {"thinking", "low"},
        {"tools", "read,exec"}, {"sessionTarget", "current"}},
       {"current", "--message", "写日报", "--cron", "0 9 * * *", "--no-deliver", "--agent", "coder",
        "--light-context", "--model", "stub/m1", "--thinking", "low", "--tools", "read,exec"}},
      {"blank optional texts count as absent",
       {{"agentId", "  "}, {"model", ""}, {"tools", " "}, {"tz", " "}, {"channel", " "}},
       {"isolated", "--message", "写日报", "--cron", "0 9 * * *", "--no-deliver"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected list is the fixed head followed by the case's own flags.
    Argv want = head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(run("add_cron_job", form(c.extra)), want);
  }
}

// An edit always resends name, session, message and schedule. It clears agent, light context and
// tools when the form gives none. With `announce` and no best-effort delivery it says so
// explicitly. `noDeliver: false` sends no delivery flag, which leaves the stored delivery alone. A
// blank agent or empty tools clears, while an empty model or thinking sends nothing and keeps the
// stored one.
TEST_F(CronCommandsTest, EditArgumentLists) {
  const Argv head = {"cron", "edit", "j1", "--name", "日报", "--session", "isolated", "--message", "写日报",
                     "--cron", "0 9 * * *"};
  struct Case {
    const char* name;
    json extra;
    Argv tail;
  };
  const Case cases[] = {
      {"defaults clear agent, light context and tools", json::object(),
       {"--no-deliver", "--clear-agent", "--no-light-context", "--clear-tools"}},
      {"announce without best effort says so", {{"announce", true}},
       {"--announce", "--no-best-effort-deliver", "--clear-agent", "--no-light-context", "--clear-tools"}},
      {"announce with best effort", {{"announce", true}, {"bestEffortDeliver", true}, {"channel", "slack"}},
       {"--announce", "--channel", "slack", "--best-effort-deliver", "--clear-agent", "--no-light-context",
        "--clear-tools"}},
      {"noDeliver false keeps the stored delivery", {{"noDeliver", false}},
       {"--clear-agent", "--no-light-context", "--clear-tools"}},
      {"blank agent clears, empty model and thinking keep theirs",
       {{"agentId", "  "}, {"model", ""}, {"thinking", " "}, {"tools", ""}},
       {"--no-deliver", "--clear-agent", "--no-light-context", "--clear-tools"}},
      {"all set",
       {{"agentId", "coder"}, {"lightContext", true}, {"model", "stub/m1"}, {"thinking", "high"}, {"tools", "read"}},
       {"--no-deliver", "--agent", "coder", "--light-context", "--model", "stub/m1", "--thinking", "high",
        "--tools", "read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Argv want = head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    json args = form(c.extra);
    // The padded id shows that edit trims it too, giving `j1` in the head.
    args["id"] = " j1 ";
    EXPECT_EQ(run("update_cron_job", args), want);
  }
}

// The checks run in a fixed order: id, then name, schedule value, message, kind and session
// target. Each case also breaks a later field, so the expected text shows which check comes first.
// A `nullopt` from `run` shows that no `openclaw` run took place. The kind check is
// case-sensitive, and a present but blank kind or target is refused, while a null one takes its
// default.
TEST_F(CronCommandsTest, ChecksInOrderRunNothing) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    const char* want;
  };
  const Case cases[] = {
      {"blank id before anything", "update_cron_job", {{"id", " "}, {"name", ""}, {"scheduleValue", ""}, {"message", ""}},
       "任务 ID 不能为空"},
      {"runs blank id", "get_cron_job_runs", {{"id", ""}}, "任务 ID 不能为空"},
      {"remove blank id", "remove_cron_job", {{"id", "\t"}}, "任务 ID 不能为空"},
      {"run blank id", "run_cron_job", {{"id", ""}}, "任务 ID 不能为空"},
      {"enable blank id", "set_cron_job_enabled", {{"id", ""}, {"enabled", true}}, "任务 ID 不能为空"},
      {"name before value", "add_cron_job", form({{"name", " "}, {"scheduleValue", ""}}), "任务名称不能为空"},
      {"value before message", "add_cron_job", form({{"scheduleValue", " "}, {"message", ""}}), "调度值不能为空"},
      {"message before kind", "add_cron_job", form({{"message", " "}, {"scheduleKind", "x"}}), "任务消息不能为空"},
      {"kind is case-sensitive", "add_cron_job", form({{"scheduleKind", "Cron"}}), "当前仅支持 cron、every 或 at 调度方式"},
      {"present empty kind", "add_cron_job", form({{"scheduleKind", " "}}), "当前仅支持 cron、every 或 at 调度方式"},
      {"blank session target", "add_cron_job", form({{"sessionTarget", "  "}}),
       "当前仅支持 isolated、current 或 main 会话类型"},
      {"edit checks the form too", "update_cron_job", [] {
         // A valid id with an unsupported session target, showing that edit applies the add form's
         // checks.
         json a = form({{"sessionTarget", "shared"}});
         a["id"] = "j1";
         return a;
       }(),
       "当前仅支持 isolated、current 或 main 会话类型"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    EXPECT_EQ(run(c.command, c.args, &failure), std::nullopt);
    EXPECT_EQ(failure, c.want);
  }
}

// `run_cron_job` relays OpenClaw's answer in three ways. JSON found after noise is returned in the
// printed key order. A non-zero exit passes the output on as the failure. A zero exit without JSON
// fails with the `Error:` line.
TEST_F(CronCommandsTest, OpenClawsAnswerPassesThrough) {
  struct Case {
    const char* name;
    std::string out;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {"JSON after noise passed on in OpenClaw's key order", "warn\n{\"z\":1,\"a\":{\"b\":[]}}\n", 0,
       R"({"z":1,"a":{"b":[]}})"},
      {"non-zero exit keeps the output", "Error: nope", 1, "Error: nope"},
      {"zero exit without JSON gives the Error line", "Config warnings:\nError: Main jobs require --system-event\n",
       0, "Error: Main jobs require --system-event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_openclaw_answers(c.out, c.status);
    const auto answer = call_command("run_cron_job", {{"id", "j1"}});
    // Only a successful answer's expected text starts with a brace.
    if (c.want.starts_with("{")) {
      ASSERT_TRUE(answer.ok) << answer.json_text;
      EXPECT_EQ(answer.json_text, c.want);
    } else {
      ASSERT_FALSE(answer.ok);
      // A failure's `json_text` is a JSON string, so it is parsed before being compared with plain
      // text.
      EXPECT_EQ(json::parse(answer.json_text), c.want);
    }
  }
}

}  // namespace
