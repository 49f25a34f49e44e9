#pragma once
// A temporary home for the provider tests: openclaw.json, the agents' auth stores and the
// legacy key files, with helpers to lay them out and read them back.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "models/provider_save.h"
#include "store/store_fixture.h"

namespace models_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

class ModelsTest : public store_testing::StoreTest {
 protected:
  /// A refresh that only records the labels it was asked for.
  models::RefreshGateway refresh_spy() {
    return [this](std::string_view label, const gateway::GatewayLogMark&) {
      m_labels.emplace_back(label);
      return Status{};
    };
  }

  fs::path agent_dir(const std::string& id) const { return state_dir() / "agents" / id / "agent"; }
  fs::path store_path(const std::string& id) const { return agent_dir(id) / "auth-profiles.json"; }
  fs::path legacy_auth(const std::string& id) const { return agent_dir(id) / "auth.json"; }
  fs::path oauth_path() const { return state_dir() / "credentials" / "oauth.json"; }

  static json read_json(const fs::path& path) {
    return json::parse(read_file(path), nullptr, false);
  }
  json config() const { return read_json(config_path()); }
  void write_config(const json& document) const { write_file(config_path(), document.dump(2)); }
  void write_json(const fs::path& path, const json& value) const { write_file(path, value.dump(2)); }

  /// A store holding one api_key profile.
  std::vector<std::string> m_labels;

  static json store_with(const std::string& id, const std::string& provider, const std::string& key) {
    return {{"version", 1},
            {"profiles", {{id, {{"type", "api_key"}, {"provider", provider}, {"key", key}}}}}};
  }
};

/// Everything the area loggers print while it lives.
class LogCapture {
 public:
  LogCapture() {
    m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
    for (std::string_view target : {logs::kConfig, logs::kService, logs::kShell, logs::kDiagnostics}) {
      auto logger = logs::get(target);
      logger->sinks().push_back(m_sink);
      m_loggers.push_back(logger);
    }
  }
  ~LogCapture() {
    for (auto& logger : m_loggers) {
      auto& sinks = logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
  }
  std::string text() const { return m_out.str(); }

 private:
  std::ostringstream m_out;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
  std::vector<std::shared_ptr<spdlog::logger>> m_loggers;
};

}  // namespace models_testing
