// The operation log and the live service stream, with a captured event sink.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "base/events.h"
#include "logs/operation_log.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using store_testing::read_file;
using store_testing::write_file;

// Events a forwarder emitted. Shared, since a forwarder thread may outlive a test's scope.
struct Capture {
  // Each event keeps its parsed payload, its raw text for checks of exact form, and its arrival
  // time on the steady clock.
  struct Event {
    std::string name;
    nlohmann::json payload;
    std::string text;
    Clock::time_point at;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;

  // The event is parsed and stored under the lock. Waiters are notified after the lock is
  // released, so they can take the mutex at once.
  void add(std::string_view name, const JsonText& payload) {
    {
      std::lock_guard lock(mutex);
      events.push_back({std::string(name), nlohmann::json::parse(payload.text), payload.text, Clock::now()});
    }
    arrived.notify_all();
  }
  // The callback holds a shared_ptr, so the Capture lives as long as any forwarder keeps the
  // callback. It returns true on every call.
  static logs::EventEmitter emitter(std::shared_ptr<Capture> self) {
    return [self](std::string_view name, const JsonText& payload) {
      self->add(name, payload);
      return true;
    };
  }
  // Waits until the events hold `lines` lines in all.
  bool wait_lines(std::size_t lines, std::chrono::milliseconds limit = 5s) {
    // The predicate recounts the lines under the lock on each wake. The call returns false if
    // `limit` passes first.
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return all_lines_locked().size() >= lines; });
  }
  std::vector<std::string> all_lines() {
    std::lock_guard lock(mutex);
    return all_lines_locked();
  }
  // A batch carries a "lines" array, while a single line comes in "line". The caller must hold the
  // mutex.
  std::vector<std::string> all_lines_locked() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.payload["lines"].is_array()) {
        for (const auto& l : e.payload["lines"]) out.push_back(l.get<std::string>());
      } else {
        out.push_back(e.payload["line"].get<std::string>());
      }
    }
    return out;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

// A log line must begin with a bracketed stamp of date and time, followed by a blank.
const std::regex kStamped(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] .*)");

class OperationLogTest : public store_testing::StoreTest {
 protected:
  // Detaching the stream and clearing the sink keeps a forwarder of one test from emitting into
  // the next.
  void TearDown() override {
    logs::detach_service_log_stream();
    events::set_sink(nullptr);
    StoreTest::TearDown();
  }
  fs::path log_path() const { return state_dir() / "logs" / "manager.log"; }
};

TEST_F(OperationLogTest, OneLineArrivesAfterTheQuietWaitThroughTheMainWindowSink) {
  // The real path: the app's event sink, which delivers only what the page listens to.
  auto capture = std::make_shared<Capture>();
  // The app's sink only forwards events that have a listener, so one is added before the line is
  // sent.
  events::set_sink([capture](std::string_view name, const JsonText& payload) { capture->add(name, payload); });
  events::add_listener("service:log");
  logs::attach_service_log_stream(events::emit);

  const auto sent = Clock::now();
  logs::service_log("[服务] 开始启动 OpenClaw 服务");
  ASSERT_TRUE(capture->wait_lines(1));
  events::remove_listener("service:log");

  std::lock_guard lock(capture->mutex);
  ASSERT_EQ(capture->events.size(), 1u);
  const auto& event = capture->events[0];
  EXPECT_EQ(event.name, "service:log");
  // A lone line is held for a quiet time of at least 150 ms before it is sent.
  EXPECT_GE(event.at - sent, 150ms) << "a lone line waits for the quiet time";
  // A single line is sent with "line" set and "lines" null, in that key order.
  EXPECT_TRUE(event.text.starts_with("{\"line\":\"[")) << event.text;
  EXPECT_TRUE(event.text.ends_with("] [服务] 开始启动 OpenClaw 服务\",\"lines\":null}")) << event.text;
  EXPECT_TRUE(std::regex_match(event.payload["line"].get<std::string>(), kStamped));
  // substr(22) skips the 21-byte bracketed stamp and its blank, leaving the message as written to
  // manager.log.
  EXPECT_EQ(read_file(log_path()).substr(22), "[服务] 开始启动 OpenClaw 服务\n");
}

// Forty quick lines are sent as batches of 16, 16 and 8, in order. Each batch has a null "line".
TEST_F(OperationLogTest, ABurstArrivesInBatchesOfSixteenInOrder) {
  auto capture = std::make_shared<Capture>();
  logs::LogLineStream stream("installer:log");
  stream.attach(Capture::emitter(capture));
  for (int i = 0; i < 40; ++i) {
    stream.send("line " + std::to_string(i));
  }
  ASSERT_TRUE(capture->wait_lines(40));
  stream.detach();

  std::lock_guard lock(capture->mutex);
  ASSERT_EQ(capture->events.size(), 3u);
  int next = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& payload = capture->events[i].payload;
    EXPECT_EQ(capture->events[i].name, "installer:log");
    EXPECT_TRUE(payload["line"].is_null());
    ASSERT_TRUE(payload["lines"].is_array());
    EXPECT_EQ(payload["lines"].size(), i < 2 ? 16u : 8u);
    for (const auto& line : payload["lines"]) {
      EXPECT_EQ(line, "line " + std::to_string(next++));
    }
  }
}

