#pragma once
// A temporary HOME (and so a private scratch root under its .cache) per test, with the
// installer's messages read back from manager.log.

#include <cstdlib>
#include <string>
#include <vector>

#include "store/store_fixture.h"

namespace install_testing {

namespace fs = std::filesystem;

class InstallTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (const char* cache = std::getenv("XDG_CACHE_HOME")) {
      m_original_cache = cache;
    }
    ::unsetenv("XDG_CACHE_HOME");
  }
  void TearDown() override {
    if (m_original_cache) {
      ::setenv("XDG_CACHE_HOME", m_original_cache->c_str(), 1);
    }
    StoreTest::TearDown();
  }

  fs::path scratch_root() const { return m_home / ".cache" / "vexlan" / "scratch"; }
  fs::path manager_log() const { return state_dir() / "logs" / "manager.log"; }

  /// The messages of manager.log without their time stamps, in order.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    const std::string text = store_testing::read_file(manager_log());
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t lf = text.find('\n', pos);
      const std::string line = text.substr(pos, lf - pos);
      out.push_back(line.size() > 22 ? line.substr(22) : line);
      pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
  }

  /// The percentages of the progress lines of `step` in manager.log, in order.
  std::vector<int> progress_of(std::string_view step) const {
    std::vector<int> out;
    const std::string lead = "[进度] " + std::string(step) + "|";
    for (const auto& line : logged()) {
      if (line.starts_with(lead)) {
        out.push_back(std::stoi(line.substr(lead.size())));
      }
    }
    return out;
  }

  std::optional<std::string> m_original_cache;
};

}  // namespace install_testing
