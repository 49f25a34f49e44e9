#pragma once
// A temporary home with an OpenClaw state folder for the channel tests: the configuration on a
// gateway port nobody listens on (so saves skip the refresh unless a test listens there), the
// WeChat plugin's files, and every log line of the areas a channel command writes to.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "skills/skills_fixture.h"
#include "support/webdriver.h"

namespace channels_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

/// Everything the config, service, shell and diagnostics areas log, at every level, while it lives.
class LogCapture {
 public:
  LogCapture() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
    for (auto target : {logs::kConfig, logs::kService, logs::kShell, logs::kDiagnostics}) {
      auto logger = logs::get(target);
      m_loggers.push_back({logger, logger->level()});
      logger->sinks().push_back(m_sink);
      logger->set_level(spdlog::level::trace);
    }
  }
  ~LogCapture() {
    for (auto& [logger, level] : m_loggers) {
      logger->sinks().pop_back();
      logger->set_level(level);
    }
  }
  std::string text() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
  std::vector<std::pair<std::shared_ptr<spdlog::logger>, spdlog::level::level_enum>> m_loggers;
};

template <class Base>
class ChannelsTestOn : public skills_testing::SkillsTestOn<Base> {
 protected:
  void SetUp() override {
    skills_testing::SkillsTestOn<Base>::SetUp();
    m_port = testing_support::free_port();
  }

  /// Writes openclaw.json with the test's gateway port.
  void write_config(json document) {
    if (document.is_object()) {
      document["gateway"]["port"] = m_port;
    }
    skills_testing::SkillsTestOn<Base>::write_config(document);
  }
  json channels() const { return this->config()["channels"]; }

  fs::path weixin_dir() const { return this->state_dir() / "openclaw-weixin"; }
  fs::path index_path() const { return weixin_dir() / "accounts.json"; }
  fs::path env_path() const { return this->state_dir() / "env"; }
  void write_index(const json& ids) const { write_file(index_path(), ids.dump()); }

  /// The plugin's four files of one account.
  std::vector<fs::path> account_files(const std::string& id) const {
    return {weixin_dir() / "accounts" / (id + ".json"),
            weixin_dir() / "accounts" / (id + ".sync.json"),
            weixin_dir() / "accounts" / (id + ".context-tokens.json"),
            this->state_dir() / "credentials" / ("openclaw-weixin-" + id + "-allowFrom.json")};
  }
  void write_account_files(const std::string& id) const {
    for (const fs::path& file : account_files(id)) {
      write_file(file, "{}");
    }
  }

  static json list_or_fail() {
    const Answer answer = call_command("get_channels_config", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }
  static json listed(const std::string& id) {
    for (const json& record : list_or_fail()) {
      if (record["id"] == id) {
        return record;
      }
    }
    ADD_FAILURE() << "not listed: " << id;
    return nullptr;
  }
  static Answer save(const std::string& id, const json& config) {
    return call_command("save_channel_config",
                        {{"channel", {{"id", id}, {"channel_type", id}, {"enabled", true},
                                      {"config", config}}}});
  }
  static Answer clear(const std::string& id) {
    return call_command("clear_channel_config", {{"channelId", id}});
  }
  /// check_{plugin}_plugin's status, and install_{plugin}_plugin's answer.
  static json check_plugin(const std::string& plugin) {
    const Answer answer = call_command("check_" + plugin + "_plugin", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }
  static Answer install_plugin(const std::string& plugin) {
    return call_command("install_" + plugin + "_plugin", json::object());
  }
  static std::string text_of(const Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }

  int m_port = 0;
};

using ChannelsTest = ChannelsTestOn<runner_testing::RunnerTest>;

/// The real peer's `openclaw` where the search looks, and a configuration on a closed port.
class ChannelsPeerTestBase : public ChannelsTestOn<runner_testing::PeerRunnerTest> {
 protected:
  void SetUp() override {
    ChannelsTestOn::SetUp();
    if (IsSkipped()) {
      return;
    }
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
    write_config(base_config());
  }
};

}  // namespace channels_testing
