// Trajectory events around a turn: the session lookup, the time window and the summaries.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logs/trace_events.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::repeat;
using store_testing::write_file;

// Turn start in milliseconds. The turn ends 9000 ms later.
constexpr std::uint64_t kStart = 1772359200000ULL;  // 2026-03-01T10:00:00Z
constexpr std::uint64_t kEnd = kStart + 9000;

// Each agent's sessions folder holds a sessions.json index of keys to session ids. Each session's
// trajectory file sits there as <id>.trajectory.jsonl.
class TraceEventsTest : public store_testing::StoreTest {
 protected:
  fs::path sessions(const std::string& agent) const { return state_dir() / "agents" / agent / "sessions"; }
  void write_index(const std::string& agent, const json& index) {
    write_file(sessions(agent) / "sessions.json", index.dump());
  }
  void write_trajectory(const std::string& agent, const std::string& id, const std::vector<json>& lines) {
    std::string text;
    // String lines are written as they are, so broken JSON can be planted. Other values are dumped
    // as JSON.
    for (const auto& line : lines) text += (line.is_string() ? line.get<std::string>() : line.dump()) + "\n";
    write_file(sessions(agent) / (id + ".trajectory.jsonl"), text);
  }
  std::vector<logs::ChatTraceEvent> events(const std::string& key, std::optional<std::uint64_t> started = std::nullopt,
                                              std::optional<std::uint64_t> completed = std::nullopt) {
    // Fails the test when the call errors, and then returns no events.
    auto got = logs::get_chat_session_trace_events(state_dir(), key, started, completed);
    EXPECT_TRUE(got) << got.error();
    return got ? *got : std::vector<logs::ChatTraceEvent>{};
  }
};

// Builds a trajectory record with type, ts and data fields.
json event(const std::string& type, const json& ts, const json& data = json::object()) {
  return {{"type", type}, {"ts", ts}, {"data", data}};
}

// Event ids take the form "trajectory:<key>:<line index>".
std::vector<std::string> ids(const std::vector<logs::ChatTraceEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

// The cases show the window reaches further than the turn: events 4 s before the start and 14 s
// after the end pass, but events 6 s before and 16 s after do not. An ISO time string counts as a
// time, and an unreadable one means no time.
TEST_F(TraceEventsTest, Window) {
  write_index("a", {{"k", {{"sessionId", "s"}}}});
  write_trajectory("a", "s",
                   {event("before.6s", kStart - 6000), event("before.4s", kStart - 4000),
                    event("inside", "2026-03-01T10:00:05Z"), event("no.time", "yesterday"),
                    event("after.14s", kEnd + 14000), event("after.16s", kEnd + 16000)});
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::optional<std::uint64_t> started;
    std::optional<std::uint64_t> completed;
    std::vector<std::string> want;  // line indexes
  };
  const std::vector<Case> cases = {
      {"the turn", kStart, kEnd, {"1", "2", "3", "4"}},
      {"no window", std::nullopt, std::nullopt, {"0", "1", "2", "3", "4", "5"}},
      {"start only", kStart, std::nullopt, {"1", "2", "3", "4", "5"}},
      {"end only", std::nullopt, kEnd, {"0", "1", "2", "3", "4"}},
      {"startedMs 3000 floors at 0", 3000, std::nullopt, {"0", "1", "2", "3", "4", "5"}},
      {"completedMs near the maximum", kStart, kMax - 10, {"1", "2", "3", "4", "5"}},
      {"an event without a time always passes", kEnd + 100000, kEnd + 100000, {"3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want;
    for (const auto& index : c.want) want.push_back("trajectory:k:" + index);
    EXPECT_EQ(ids(events("k", c.started, c.completed)), want);
  }
  // When the window keeps nothing at all, the whole file comes back with its times.
  write_trajectory("a", "s", {event("early", kStart - 60000), event("late", kEnd + 60000)});
  const auto all = events("k", kStart, kEnd);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].timestamp_ms, kStart - 60000);
  EXPECT_EQ(all[1].event_type, "late");
}

