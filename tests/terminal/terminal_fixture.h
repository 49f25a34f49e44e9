#pragma once
// Terminal sessions on real pseudo-terminals with /bin/sh, and the events they emit
// caught by a sink that stands in for the window.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/events.h"
#include "store/store_fixture.h"
#include "terminal/terminal.h"

namespace terminal_testing {

using nlohmann::json;
using namespace std::chrono_literals;

struct CapturedEvent {
  std::string name;
  json payload;
  std::chrono::steady_clock::time_point at;
};

/// Every event the core emits, in order, from any thread.
class EventLog {
 public:
  void add(std::string_view name, const std::string& payload_text) {
    {
      std::lock_guard lock(m_mutex);
      m_events.push_back({std::string(name), json::parse(payload_text),
                          std::chrono::steady_clock::now()});
    }
    m_changed.notify_all();
  }
  std::vector<CapturedEvent> all() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  /// Waits until `done` holds for the events so far.
  bool wait(const std::function<bool(const std::vector<CapturedEvent>&)>& done,
            std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return done(m_events); });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<CapturedEvent> m_events;
};

/// The texts of one "terminal:data" payload.
inline std::vector<std::string> event_texts(const json& payload) {
  std::vector<std::string> out;
  if (payload["chunks"].is_array()) {
    for (const auto& chunk : payload["chunks"]) {
      out.push_back(chunk.get<std::string>());
    }
  } else if (payload["data"].is_string()) {
    out.push_back(payload["data"].get<std::string>());
  }
  return out;
}

/// All output of a session so far, from its events starting at index `from`.
inline std::string session_output(const std::vector<CapturedEvent>& events, const std::string& id,
                                  std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < events.size(); ++i) {
    if (events[i].name == "terminal:data" && events[i].payload["session_id"] == id) {
      for (const auto& text : event_texts(events[i].payload)) {
        out += text;
      }
    }
  }
  return out;
}

inline std::size_t exit_count(const std::vector<CapturedEvent>& events, const std::string& id) {
  std::size_t n = 0;
  for (const auto& e : events) {
    n += e.name == "terminal:exit" && e.payload["session_id"] == id;
  }
  return n;
}

/// This process's child processes with their state letter (R, S, Z, …).
inline std::vector<std::pair<int, char>> child_processes() {
  std::vector<std::pair<int, char>> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) {
    return out;
  }
  while (dirent* entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) {
      continue;
    }
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) {
      continue;
    }
    const char state = line[close + 2];
    const int ppid = std::atoi(line.c_str() + close + 4);
    if (ppid == ::getpid()) {
      out.emplace_back(pid, state);
    }
  }
  ::closedir(proc);
  return out;
}

/// The shell's prompt in these tests (dash takes PS1 from its environment).
inline constexpr const char* kPrompt = "vx$ ";

class TerminalTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (const char* shell = std::getenv("SHELL")) {
      m_original_shell = shell;
    }
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("PS1", kPrompt, 1);
    ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
    events::add_listener("terminal:data");
    events::add_listener("terminal:exit");
    events::set_sink([this](std::string_view name, const JsonText& payload) {
      m_events.add(name, payload.text);
    });
  }
  void TearDown() override {
    // Each closed session's reader ends with an exit event; the process must not end
    // before it, or the reader runs into globals already torn down. A test may have
    // ended an earlier session of the same id, so only an exit after the close counts.
    std::vector<std::pair<std::string, std::size_t>> closed;
    for (const auto& id : m_opened) {
      const std::size_t before = exit_count(m_events.all(), id);
      if (terminal::terminal_close(id)) {
        closed.emplace_back(id, before);
      }
    }
    for (const auto& [id, before] : closed) {
      EXPECT_TRUE(m_events.wait(
          [&](const auto& events) { return exit_count(events, id) > before; }, 5s))
          << "session " << id << " never reported its end";
    }
    events::set_sink(nullptr);
    events::reset_listeners();
    ::unsetenv("PS1");
    if (m_original_shell.empty()) {
      ::unsetenv("SHELL");
    } else {
      ::setenv("SHELL", m_original_shell.c_str(), 1);
    }
    StoreTest::TearDown();
  }

  /// Creates the session and waits for the shell's first prompt.
  void open(const std::string& id, std::optional<std::uint16_t> cols = std::nullopt,
            std::optional<std::uint16_t> rows = std::nullopt) {
    auto created = terminal::terminal_create_session(id, cols, rows);
    ASSERT_TRUE(created) << created.error();
    m_opened.push_back(id);
    ASSERT_TRUE(wait_output(id, kPrompt, 0)) << "no prompt";
  }

  /// The number of events so far: output is looked for after this point.
  std::size_t mark() { return m_events.all().size(); }

  bool wait_output(const std::string& id, const std::string& needle, std::size_t from,
                   std::chrono::milliseconds limit = 10s) {
    return m_events.wait(
        [&](const auto& events) {
          return session_output(events, id, from).find(needle) != std::string::npos;
        },
        limit);
  }

  /// Waits until the session has printed nothing for `quiet`.
  void settle(std::chrono::milliseconds quiet = 400ms) {
    std::size_t seen = mark();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(quiet);
      const std::size_t now = mark();
      if (now == seen) {
        return;
      }
      seen = now;
    }
  }

  EventLog m_events;
  std::vector<std::string> m_opened;
  std::string m_original_shell;
};

}  // namespace terminal_testing
