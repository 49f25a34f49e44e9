#pragma once
// A temporary HOME with a plain PATH, plus ways to put the fake openclaw where the
// search finds it and to read what it recorded.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "store/store_fixture.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace runner_testing {

namespace fs = std::filesystem;
using store_testing::read_file;
using store_testing::write_file;

/// What the fake recorded: its argv and its environment.
struct Recorded {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
};

inline Recorded parse_record(const std::string& text) {
  Recorded r;
  bool in_env = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!in_env && line == "--env--") {
      in_env = true;
    } else if (in_env) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) {
        r.env[line.substr(0, eq)] = line.substr(eq + 1);
      }
    } else {
      r.argv.push_back(line);
    }
  }
  return r;
}

inline void make_executable_script(const fs::path& path, std::string_view text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

/// True while a process with that pid exists (a zombie counts).
inline bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

class RunnerTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // An openclaw installed in the fixed system places would be found before the fake.
    for (const char* fixed : {"/usr/local/bin/openclaw", "/opt/homebrew/bin/openclaw",
                              "/usr/bin/openclaw"}) {
      if (::access(fixed, F_OK) == 0) {
        GTEST_SKIP() << fixed << " exists on this machine; the search would find it first";
      }
    }
    // Nothing of the machine's own Node.js set-up should be found by accident.
    ::setenv("PATH", "/usr/bin:/bin", 1);
    std::vector<std::string> stale = {"OPENCLAW_GATEWAY_TOKEN", "OPENCLAW_HOME"};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("FAKE_OPENCLAW_")) {
        stale.emplace_back(entry.substr(0, entry.find('=')));
      }
    }
    for (const std::string& name : stale) {
      ::unsetenv(name.c_str());
    }
    m_record = m_root / "record.txt";
  }

  void TearDown() override {
    for (pid_t pid : m_started) {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
      }
    }
    StoreTest::TearDown();
  }

  /// Makes the fake the `openclaw` of the npm global folder, a fixed search place.
  fs::path install_fake_openclaw() {
    const fs::path bin = m_home / ".npm-global" / "bin" / "openclaw";
    fs::create_directories(bin.parent_path());
    fs::create_symlink(VEXLAN_FAKE_OPENCLAW, bin);
    return bin;
  }

  /// The managed layout with the fake standing in for the Node.js binary.
  void install_fake_managed_runtime() {
    write_file(m_home / "openclaw" / "openclaw.mjs", "// entry\n");
    const fs::path node = m_home / "openclaw" / ".runtime" / "node" / "bin" / "node";
    fs::create_directories(node.parent_path());
    fs::create_symlink(VEXLAN_FAKE_OPENCLAW, node);
  }

  void record_into_file() { ::setenv("FAKE_OPENCLAW_RECORD", m_record.c_str(), 1); }
  Recorded recorded() const { return parse_record(read_file(m_record)); }

  static pid_t read_pid(const fs::path& file) {
    return static_cast<pid_t>(std::atoi(read_file(file).c_str()));
  }

  /// openclaw.json with a free gateway port: the fake's runs of `cron …`, `doctor` and `health`
  /// hold 127.0.0.1 of the configured port, which 18789 would share with other test processes.
  void write_free_gateway_port() const {
    write_file(config_path(), nlohmann::json{{"gateway", {{"port", testing_support::free_port()}}}}.dump(2));
  }

  /// A process a test started indirectly and that still runs: killed at the end.
  void stop_at_end(pid_t pid) { m_started.push_back(pid); }

  fs::path m_record;
  std::vector<pid_t> m_started;
};

/// RunnerTest with the real peer (skipped when setup has not installed it): the peer
/// test variables set, and OpenClaw's state folder and a configuration in the temporary home.
class PeerRunnerTest : public RunnerTest {
 protected:
  void SetUp() override {
    // Before the fixture moves HOME: the peer's default folder is found through it.
    m_peer = testing_support::find_peer();
    RunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!m_peer) {
      GTEST_SKIP() << "the OpenClaw peer is not installed";
    }
    testing_support::set_peer_test_environment();
    ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);
    write_file(config_path(), base_config().dump(2));
  }

  /// What every peer configuration holds: no discovery, no update check, and OpenClaw's
  /// own log in the state folder instead of the machine-wide /tmp/openclaw.
  nlohmann::json base_config() const {
    return {{"discovery", {{"mdns", {{"mode", "off"}}}}},
            {"update", {{"checkOnStart", false}}},
            {"logging", {{"file", (state_dir() / "logs" / "openclaw.log").string()}}}};
  }

  std::optional<testing_support::Peer> m_peer;
};

}  // namespace runner_testing