// Every line counts toward the index, even lines skipped as broken or blank. So the ids here are
// 0, 4 and 5.
TEST_F(TraceEventsTest, LineNumbersCountEveryLine) {
  write_index("a", {{"k", {{"sessionId", "s"}}}});
  write_trajectory("a", "s",
                   {event("session.started", 1), "{broken", "", "[1,", event("session.ended", 2), "7"});
  const auto got = events("k");
  EXPECT_EQ(ids(got), (std::vector<std::string>{"trajectory:k:0", "trajectory:k:4", "trajectory:k:5"}));
  EXPECT_EQ(got.at(2).event_type, "trajectory");  // a JSON value that is no object
  // Reading stops at a line that is not UTF-8.
  write_file(sessions("a") / "s.trajectory.jsonl",
             event("one", 1).dump() + "\r\n\xc0\xaf\n" + event("two", 2).dump() + "\n");
  EXPECT_EQ(ids(events("k")), (std::vector<std::string>{"trajectory:k:0"}));
}

TEST_F(TraceEventsTest, SessionLookup) {
  write_index("a", {{"shared", {{"sessionId", "from-a"}}}, {"blank", {{"sessionId", " "}}}, {"odd", 3}});
  write_index("b", {{"shared", {{"sessionId", "from-b"}}}, {"blank", {{"sessionId", "b-blank"}}},
                    {"odd", {{"sessionId", " b-odd "}}}, {"no-id", json::object()}, {" padded", {{"sessionId", "p"}}}});
  write_trajectory("a", "from-a", {event("from.a", 1)});
  write_trajectory("b", "from-b", {event("from.b", 1)});
  write_trajectory("b", "b-blank", {event("blank.b", 1)});
  write_trajectory("b", "b-odd", {event("odd.b", 1)});
  write_trajectory("b", "no-id", {event("key.as.id", 1)});
  // The trajectory lies in the sessions folder even when the transcript is elsewhere.
  write_index("c", {{"moved", {{"sessionId", "m"}, {"sessionFile", "/elsewhere/m.jsonl"}}}});
  write_trajectory("c", "m", {event("moved.c", 1)});
  struct Case {
    const char* key;
    std::vector<std::string> want_types;
  };
  // Agent a is read before b. A key found there with a blank or non-object entry falls through to
  // b, and " b-odd " is trimmed to b-odd. An entry without a session id uses the key itself as the
  // id.
  const std::vector<Case> cases = {
      {"shared", {"from.a"}},  {"blank", {"blank.b"}},       {"odd", {"odd.b"}}, {"no-id", {"key.as.id"}},
      {"padded", {}},          {"missing", {}},              {"moved", {"moved.c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<std::string> types;
    for (const auto& e : events(c.key)) {
      types.push_back(e.event_type);
      // Every event carries the key that was looked up.
      EXPECT_EQ(e.session_key, c.key);
    }
    EXPECT_EQ(types, c.want_types);
  }
  // A session whose trajectory file is missing, or is a folder, has no events.
  write_index("a", {{"gone", {{"sessionId", "gone"}}}, {"folder", {{"sessionId", "folder"}}}});
  fs::create_directories(sessions("a") / "folder.trajectory.jsonl");
  EXPECT_TRUE(events("gone").empty());
  EXPECT_TRUE(events("folder").empty());
  // The indexes before the one that holds the key must read.
  write_file(sessions("a") / "sessions.json", "{");
  const auto failed = logs::get_chat_session_trace_events(state_dir(), "shared", std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  // The parse error names the index file that failed.
  EXPECT_TRUE(failed.error().starts_with("解析会话索引失败 (" + (sessions("a") / "sessions.json").string() + "): "))
      << failed.error();
}

// Summaries cut at 120 characters and text bodies at 200, each adding "..." when cut. A prompt's
// summary uses only its first line, with trailing blanks removed. A missing or non-string field
// falls back to "unknown", but an empty string is kept. A blank or non-string first reply counts
// as no reply.
TEST_F(TraceEventsTest, SummariesAndTexts) {
  const std::string three_lines = "First line of the prompt  \nsecond line\nthird line";
  const std::string long_reply = repeat("答", 250);
  struct Case {
    const char* name;
    json record;
    std::string want_summary;
    std::string want_text;
  };
  const std::vector<Case> cases = {
      {"session started", event("session.started", 1, {{"messageProvider", "feishu"}}), "会话启动，来源渠道 feishu",
       "会话启动，来源渠道 feishu"},
      {"session started, empty provider", event("session.started", 1, {{"messageProvider", ""}}), "会话启动，来源渠道 ",
       "会话启动，来源渠道 "},
      {"session started, no provider", event("session.started", 1), "会话启动，来源渠道 unknown",
       "会话启动，来源渠道 unknown"},
      {"prompt of three lines", event("prompt.submitted", 1, {{"prompt", three_lines}}),
       "用户消息已提交: First line of the prompt", "用户消息已提交: First line of the prompt\nprompt: " + three_lines},
      {"long prompt", event("prompt.submitted", 1, {{"prompt", repeat("问", 300)}}),
       "用户消息已提交: " + repeat("问", 120) + "...", "用户消息已提交: " + repeat("问", 120) + "...\nprompt: " +
                                                           repeat("问", 200) + "..."},
      {"prompt not a string", event("prompt.submitted", 1, {{"prompt", 5}}), "用户消息已提交: ", "用户消息已提交: "},
      {"model completed", event("model.completed", 1, {{"timedOut", false}, {"assistantTexts", json::array({long_reply, "x"})}}),
       "模型生成完成: " + repeat("答", 120) + "...",
       "模型生成完成: " + repeat("答", 120) + "...\nassistant: " + repeat("答", 200) + "..."},
      {"model timed out without text", event("model.completed", 1, {{"timedOut", true}}), "模型生成超时", "模型生成超时"},
      {"model completed, blank text", event("model.completed", 1, {{"assistantTexts", json::array({"  "})}}),
       "模型生成完成", "模型生成完成"},
      {"model completed, text not first", event("model.completed", 1, {{"assistantTexts", json::array({1, "x"})}}),
       "模型生成完成", "模型生成完成"},
      {"timedOut not a boolean", event("model.completed", 1, {{"timedOut", "true"}}), "模型生成完成", "模型生成完成"},
      {"artifacts", event("trace.artifacts", 1, {{"finalStatus", "success"}, {"prompt", "p"}}),
       "运行产物归档，最终状态 success", "运行产物归档，最终状态 success\nprompt: p"},
      {"artifacts without status", event("trace.artifacts", 1, {{"finalStatus", 1}}), "运行产物归档，最终状态 unknown",
       "运行产物归档，最终状态 unknown"},
      {"session ended", event("session.ended", 1, {{"status", "error"}}), "会话结束，状态 error", "会话结束，状态 error"},
      {"data not an object", {{"type", "session.ended"}, {"data", "x"}}, "会话结束，状态 unknown", "会话结束，状态 unknown"},
      {"no type", {{"ts", 1}}, "trajectory", "trajectory"},
      {"empty type", {{"type", ""}, {"data", {{"prompt", "p"}}}}, "", "\nprompt: p"},
      {"other type", event("context.compiled", 1, {{"prompt", "p"}}), "context.compiled", "context.compiled\nprompt: p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Mirrors the type the lookup itself would use: the string type, or "trajectory" when there is
    // none.
    const std::string type = c.record.contains("type") && c.record["type"].is_string()
                                 ? c.record["type"].get<std::string>()
                                 : std::string("trajectory");
    EXPECT_EQ(logs::trace_event_summary(type, c.record), c.want_summary);
    EXPECT_EQ(logs::trace_event_text(c.record), c.want_text);
  }
}

TEST_F(TraceEventsTest, CommandAnswersInDeclaredOrder) {
  write_index("a", {{"agent:a:main", {{"sessionId", "s"}}}});
  write_trajectory("a", "s", {event("session.ended", "2026-03-01T10:00:00Z", {{"status", "success"}})});
  const auto answer = call_command("get_chat_session_trace_events",
                                   {{"sessionKey", "agent:a:main"}, {"startedMs", kStart}, {"completedMs", kEnd}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Fields come in declared order, and the ISO time is answered as milliseconds equal to kStart.
  EXPECT_EQ(answer.json_text,
            "[{\"id\":\"trajectory:agent:a:main:0\",\"session_key\":\"agent:a:main\",\"source\":\"trajectory\","
            "\"event_type\":\"session.ended\",\"timestamp_ms\":" + std::to_string(kStart) +
                ",\"summary\":\"会话结束，状态 success\",\"text\":\"会话结束，状态 success\"}]");
  // A missing sessionKey fails the call.
  EXPECT_FALSE(call_command("get_chat_session_trace_events", json::object()).ok);
  // An unknown key is no error. It answers an empty array.
  EXPECT_EQ(call_command("get_chat_session_trace_events", {{"sessionKey", "missing"}}).json_text, "[]");
}

}  // namespace
