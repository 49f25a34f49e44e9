#pragma once
// A temporary home for the agent tests: openclaw.json written and read back, a refresh that
// records its labels and whether CONFIG_WRITE_LOCK was still held.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/provider_save.h"
#include "store/config_lock.h"
#include "store/store_fixture.h"

namespace agents_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::read_file;
using store_testing::write_file;

class AgentsTest : public store_testing::StoreTest {
 protected:
  struct RefreshCall {
    std::string label;
    bool lock_held = false;
  };

  models::RefreshGateway refresh_spy() {
    return [this](std::string_view label, const gateway::GatewayLogMark&) {
      m_refreshes.push_back({std::string(label), store::config_write_lock_held()});
      return Status{};
    };
  }

  json config() const { return json::parse(read_file(config_path()), nullptr, false); }
  void write_config(const json& document) const { write_file(config_path(), document.dump(2)); }

  /// Text with "{state}" and "{home}" replaced by this test's folders.
  std::string placed(std::string text) const {
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{state}", state_dir().string()},
                               {"{home}", m_home.string()}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
      }
    }
    return text;
  }
  json placed(const json& value) const { return json::parse(placed(value.dump())); }

  std::vector<RefreshCall> m_refreshes;
};

}  // namespace agents_testing
