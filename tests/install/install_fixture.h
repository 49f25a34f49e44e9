#pragma once
// A temporary HOME (and so a private scratch root under its .cache) per test, with the
// installer's messages read back from manager.log.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/events.h"
#include "store/store_fixture.h"
#include "support/download_server.h"

namespace install_testing {

namespace fs = std::filesystem;

// The "installer:log" lines the page would get. Shared, since a forwarder thread may outlive
// a test's scope.
struct InstallerEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> lines;

  void add(std::string_view name, const JsonText& payload) {
    if (name != "installer:log") {
      return;
    }
    const auto json = nlohmann::json::parse(payload.text);
    std::lock_guard lock(mutex);
    if (json["lines"].is_array()) {
      for (const auto& line : json["lines"]) lines.push_back(line.get<std::string>());
    } else {
      lines.push_back(json["line"].get<std::string>());
    }
    arrived.notify_all();
  }
  bool wait_for(const std::string& ending,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] {
      return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.ends_with(ending); });
    });
  }
  /// Waits until `done(lines)` holds, at most `limit`; whether it did.
  template <class Done>
  bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return done(std::as_const(lines)); });
  }
  /// The percentages of `step`'s progress lines, in order.
  std::vector<int> progress(const std::string& step) {
    std::lock_guard lock(mutex);
    std::vector<int> out;
    const std::string lead = "[进度] " + step + "|";
    for (const auto& line : lines) {
      const auto at = line.find(lead);
      if (at != std::string::npos) out.push_back(std::stoi(line.substr(at + lead.size())));
    }
    return out;
  }
  /// The step ids of the progress lines, each once, in the order they first came.
  std::vector<std::string> progress_steps() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& line : lines) {
      const auto at = line.find("[进度] ");
      if (at == std::string::npos) continue;
      const std::size_t from = at + std::string_view("[进度] ").size();
      std::string step = line.substr(from, line.find('|', from) - from);
      if (std::find(out.begin(), out.end(), step) == out.end()) out.push_back(std::move(step));
    }
    return out;
  }
};

/// Sends every event of this process to a new InstallerEvents, with the page listening for
/// "installer:log"; release_installer_events undoes it.
inline std::shared_ptr<InstallerEvents> capture_installer_events() {
  auto events = std::make_shared<InstallerEvents>();
  events::set_sink([events](std::string_view name, const JsonText& payload) { events->add(name, payload); });
  events::add_listener("installer:log");
  return events;
}

inline void release_installer_events() {
  events::remove_listener("installer:log");
  events::set_sink(nullptr);
}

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
    ::unsetenv("VEXLAN_DOWNLOAD_BASE");
    if (m_original_cache) {
      ::setenv("XDG_CACHE_HOME", m_original_cache->c_str(), 1);
    }
    StoreTest::TearDown();
  }

  /// Downloads go to `server` under "/base", past any proxy of the environment.
  static void download_from(const testing_support::DownloadServer& server) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    ::setenv("VEXLAN_DOWNLOAD_BASE", (server.base_url() + "/base").c_str(), 1);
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
