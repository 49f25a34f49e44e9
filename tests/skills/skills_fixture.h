#pragma once
// A temporary home with an empty OpenClaw state folder for the skill library's tests, and
// small helpers to lay out skill folders and read the files the library writes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner/runner_fixture.h"

namespace skills_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::read_file;
using store_testing::write_file;

inline std::string skill_md(std::string_view name, std::string_view description = "a skill") {
  return "---\nname: " + std::string(name) + "\ndescription: " + std::string(description) +
         "\n---\nBody.\n";
}

/// The helpers on a runner fixture: RunnerTest (fake `openclaw`) or PeerRunnerTest (the peer).
template <class Base>
class SkillsTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    fs::create_directories(this->state_dir());
  }

  fs::path skills_folder() const { return this->state_dir() / "skills"; }
  fs::path registry_path() const { return this->state_dir() / "local-skill-metadata.json"; }
  fs::path state_path() const { return this->state_dir() / "local-skill-state.json"; }
  fs::path schemas_path() const { return this->state_dir() / "skill-config-schemas.json"; }

  /// A folder holding a SKILL.md whose front matter names it `name`.
  fs::path make_skill(const fs::path& folder, std::string_view name = "Front Name") {
    write_file(folder / "SKILL.md", skill_md(name));
    return folder;
  }

  static json read_json(const fs::path& path) {
    return json::parse(read_file(path), nullptr, false);
  }
  json config() const { return read_json(this->config_path()); }
  void write_config(const json& document) const {
    write_file(this->config_path(), document.dump(2));
  }

  /// The fake `openclaw` answers every call with `stdout_text` and exit status `status`.
  void fake_openclaw_answers(const std::string& stdout_text, int status = 0) {
    if (!fs::exists(fs::symlink_status(this->m_home / ".npm-global" / "bin" / "openclaw"))) {
      this->install_fake_openclaw();
    }
    this->record_into_file();
    ::setenv("FAKE_OPENCLAW_STDOUT", stdout_text.c_str(), 1);
    ::setenv("FAKE_OPENCLAW_EXIT", std::to_string(status).c_str(), 1);
  }

  /// The fake answers the argument lists of `answers` (each {"args", "stdout", "stderr",
  /// "exit"}); any other call fails with exit status 1 and no output.
  void script_openclaw(std::initializer_list<json> list) {
    json answers = json::array();
    for (const json& item : list) {
      answers.push_back(item);
    }
    script_openclaw(answers);
  }
  void script_openclaw(const json& answers) {
    fake_openclaw_answers("", 1);
    const fs::path file = this->m_root / "openclaw-answers.json";
    write_file(file, answers.dump());
    ::setenv("FAKE_OPENCLAW_ANSWERS", file.c_str(), 1);
  }

  static json answer(std::vector<std::string> args, const std::string& out, int status = 0) {
    return {{"args", std::move(args)}, {"stdout", out}, {"exit", status}};
  }

  /// The argument lists of the fake's runs so far, in order, without the program name.
  std::vector<std::vector<std::string>> openclaw_calls() const {
    const std::string text = read_file(this->m_record);
    // Every run starts with the program's own path on a line of its own.
    const std::string program = text.substr(0, text.find('\n'));
    std::vector<std::vector<std::string>> calls;
    std::size_t start = 0;
    while (!program.empty() && start < text.size()) {
      std::size_t next = text.find("\n" + program + "\n", start);
      next = next == std::string::npos ? text.size() : next + 1;
      auto argv = runner_testing::parse_record(text.substr(start, next - start)).argv;
      calls.emplace_back(argv.begin() + 1, argv.end());
      start = next;
    }
    return calls;
  }
};

using SkillsTest = SkillsTestOn<runner_testing::RunnerTest>;

}  // namespace skills_testing
