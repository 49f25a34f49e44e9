#pragma once
// Commands that relay `openclaw` output: run against the fake (the argument list a call ran), or
// against the real OpenClaw.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cron/runner.h"
#include "runner/runner_fixture.h"
#include "skills/skills_fixture.h"

namespace cli_testing {

using Argv = std::vector<std::string>;

class CliCommandTest : public skills_testing::SkillsTest {
 protected:
  /// Runs the command against a fake that prints a log line and `{"ok":true}`; the argv of its
  /// one `openclaw` run, or none when the command ran nothing (its failure into `failure`).
  std::optional<Argv> run(std::string_view name, const nlohmann::json& args,
                          std::string* failure = nullptr) {
    std::filesystem::remove(m_record);
    fake_openclaw_answers("[plugins] loaded\n{\"ok\":true}\n");
    const auto answer = store_testing::call_command(name, args);
    if (!answer.ok && failure) {
      *failure = nlohmann::json::parse(answer.json_text).get<std::string>();
    }
    const auto calls = openclaw_calls();
    if (calls.empty()) {
      return std::nullopt;
    }
    EXPECT_EQ(calls.size(), 1u);
    return calls.front();
  }
};

/// The real OpenClaw's command line in a temporary home, with the commands' limits raised for a
/// loaded machine (each call takes 5-10 s on a quiet one).
class CliPeerTest : public runner_testing::PeerRunnerTest {
 protected:
  void SetUp() override {
    PeerRunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
    cron::set_cli_limit_floor_for_tests(120);
  }

  void TearDown() override {
    cron::set_cli_limit_floor_for_tests(std::nullopt);
    PeerRunnerTest::TearDown();
  }

  /// The command's JSON answer; a failure fails the test with its text.
  static nlohmann::json ok_answer(std::string_view name, const nlohmann::json& args) {
    const auto answer = store_testing::call_command(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json_text;
    return answer.ok ? nlohmann::json::parse(answer.json_text) : nlohmann::json();
  }
};

}  // namespace cli_testing