// After detaching, service_log still writes to the file but emits nothing.
TEST_F(OperationLogTest, WithoutAStreamNoEventIsSentAndTheFileStillGetsTheLine) {
  auto capture = std::make_shared<Capture>();
  logs::attach_service_log_stream(Capture::emitter(capture));
  logs::service_log("streamed");
  ASSERT_TRUE(capture->wait_lines(1));
  logs::detach_service_log_stream();

  logs::service_log("[服务] 未附加时的行");
  // The sleep outlasts the quiet time, so an event sent late would still be counted.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(capture->count(), 1u);
  const std::string text = read_file(log_path());
  EXPECT_TRUE(text.ends_with("] [服务] 未附加时的行\n")) << text;
}

// Lines logged before the second attach go only to the first emitter, and later lines go only to
// the second.
TEST_F(OperationLogTest, AttachingTwiceNeitherLosesNorDoublesALine) {
  auto first = std::make_shared<Capture>();
  auto second = std::make_shared<Capture>();
  logs::attach_service_log_stream(Capture::emitter(first));
  for (int i = 0; i < 5; ++i) logs::service_log("a" + std::to_string(i));
  logs::attach_service_log_stream(Capture::emitter(second));
  for (int i = 0; i < 5; ++i) logs::service_log("b" + std::to_string(i));
  logs::detach_service_log_stream();
  ASSERT_TRUE(first->wait_lines(5));
  ASSERT_TRUE(second->wait_lines(5));
  // The waits only prove that enough lines arrived. The extra sleep lets a duplicate arrive before
  // the check.
  std::this_thread::sleep_for(300ms);

  auto strip = [](std::vector<std::string> lines) {
    // Drops the stamp up to the first "] ", leaving the message.
    for (auto& l : lines) l = l.substr(l.find("] ") + 2);
    return lines;
  };
  EXPECT_EQ(strip(first->all_lines()), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4"}));
  EXPECT_EQ(strip(second->all_lines()), (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4"}));
}

// A sparse file of `size` bytes: rotation looks only at the length.
void make_sparse(const fs::path& path, std::uintmax_t size) {
  // Creates the file empty, then grows it with resize_file, so no bytes have to be written.
  write_file(path, "");
  fs::resize_file(path, size);
}

// Rotation depends on the size before the append. One byte below the threshold, the append lands
// in the same file.
TEST_F(OperationLogTest, RotatesAtExactlyTheThresholdAndNotOneByteBelow) {
  make_sparse(log_path(), logs::kLogRotateBytes - 1);
  logs::append_manager_log("below");
  EXPECT_FALSE(fs::exists(log_path().string() + ".1"));
  // Because no rotation happened, the file now exceeds the threshold.
  EXPECT_GT(fs::file_size(log_path()), logs::kLogRotateBytes);

  // At the threshold exactly, the current file moves to ".1" and replaces the older copy there.
  make_sparse(log_path(), logs::kLogRotateBytes);
  write_file(log_path().string() + ".1", "older copy\n");
  logs::append_manager_log("at the threshold");
  // ".1" now holds the full-size file, not the eleven-byte older copy.
  EXPECT_EQ(fs::file_size(log_path().string() + ".1"), logs::kLogRotateBytes) << "the older copy is replaced";
  const std::string fresh = read_file(log_path());
  // The fresh file holds only the new entry.
  EXPECT_TRUE(std::regex_match(fresh, std::regex(R"(\[[-0-9: ]{19}\] at the threshold\n)"))) << fresh;
}

TEST_F(OperationLogTest, TheFirstEntryCreatesTheLogsFolder) {
  // The state dir does not exist yet, so the append must create the whole folder path.
  ASSERT_FALSE(fs::exists(state_dir()));
  logs::append_manager_log("第一行\n第二行");
  const std::string text = read_file(log_path());
  // A message of several lines gets one stamp, on its first line, and one LF at its end.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[[-0-9: ]{19}\] 第一行\n第二行\n)"))) << text;
  EXPECT_EQ(logs::manager_log_path(), log_path());
}

TEST_F(OperationLogTest, ConcurrentAppendsAroundTheThresholdLeaveOnlyWholeEntries) {
  // Whole filler entries up to just below the threshold, so a rotation falls among the appends.
  const std::string filler = "[2026-01-01 00:00:00] filler entry of the old file\n";
  std::string start;
  while (start.size() + filler.size() < logs::kLogRotateBytes - 2000) start += filler;
  write_file(log_path(), start);

  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        logs::append_manager_log("thread " + std::to_string(t) + " entry " + std::to_string(i) +
                                    " padding padding padding");
      }
    });
  }
  for (auto& th : threads) th.join();

  // At least one rotation must have happened for this test to mean anything.
  ASSERT_TRUE(fs::exists(log_path().string() + ".1"));
  const std::regex entry(R"(\[[-0-9: ]{19}\] (filler entry of the old file|thread (\d) entry (\d+) padding padding padding))");
  std::set<std::string> seen;
  for (const fs::path& file : {fs::path(log_path().string() + ".1"), log_path()}) {
    const std::string text = read_file(file);
    // Each file ends with an LF, so no entry was cut off at its end.
    ASSERT_TRUE(text.ends_with("\n")) << file;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t lf = text.find('\n', pos);
      const std::string line = text.substr(pos, lf - pos);
      pos = lf + 1;
      std::smatch m;
      // Every line must be a whole filler or thread entry, so an interleaved or split write fails
      // here.
      ASSERT_TRUE(std::regex_match(line, m, entry)) << file << ": " << line;
      // Only thread entries are tallied. The set catches a thread/entry pair written twice.
      if (m[2].matched) {
        EXPECT_TRUE(seen.insert(m[2].str() + "/" + m[3].str()).second) << "twice: " << line;
      }
    }
  }
  // All 800 entries appear across the two files, so none was lost in the rotation.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_LT(fs::file_size(log_path()), logs::kLogRotateBytes);
}

}  // namespace
