// The commands that run OpenClaw's command line towards the gateway (`cron …`, `doctor`, `health`)
// against the fake: the port they are told, and no run on a configuration that is not strict JSON.

#include <gtest/gtest.h>

#include <functional>

#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace {

using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;
using store_testing::write_file;

class PortHoldTest : public runner_testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    record_into_file();
  }
};

struct Case {
  const char* name;
  const char* command;
  json args;
  // The refusal the answer shows; none where it shows none (the port is then tested by TCP).
  std::function<std::optional<std::string>(const Answer&)> refusal;
};

const Case kCases[] = {
    {"cron list", "list_cron_jobs", json::object(),
     [](const Answer& answer) {
       return answer.ok ? std::nullopt : std::optional(json::parse(answer.json_text).get<std::string>());
     }},
    {"doctor", "run_doctor", json::object(),
     [](const Answer& answer) { return std::optional(json::parse(answer.json_text).back().value("message", "")); }},
    {"health", "check_port_in_use", {{"port", 18789}},
     [](const Answer&) { return std::optional<std::string>(); }},
};

// OpenClaw also reads JSON5: a port guessed from a file that is not strict JSON may not be the
// one the command connects to, so nothing runs and the read error is said.
TEST_F(PortHoldTest, AConfigurationThatIsNotStrictJsonRunsNothing) {
  write_file(config_path(), "{\n  // JSON5\n  gateway: { port: " + std::to_string(testing_support::free_port()) +
                                " },\n}\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call_command(c.command, c.args);
    if (const auto refusal = c.refusal(answer)) {
      EXPECT_TRUE(refusal->starts_with("解析配置文件失败: ")) << *refusal;
    }
    EXPECT_FALSE(std::filesystem::exists(m_record)) << "nothing was run";
  }
}

// The command connects where the check looked, whatever the state folder's .env or the
// manager's own environment say.
TEST_F(PortHoldTest, TheCommandIsToldThePortThatWasChecked) {
  write_free_gateway_port();
  const std::string port = std::to_string(json::parse(store_testing::read_file(config_path()))["gateway"]["port"].get<int>());
  ::setenv("OPENCLAW_GATEWAY_PORT", "1", 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_record);
    (void)call_command(c.command, c.args);
    EXPECT_EQ(recorded().env["OPENCLAW_GATEWAY_PORT"], port);
  }
  ::unsetenv("OPENCLAW_GATEWAY_PORT");
}

}  // namespace
