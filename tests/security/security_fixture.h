#pragma once
// A temporary home for the security scan and its fixes: hand-written state files, the fake
// openclaw on the search path, a fixed address listing and the diagnostics log captured.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "runner/runner_fixture.h"
#include "security/scan.h"

namespace security_testing {

namespace fs = std::filesystem;
using runner_testing::read_file;
using runner_testing::write_file;

inline constexpr const char* kToken48 = "0123456789abcdef0123456789abcdef0123456789abcdef";

/// Everything the diagnostics logger writes while it lives.
class LogCapture {
 public:
  LogCapture() : m_logger(logs::get(logs::kDiagnostics)), m_old_level(m_logger->level()) {
    m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text);
    m_logger->sinks().push_back(m_sink);
    m_logger->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    auto& sinks = m_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    m_logger->set_level(m_old_level);
  }
  std::string text() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::shared_ptr<spdlog::logger> m_logger;
  spdlog::level::level_enum m_old_level;
  spdlog::sink_ptr m_sink;
};

inline std::vector<std::string> ids_of(const std::vector<security::SecurityIssue>& issues) {
  std::vector<std::string> ids;
  for (const auto& issue : issues) {
    ids.push_back(issue.id);
  }
  return ids;
}

class SecurityTest : public runner_testing::RunnerTest {
 protected:
  fs::path env_path() const { return state_dir() / "env"; }

  void write_env(mode_t mode) {
    write_file(env_path(), "export OPENAI_API_KEY=\"sk-test\"");
    ASSERT_EQ(::chmod(env_path().c_str(), mode), 0);
  }

  /// The scan with `listing` as the machine's interface addresses.
  static std::vector<security::SecurityIssue> scan_with(std::string listing) {
    return security::run_security_scan([listing]() -> Result<std::string> { return listing; });
  }
};

}  // namespace security_testing
