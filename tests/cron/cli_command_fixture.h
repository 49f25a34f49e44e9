#pragma once
// Commands that relay `openclaw` output, run against the fake: the argument list a call ran.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace cli_testing
