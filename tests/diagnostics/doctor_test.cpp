// run_doctor through the command table: without OpenClaw, with the fake for the
// outcomes of `openclaw doctor`, and against the real peer with its gateway running.

#include <gtest/gtest.h>

#include "diagnostics/doctor.h"
#include "runner/runner_fixture.h"
#include "support/webdriver.h"

namespace {

using namespace runner_testing;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;

// Runs the command through the table and expects the answer to be a JSON array of items.
json run_doctor() {
  const Answer answer = call_command("run_doctor", json::object());
  EXPECT_TRUE(answer.ok) << answer.json_text;
  return json::parse(answer.json_text);
}

std::vector<std::string> names(const json& items) {
  std::vector<std::string> out;
  for (const json& item : items) {
    out.push_back(item.at("name"));
  }
  return out;
}

class DoctorTest : public RunnerTest {};

// The raw-text check covers key order (name, passed, message, suggestion), which comparing json
// values would ignore.
TEST_F(DoctorTest, WithoutOpenclawFourItems) {
  const Answer answer = call_command("run_doctor", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json items = json::parse(answer.json_text);
  ASSERT_EQ(names(items), (std::vector<std::string>{"OpenClaw 安装", "Node.js", "配置文件", "环境变量"}));
  // Each item's keys in their declared order.
  EXPECT_TRUE(answer.json_text.starts_with(
      R"([{"name":"OpenClaw 安装","passed":false,"message":"OpenClaw 未安装",)"
      R"("suggestion":"运行: npm install -g openclaw"},)"))
      << answer.json_text;
  EXPECT_EQ(items[2], json::parse(R"({"name":"配置文件","passed":false,"message":"配置文件不存在",
                                      "suggestion":"运行 openclaw 初始化配置"})"));
  EXPECT_EQ(items[3], json::parse(R"({"name":"环境变量","passed":false,"message":"环境变量文件不存在",
                                      "suggestion":"请配置 AI API Key"})"));
}

TEST_F(DoctorTest, NodeItemTakesAnyNodeOnThePath) {
  // A Node.js 18 of a version manager, and no managed runtime.
  write_file(m_home / ".nvm/alias/default", "v18.19.0\n");
  make_executable_script(m_home / ".nvm/versions/node/v18.19.0/bin/node",
                         "#!/bin/sh\necho '  v18.19.0  '\n");

  const json items = run_doctor();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[1], json::parse(R"({"name":"Node.js","passed":true,"message":"v18.19.0",
                                      "suggestion":null})"));
  const json info = json::parse(call_command("get_system_info", json::object()).json_text);
  EXPECT_TRUE(info["node_version"].is_null()) << info;
}

// When both files exist each item passes, and the message includes the file's full path.
TEST_F(DoctorTest, PresentFilesPass) {
  write_file(config_path(), "{}");
  write_file(state_dir() / "env", "export A=\"1\"");

  const json items = run_doctor();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2], json({{"name", "配置文件"},
                            {"passed", true},
                            {"message", "配置文件存在: " + config_path().string()},
                            {"suggestion", nullptr}}));
  EXPECT_EQ(items[3], json({{"name", "环境变量"},
                            {"passed", true},
                            {"message", "环境变量文件存在: " + (state_dir() / "env").string()},
                            {"suggestion", nullptr}}));
}

// The fake's output and exit status come from environment variables, and record_into_file makes it
// record its argv into m_record.
TEST_F(DoctorTest, OpenclawDoctorOutcomes) {
  install_fake_openclaw();
  write_free_gateway_port();
  record_into_file();
  struct Case {
    const char* name;
    const char* out;
    const char* err;
    const char* exit;
    bool passed;
    std::string message;
  };
  // The outcomes shown: exit 0 passes with stdout untouched unless the output contains the
  // lowercase "invalid config"; a capitalised "Invalid" still passes. A non-zero exit fails with
  // the trimmed, non-blank lines of stdout then stderr.
  const Case cases[] = {
      {"clean output", "  all good\n", "", "0", true, "  all good\n"},
      {"invalid config", "checking\nConfig: invalid config at gateway\n", "", "0", false,
       "checking\nConfig: invalid config at gateway\n"},
      {"capitalised word passes", "Invalid looks fine\n", "", "0", true, "Invalid looks fine\n"},
      // A failure carries the output's whole lines, blank ones dropped.
      {"non-zero exit", " out \n", " bad \n", "3", false, "out\nbad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is removed each time so recorded() reflects only this case's run.
    fs::remove(m_record);
    ::setenv("FAKE_OPENCLAW_STDOUT", c.out, 1);
    ::setenv("FAKE_OPENCLAW_STDERR", c.err, 1);
    ::setenv("FAKE_OPENCLAW_EXIT", c.exit, 1);
    const json items = run_doctor();
    // With the fake installed, item 0 passes and a fifth item for `openclaw doctor` is added.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]["passed"], true);
    EXPECT_EQ(items[4], json({{"name", "OpenClaw Doctor"},
                              {"passed", c.passed},
                              {"message", c.message},
                              {"suggestion", nullptr}}));
    const std::vector<std::string> want_argv = {(m_home / ".npm-global/bin/openclaw").string(),
                                                "doctor"};
    EXPECT_EQ(recorded().argv, want_argv);
  }
}

TEST_F(DoctorTest, OpenclawDoctorPastItsLimitFailsAsATimeOut) {
  install_fake_openclaw();
  write_free_gateway_port();
  ::setenv("FAKE_OPENCLAW_STDOUT", "checking the gateway\n", 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "5000", 1);
  // A one-second limit against a five-second sleep forces the time-out. The message carries the
  // limit and the output seen so far, trimmed.
  const auto items = diagnostics::run_doctor(1);
  ::unsetenv("FAKE_OPENCLAW_SLEEP_MS");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[4].passed);
  EXPECT_EQ(items[4].message, "执行 openclaw 超时（1秒）: checking the gateway");
}

class PeerDoctorTest : public PeerRunnerTest {};

TEST_F(PeerDoctorTest, FiveItemsWithTheGatewayRunning) {
  const int port = testing_support::free_port();
  json config = base_config();
  config["gateway"] = {{"mode", "local"},
                       {"port", port},
                       {"auth", {{"mode", "token"}, {"token", "doctor-test-token-1"}}}};
  write_file(config_path(), config.dump(2));
  write_file(state_dir() / "env", "");
  const fs::path bin = m_root / "bin";
  // The real peer's command is put first on PATH, and a token-auth gateway is started, so all five
  // items can pass.
  testing_support::write_openclaw_command(*m_peer, bin);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *m_peer, port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");

  const json items = run_doctor();
  // The gateway is stopped before any assertion, so a failing ASSERT can't return with it still
  // running.
  gateway.stop();
  ASSERT_EQ(items.size(), 5u) << items.dump(2);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(items[i]["passed"]) << items[i];
  }
  EXPECT_EQ(items[4]["name"], "OpenClaw Doctor");
  const std::string output = items[4]["message"];
  EXPECT_NE(output.find("Doctor complete"), std::string::npos) << output;
  EXPECT_TRUE(items[4]["passed"]) << output;
  EXPECT_TRUE(items[4]["suggestion"].is_null());
}

}  // namespace
