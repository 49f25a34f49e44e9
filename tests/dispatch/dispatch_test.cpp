/*
 * Exercises command dispatch through a CommandIndex over a small table and a WorkerPool. Each call
 * is looked up by exact name, decoded, run on a pool worker and answered through its Reply
 * callback. Answers records every reply under a call id, so tests can wait for one and check it
 * was answered once. The fixture's promise holds slow_command bodies until it is set, and TearDown
 * sets it so no worker is left blocked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "dispatch/dispatch.h"
#include "dispatch/worker_pool.h"

using namespace dispatch;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Answer {
  bool ok;
  std::string json_text;
};

/// Collects answers and counts how often each call was answered.
class Answers {
 public:
  // Replies can arrive on any worker thread, so each is stored under the mutex and waiters are
  // woken. The multimap keeps duplicates so a double answer shows up in the count.
  Reply reply_for(int id) {
    return [this, id](bool ok, std::string text) {
      std::lock_guard lock(m_mutex);
      m_answers.emplace(id, Answer{ok, std::move(text)});
      m_changed.notify_all();
    };
  }
  Answer wait(int id) {
    std::unique_lock lock(m_mutex);
    // Waits at most 20 s. On timeout the count is 0, the EXPECT fails, and a placeholder answer is
    // returned instead of blocking.
    m_changed.wait_for(lock, 20s, [&] { return m_answers.count(id) > 0; });
    EXPECT_EQ(m_answers.count(id), 1u) << "call " << id;
    return m_answers.count(id) ? m_answers.find(id)->second : Answer{false, "<no answer>"};
  }
  std::size_t count(int id) {
    std::lock_guard lock(m_mutex);
    return m_answers.count(id);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::multimap<int, Answer> m_answers;
};

std::vector<Command> test_table(std::shared_future<void> release_slow) {
  std::vector<Command> rows;
  rows.push_back({"echo_text", {{"value", ArgType::Text}},
                  [](const Args& a) -> Result<JsonText> { return JsonText(json(a.text(0))); }});
  rows.push_back({"fail_always", {},
                  [](const Args&) -> Result<JsonText> { return fail("保存失败: 磁盘已满"); }});
  rows.push_back({"throw_always", {},
                  [](const Args&) -> Result<JsonText> { throw std::runtime_error("boom"); }});
  // Each call blocks on its copy of the shared future until the fixture's promise is set.
  rows.push_back({"slow_command", {}, [release_slow](const Args&) -> Result<JsonText> {
                    release_slow.wait();
                    return JsonText(json("slow"));
                  }});
  rows.push_back({"terminal_resize",
                  {{"sessionId", ArgType::Text}, {"cols", ArgType::U16}, {"rows", ArgType::U16}},
                  [](const Args& a) -> Result<JsonText> {
                    // Indices 1 and 2 are cols and rows; sessionId at index 0 is decoded but not
                    // used.
                    return JsonText(json{a.u16(1), a.u16(2)});
                  }});
  return rows;
}

class DispatchTest : public ::testing::Test {
 protected:
  std::promise<void> m_release;
  // Members initialise in declaration order, so m_release must come before m_rows, which takes its
  // future.
  std::vector<Command> m_rows = test_table(m_release.get_future().share());
  CommandIndex m_index{m_rows};
  WorkerPool m_pool{{.core_workers = 2, .max_workers = 64, .idle_timeout = 200ms}};
  Answers m_answers;

  bool call(int id, std::string name, json payload) {
    return dispatch_with(m_index, m_pool, Call{std::move(name), Payload(std::move(payload)),
                                               m_answers.reply_for(id)});
  }
  // set_value throws on a promise already set, which is why the slow test swaps in a fresh one.
  void TearDown() override { m_release.set_value(); }
};

TEST_F(DispatchTest, LookupIsExactAndBoundedByLength) {
  EXPECT_NE(m_index.find("echo_text"), nullptr);
  // Lookups are exact: a change of case, a trailing space or a prefix all miss, and call() returns
  // false without replying.
  for (const char* name : {"Echo_text", "echo_text ", "echo_tex", "get_log", "", "fail",
                           "a_name_that_is_exactly_36_bytes_long"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m_index.find(name), nullptr);
    EXPECT_FALSE(call(0, name, json::object()));
  }
  EXPECT_EQ(m_answers.count(0), 0u);  // unknown names are answered by the shell, not here
  EXPECT_EQ(not_found_message("nope_nope"), "Command nope_nope not found");
}

TEST_F(DispatchTest, AnswersValuesFailuresAndExceptions) {
  ASSERT_TRUE(call(1, "echo_text", {{"value", "你好"}}));
  ASSERT_TRUE(call(2, "fail_always", json::object()));
  ASSERT_TRUE(call(3, "throw_always", json::object()));
  // The missing required key is answered with the decode error and the body never runs.
  ASSERT_TRUE(call(4, "echo_text", json::object()));
  // 70000 exceeds U16, so cols fails decoding before the body runs.
  ASSERT_TRUE(call(5, "terminal_resize", {{"sessionId", "s"}, {"cols", 70000}, {"rows", 1}}));

  auto a1 = m_answers.wait(1);
  EXPECT_TRUE(a1.ok);
  EXPECT_EQ(json::parse(a1.json_text), "你好");
  auto a2 = m_answers.wait(2);
  EXPECT_FALSE(a2.ok);
  EXPECT_EQ(json::parse(a2.json_text), "保存失败: 磁盘已满");  // unchanged, no prefix
  auto a3 = m_answers.wait(3);
  EXPECT_FALSE(a3.ok);
  // A thrown exception is caught and answered as a failure, with a prefix put before its message.
  EXPECT_EQ(json::parse(a3.json_text), "内部错误: boom");
  auto a4 = m_answers.wait(4);
  EXPECT_EQ(json::parse(a4.json_text),
            "invalid args `value` for command `echo_text`: command echo_text missing required "
            "key value");
  auto a5 = m_answers.wait(5);
  EXPECT_FALSE(a5.ok);
  EXPECT_EQ(json::parse(a5.json_text).get<std::string>().rfind(
                "invalid args `cols` for command `terminal_resize`: ", 0),
            0u);
}

TEST_F(DispatchTest, SlowBodiesDoNotHoldBackOthers) {
  // More slow calls than core workers: the pool grows so fast calls still finish.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(call(1000 + i, "slow_command", json::object()));
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(call(i, "echo_text", {{"value", std::to_string(i)}}));
  }
  for (int i = 0; i < 200; ++i) {
    // All fast calls must be answered while the 8 slow bodies still block, which takes more
    // workers than the 2 core ones.
    EXPECT_EQ(json::parse(m_answers.wait(i).json_text), std::to_string(i));
  }
  for (int i = 0; i < 8; ++i) {
    // No slow call may answer before the release; the streamed wait() runs only if this fails.
    EXPECT_EQ(m_answers.count(1000 + i), 0u) << m_answers.wait(1000 + i).json_text;
  }
  m_release.set_value();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(json::parse(m_answers.wait(1000 + i).json_text), "slow");
  }
  m_release = std::promise<void>();  // TearDown releases a fresh promise
}

TEST(WorkerPool, ExtraWorkersEndWhenIdle) {
  WorkerPool pool({.core_workers = 1, .max_workers = 8, .idle_timeout = 50ms});
  std::atomic<int> done{0};
  std::promise<void> gate;
  auto shared = gate.get_future().share();
  for (int i = 0; i < 4; ++i) {
    pool.post([&, shared] {
      shared.wait();
      ++done;
    });
  }
  // With four tasks blocked on a one-core pool, posting has grown the pool to one worker per task.
  EXPECT_EQ(pool.worker_count(), 4u);
  gate.set_value();
  // Polls up to 200 × 10 ms until all tasks finish and the extra workers have exited after their
  // 50 ms idle timeout.
  for (int i = 0; i < 200 && (done < 4 || pool.worker_count() > 1); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(done, 4);
  EXPECT_EQ(pool.worker_count(), 1u);
}

}  // namespace
