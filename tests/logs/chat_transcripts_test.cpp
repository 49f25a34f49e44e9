// The chat listings over session folders laid out as OpenClaw lays them out, with two agents.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logs/chat_transcripts.h"
#include "logs/session_index.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::call_command;
using store_testing::repeat;
using store_testing::write_file;

constexpr std::uint64_t k10h00m00s = 1772359200000ULL;  // 2026-03-01T10:00:00Z

// Builds one transcript line. content may be a plain string or a block array. The timestamp key is
// added only when a timestamp is given, so tests can pass an ISO string, a millisecond number, or
// nothing at all.
json message(const std::string& role, const json& content, const json& timestamp = nullptr) {
  json line = {{"type", "message"}, {"message", {{"role", role}, {"content", content}}}};
  if (!timestamp.is_null()) line["timestamp"] = timestamp;
  return line;
}

// Content in block form: one text block holding the given text.
json text_blocks(const std::string& text) {
  return json::array({{{"type", "text"}, {"text", text}}});
}

class ChatTranscriptsTest : public store_testing::StoreTest {
 protected:
  // Layout the listings read: agents/<agent>/sessions, holding sessions.json and the <id>.jsonl
  // transcripts.
  fs::path sessions(const std::string& agent) const { return state_dir() / "agents" / agent / "sessions"; }

  void write_index(const std::string& agent, const json& index) {
    write_file(sessions(agent) / "sessions.json", index.dump(2));
  }
  /// One JSON line per value; a string value is written as it is.
  void write_lines(const fs::path& path, const std::vector<json>& lines) {
    std::string text;
    for (const auto& line : lines) text += (line.is_string() ? line.get<std::string>() : line.dump()) + "\n";
    write_file(path, text);
  }
  // Sets both access and modification time to whole seconds. The ASSERT only leaves this helper,
  // so a failed utimensat lets the test go on with the old time.
  void set_mtime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // A failed listing is recorded as a test failure, and an empty page is returned so the test can
  // continue.
  logs::ChatPage<logs::ChatTranscriptTurn> turns(logs::ChatTurnFilter filter = {},
                                                       logs::ChatPageRequest request = {}) {
    auto page = logs::list_chat_transcript_turns(state_dir(), request, filter);
    EXPECT_TRUE(page) << page.error();
    return page ? *page : logs::ChatPage<logs::ChatTranscriptTurn>{};
  }
  logs::ChatPage<logs::ChatTranscriptRecord> records(std::optional<std::string> keyword = std::nullopt,
                                                           logs::ChatPageRequest request = {}) {
    auto page = logs::list_chat_transcript_records(state_dir(), request, keyword);
    EXPECT_TRUE(page) << page.error();
    return page ? *page : logs::ChatPage<logs::ChatTranscriptRecord>{};
  }
};

// Agents are listed in sorted order ("b" was written before "a"). Only folders with a regular
// sessions.json count, so "no-index", the plain file and the folder named sessions.json are
// skipped. A symlinked agent folder is followed and listed under its own name. A missing state
// folder gives an empty list, not an error.
TEST_F(ChatTranscriptsTest, SessionFoldersAndIndexes) {
  write_index("b", {{"k", {{"sessionId", "s"}}}});
  write_index("a", {{"k", {{"sessionId", "s"}}}});
  fs::create_directories(sessions("no-index"));
  write_file(state_dir() / "agents" / "plain-file", "x");
  fs::create_directories(state_dir() / "agents" / "index-is-folder" / "sessions" / "sessions.json");
  fs::create_directory_symlink(state_dir() / "agents" / "a", state_dir() / "agents" / "linked");
  std::vector<std::string> ids;
  for (const auto& dir : logs::list_agent_session_dirs(state_dir())) ids.push_back(dir.agent_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "linked"}));
  EXPECT_TRUE(logs::list_agent_session_dirs(m_root / "missing").empty());

  // As the result shows: a missing or non-text sessionId falls back to the trimmed key, but a
  // blank sessionId drops the entry. Non-object entries and the negative updatedAt are dropped.
  // Ids are trimmed (" s-1 " becomes "s-1"), and chatType and sessionFile are kept when they are
  // text.
  const json index = {{" spaced key ", json::object()},
                      {"blank id", {{"sessionId", "   "}}},
                      {"id not a string", {{"sessionId", 5}, {"updatedAt", -3}, {"chatType", "direct"}}},
                      {"not an object", "x"},
                      {"with id", {{"sessionId", " s-1 "}, {"updatedAt", 7}, {"sessionFile", "t.jsonl"}}}};
  std::vector<std::string> got;
  for (const auto& e : logs::session_entries(index)) {
    got.push_back(e.key + "|" + e.id + "|" + (e.updated_at ? std::to_string(*e.updated_at) : "-") + "|" +
                  e.chat_type.value_or("-") + "|" + e.session_file.value_or("-"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{" spaced key |spaced key|-|-|-",
                                           "id not a string|id not a string|-|direct|-", "with id|s-1|7|-|t.jsonl"}));
  EXPECT_TRUE(logs::session_entries(json::array({1})).empty());
}

// One unparsable index fails the whole listing for both turns and records, and the error names
// that index's path.
TEST_F(ChatTranscriptsTest, FailingIndexFailsTheWholeListing) {
  write_index("a", {{"k", {{"sessionId", "s"}}}});
  write_file(sessions("b") / "sessions.json", "{\"k\": ");
  const std::string index = (sessions("b") / "sessions.json").string();
  for (const bool turn_listing : {false, true}) {
    SCOPED_TRACE(turn_listing ? "turns" : "records");
    const std::string error =
        turn_listing ? logs::list_chat_transcript_turns(state_dir(), {}, {}).error()
                     : logs::list_chat_transcript_records(state_dir(), {}, std::nullopt).error();
    EXPECT_TRUE(error.starts_with("解析会话索引失败 (" + index + "): ")) << error;
  }
  // An agent filter reads only that agent's index.
  EXPECT_TRUE(logs::list_chat_transcript_turns(state_dir(), {}, {std::nullopt, "a", std::nullopt}));

  ::chmod(sessions("b").c_str(), 0700);
  write_file(sessions("b") / "sessions.json", "{}");
  ::chmod((sessions("b") / "sessions.json").c_str(), 0);
  if (::geteuid() != 0) {
    const auto failed = logs::list_chat_transcript_records(state_dir(), {}, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("读取会话索引失败 (" + index + "): ")) << failed.error();
  }
  // Mode 0600 makes the file readable again; a JSON array parses but holds no sessions, so only
  // agent a's one record is counted.
  write_file(sessions("b") / "sessions.json", "[1, 2]");
  ::chmod((sessions("b") / "sessions.json").c_str(), 0600);
  EXPECT_EQ(records().total, 1u);  // valid JSON that is not an object: no sessions
}

// Records come newest first by updatedAt: 9000, 3000, 2000, 1000. The "none" session has no
// transcript, so it has no file time, no previews, and empty searchable text. Session b has no
// sessionId, so its key serves as both id and file name.
TEST_F(ChatTranscriptsTest, RecordsWithPreviews) {
  const std::string long_user = repeat("问", 500);
  const std::string user_180 = repeat("u", 180);
  write_index("a", {{"agent:a:long", {{"sessionId", "long"}, {"updatedAt", 3000}, {"chatType", "direct"}}},
                    {"agent:a:exact", {{"sessionId", "exact"}, {"updatedAt", 2000}}},
                    {"agent:a:none", {{"sessionId", "none"}, {"updatedAt", 9000}}}});
  write_lines(sessions("a") / "long.jsonl",
              {{{"type", "session"}, {"id", "long"}}, message("user", "first question"),
               message("assistant", text_blocks("first answer")), message("user", long_user),
               message("assistant", text_blocks(repeat("答", 300))), message("toolResult", "tool output")});
  write_lines(sessions("a") / "exact.jsonl", {message("user", user_180), message("assistant", "short")});
  // The session without an id uses its key: "agent:b:key.jsonl".
  write_index("b", {{"agent:b:key", {{"updatedAt", 1000}}}});
  write_lines(sessions("b") / "agent:b:key.jsonl", {message("user", "from b")});

  const auto page = records();
  ASSERT_EQ(page.items.size(), 4u);
  EXPECT_EQ(page.total, 4u);
  std::vector<std::string> keys;
  for (const auto& r : page.items) keys.push_back(r.session.session_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent:a:none", "agent:a:long", "agent:a:exact", "agent:b:key"}));

  const auto& none = page.items[0];
  EXPECT_EQ(none.session.last_modified_ms, std::nullopt);
  EXPECT_EQ(none.user_preview, std::nullopt);
  EXPECT_EQ(none.searchable_text, "");

  const auto& long_record = page.items[1];
  EXPECT_EQ(long_record.session.agent_id, "a");
  EXPECT_EQ(long_record.session.session_id, "long");
  EXPECT_EQ(long_record.session.transcript_path, (sessions("a") / "long.jsonl").string());
  EXPECT_EQ(long_record.session.chat_type, "direct");
  EXPECT_TRUE(long_record.session.last_modified_ms.has_value());
  // Previews are cut by characters, not bytes: 180 for the user and 220 for the assistant, then
  // "...". The last user and assistant messages are used, and searchable_text joins every message
  // text, toolResult included, with "\n".
  EXPECT_EQ(long_record.user_preview, repeat("问", 180) + "...");
  EXPECT_EQ(long_record.assistant_preview, repeat("答", 220) + "...");
  EXPECT_EQ(long_record.searchable_text,
            "first question\nfirst answer\n" + long_user + "\n" + repeat("答", 300) + "\ntool output");

  // Exactly 180 characters is not cut and gets no "...".
  EXPECT_EQ(page.items[2].user_preview, user_180);
  EXPECT_EQ(page.items[2].assistant_preview, "short");
  EXPECT_EQ(page.items[3].session.session_id, "agent:b:key");
  EXPECT_EQ(page.items[3].user_preview, "from b");
  EXPECT_EQ(page.items[3].assistant_preview, std::nullopt);

  // Only the last 80 non-blank lines make the previews.
  std::vector<json> lines = {message("user", "too old")};
  for (int i = 0; i < 80; ++i) lines.push_back(message("assistant", "reply " + std::to_string(i)));
  lines.push_back("   ");
  write_lines(sessions("a") / "exact.jsonl", lines);
  const auto again = records();
  EXPECT_EQ(again.items[2].user_preview, std::nullopt);
  EXPECT_EQ(again.items[2].assistant_preview, "reply 79");
}

// The keyword is trimmed and matched without regard to case. Matches keep the updatedAt order,
// newest first: s3 (3) before s1 (1). s2 is dropped because only the role holds the word, s4
// because reading stops at the bad line, and "missing" because it has no file.
TEST_F(ChatTranscriptsTest, RecordKeywordScansUntilTheFirstMatch) {
  write_index("a", {{"s1", {{"sessionId", "s1"}, {"updatedAt", 1}}},
                    {"s2", {{"sessionId", "s2"}, {"updatedAt", 2}}},
                    {"s3", {{"sessionId", "s3"}, {"updatedAt", 3}}},
                    {"s4", {{"sessionId", "s4"}, {"updatedAt", 4}}},
                    {"missing", {{"sessionId", "missing"}, {"updatedAt", 5}}}});
  // An old match far from the end still counts.
  std::vector<json> long_one = {message("user", "Der GATEWAY-Fehler")};
  for (int i = 0; i < 200; ++i) long_one.push_back(message("assistant", "filler"));
  write_lines(sessions("a") / "s1.jsonl", long_one);
  // A message matches by its text only: here the word is only in the role.
  write_lines(sessions("a") / "s2.jsonl", {message("gateway-helper", "nothing")});
  // Any other line matches by itself.
  write_lines(sessions("a") / "s3.jsonl", {{{"type", "custom"}, {"note", "Gateway restarted"}}});
  // After a line that is not UTF-8 nothing is read.
  write_file(sessions("a") / "s4.jsonl", message("user", "x").dump() + "\n\xff\xfe\n" +
                                             message("user", "gateway").dump() + "\n");
  std::vector<std::string> keys;
  for (const auto& r : records("  GATEWAY ").items) keys.push_back(r.session.session_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"s3", "s1"}));
  // A blank keyword filters nothing, so all five sessions count, the one without a transcript
  // included.
  EXPECT_EQ(records("   ").total, 5u);  // a blank keyword filters nothing
}

// A user message opens a turn and each later assistant message joins it until the next user
// message. Assistant texts are joined with a blank line. The non-JSON line and the toolResult are
// skipped. ISO timestamps, with or without fractions, and millisecond numbers both count, and
// turns are listed newest first.
TEST_F(ChatTranscriptsTest, TurnAssembly) {
  write_index("a", {{"agent:a:main", {{"sessionId", "main"}, {"updatedAt", 500}}}});
  write_lines(sessions("a") / "main.jsonl",
              {{{"type", "session"}, {"id", "main"}},
               message("user", text_blocks("Question one"), "2026-03-01T10:00:00Z"),
               message("assistant", text_blocks("Part A"), "2026-03-01T10:00:05Z"),
               "not json at all",
               message("toolResult", "ignored", "2026-03-01T10:00:06Z"),
               message("assistant", text_blocks("Part B"), "2026-03-01T10:00:09.000Z"),
               message("user", "Question two", k10h00m00s + 60000),
               message("assistant", "", k10h00m00s + 61000)});
  const auto page = turns();
  ASSERT_EQ(page.items.size(), 2u);
  const auto& second = page.items[0];
  EXPECT_EQ(second.turn_id, "agent:a:main:1");
  EXPECT_EQ(second.turn_started_ms, k10h00m00s + 60000);
  // The empty reply is not counted as a message, so completion falls back to the start time and
  // there is no assistant text.
  EXPECT_EQ(second.turn_completed_ms, k10h00m00s + 60000);  // the empty reply is no message
  EXPECT_EQ(second.assistant_text, std::nullopt);
  EXPECT_EQ(second.searchable_text, "agent:a:main\nQuestion two");

  const auto& first = page.items[1];
  EXPECT_EQ(first.turn_id, "agent:a:main:0");
  EXPECT_EQ(first.turn_index, 0u);
  EXPECT_EQ(first.turn_started_ms, k10h00m00s);
  EXPECT_EQ(first.turn_completed_ms, k10h00m00s + 9000);
  // turn_timestamp_ms takes the completion time, here the 10:00:09 reply.
  EXPECT_EQ(first.turn_timestamp_ms, k10h00m00s + 9000);
  EXPECT_EQ(first.user_text, "Question one");
  EXPECT_EQ(first.assistant_text, "Part A\n\nPart B");
  EXPECT_EQ(first.searchable_text, "agent:a:main\nQuestion one\nPart A\n\nPart B");
}

// Order is by turn_timestamp_ms, newest first: 100000, 6000, 5000, 777. A session that opens with
// an assistant message gets turn 0 without user text, timed by its first timestamped reply, 5000.
// With no message times, the timestamp falls back to the index's updatedAt, 777, and then to the
// file time, 100 s = 100000 ms.
TEST_F(ChatTranscriptsTest, TurnTimes) {
  write_index("a", {{"assistant-first", {{"sessionId", "af"}}},
                    {"updated", {{"sessionId", "up"}, {"updatedAt", 777}}},
                    {"file-time", {{"sessionId", "ft"}}}});
  // Opening with an assistant message: no user text; a later timestamp completes it.
  write_lines(sessions("a") / "af.jsonl", {message("assistant", "hello first"),
                                           message("assistant", "more", 5000), message("user", "q", 6000)});
  write_lines(sessions("a") / "up.jsonl", {message("user", "no times"), message("assistant", "none")});
  write_lines(sessions("a") / "ft.jsonl", {message("user", "no times either")});
  set_mtime(sessions("a") / "ft.jsonl", 100);

  std::vector<std::string> got;
  for (const auto& t : turns().items) {
    const auto show = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "null"; };
    got.push_back(t.turn_id + " " + show(t.turn_started_ms) + " " + show(t.turn_completed_ms) + " " +
                  show(t.turn_timestamp_ms) + " " + t.user_text.value_or("null"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"file-time:0 null null 100000 no times either",
                                           "assistant-first:1 6000 6000 6000 q",
                                           "assistant-first:0 5000 5000 5000 null",
                                           "updated:0 null null 777 no times"}));
}

// CRLF line ends are accepted. The invalid UTF-8 byte pair ends reading, so the line after it
// never forms a second turn.
TEST_F(ChatTranscriptsTest, TurnReadingStopsAtBrokenText) {
  write_index("a", {{"k", {{"sessionId", "s"}}}});
  write_file(sessions("a") / "s.jsonl", message("user", "kept", 1).dump() + "\r\n" +
                                            message("assistant", "also kept", 2).dump() + "\r\n" +
                                            "{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":\"\xc3\x28\"}}\n" +
                                            message("user", "never read", 3).dump());
  const auto page = turns();
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].assistant_text, "also kept");
  // A last line without a line feed is still read.
  write_file(sessions("a") / "s.jsonl", message("user", "last", 1).dump());
  EXPECT_EQ(turns().items.at(0).user_text, "last");
}

// 200 turns in one session. The default page is 80 turns, and next_offset is null on the last
// page. A limit of 0 is raised to 1. An offset past the end is clamped to the total, 200, with no
// items. The key filter is trimmed, and agent "a" leaves out b's session of the same key.
TEST_F(ChatTranscriptsTest, PagingAndFilters) {
  std::vector<json> lines;
  for (int i = 0; i < 200; ++i) {
    lines.push_back(message("user", "question " + std::to_string(i), 1000 + i));
    lines.push_back(message("assistant", "answer", 1000 + i));
  }
  write_index("a", {{"agent:a:Support-Desk", {{"sessionId", "many"}}}, {"agent:a:other", {{"sessionId", "other"}}}});
  write_lines(sessions("a") / "many.jsonl", lines);
  write_lines(sessions("a") / "other.jsonl", {message("user", "the SUPPORT question", 5), message("user", "unrelated", 6)});
  write_index("b", {{"agent:a:other", {{"sessionId", "b-other"}}}});
  write_lines(sessions("b") / "b-other.jsonl", {message("user", "from b", 7)});

  const logs::ChatTurnFilter many{std::nullopt, "a", " agent:a:Support-Desk "};
  struct Case {
    const char* name;
    logs::ChatPageRequest request;
    std::size_t want_count;
    std::uint64_t want_offset;
    std::optional<std::uint64_t> want_next;
    std::optional<std::string> want_first;
  };
  const std::vector<Case> cases = {
      {"first page", {}, 80, 0, 80, "agent:a:Support-Desk:199"},
      {"second page", {80, std::nullopt}, 80, 80, 160, "agent:a:Support-Desk:119"},
      {"last page", {160, std::nullopt}, 40, 160, std::nullopt, "agent:a:Support-Desk:39"},
      {"limit 0 is 1", {0, 0}, 1, 0, 1, "agent:a:Support-Desk:199"},
      {"offset past the end", {999, std::nullopt}, 0, 200, std::nullopt, std::nullopt},
      {"the whole list", {0, 4294967295ULL}, 200, 0, std::nullopt, "agent:a:Support-Desk:199"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = turns(many, c.request);
    EXPECT_EQ(page.items.size(), c.want_count);
    EXPECT_EQ(page.offset, c.want_offset);
    EXPECT_EQ(page.next_offset, c.want_next);
    EXPECT_EQ(page.has_more, c.want_next.has_value());
    EXPECT_EQ(page.total, 200u);
    if (c.want_first) {
      ASSERT_FALSE(page.items.empty());
      EXPECT_EQ(page.items[0].turn_id, *c.want_first);
    }
  }

  // A keyword in capitals: every turn of the session whose key holds it, and one turn elsewhere.
  const auto support = turns({"SUPPORT", std::nullopt, std::nullopt}, {0, 1000});
  EXPECT_EQ(support.total, 201u);
  EXPECT_EQ(support.items.back().turn_id, "agent:a:other:0");
  EXPECT_EQ(support.items.back().turn_index, 0u);
  // Numbering comes before the filter.
  const auto unrelated = turns({"unrelated", std::nullopt, std::nullopt});
  ASSERT_EQ(unrelated.items.size(), 1u);
  EXPECT_EQ(unrelated.items[0].turn_id, "agent:a:other:1");

  // The same key in both agents: both listed, the ties kept in discovery order.
  std::vector<std::string> agents;
  // A key filter without an agent lists the key from both agents, newest first by time: b at 7,
  // then a at 6 and at 5.
  for (const auto& t : turns({std::nullopt, std::nullopt, "agent:a:other"}).items) {
    agents.push_back(t.session.agent_id + " " + t.user_text.value_or(""));
  }
  EXPECT_EQ(agents, (std::vector<std::string>{"b from b", "a unrelated", "a the SUPPORT question"}));
}

// All 33 turns share time 50, so ties go by turn_id bytes and then by discovery order, agent a
// before b. The 11 "j" turns fill offsets 0 to 10, which puts the "k" pairs at offset 11.
TEST_F(ChatTranscriptsTest, EqualTimesOrderByTurnIdThenDiscovery) {
  write_index("a", {{"k", {{"sessionId", "s"}}}, {"j", {{"sessionId", "t"}}}});
  write_index("b", {{"k", {{"sessionId", "s"}}}});
  for (const auto& [agent, file] : {std::pair{"a", "s"}, {"a", "t"}, {"b", "s"}}) {
    std::vector<json> lines;
    for (int i = 0; i < 11; ++i) lines.push_back(message("user", std::string(agent) + file + std::to_string(i), 50));
    write_lines(sessions(agent) / (std::string(file) + ".jsonl"), lines);
  }
  std::vector<std::string> got;
  for (const auto& t : turns({}, {0, 4}).items) got.push_back(t.session.agent_id + " " + t.turn_id);
  // Byte order puts "j:10" before "j:2"; "k:0" of agent a comes before that of agent b.
  EXPECT_EQ(got, (std::vector<std::string>{"a j:0", "a j:1", "a j:10", "a j:2"}));
  got.clear();
  for (const auto& t : turns({}, {11, 4}).items) got.push_back(t.session.agent_id + " " + t.turn_id);
  EXPECT_EQ(got, (std::vector<std::string>{"a k:0", "b k:0", "a k:1", "b k:1"}));
}

TEST_F(ChatTranscriptsTest, CommandsAnswerInDeclaredOrder) {
  write_index("a", {{"agent:a:main", {{"sessionId", "main"}, {"updatedAt", 10}}}});
  write_lines(sessions("a") / "main.jsonl", {message("user", "hi", 5), message("assistant", "hello", 6)});
  // The keyword "HELLO" matches the assistant text "hello" without regard to case.
  const auto records_answer = call_command("list_chat_transcript_records", {{"keyword", "HELLO"}});
  ASSERT_TRUE(records_answer.ok) << records_answer.json_text;
  const std::string path = (sessions("a") / "main.jsonl").string();
  // The file time cannot be known ahead, so it is read from a direct listing and spliced into the
  // expected text.
  const auto mtime = logs::list_chat_transcript_records(state_dir(), {}, std::nullopt)->items.at(0).session.last_modified_ms;
  ASSERT_TRUE(mtime.has_value());
  // Byte-exact JSON: the session fields come first in declared order, then the record fields, then
  // offset, next_offset, has_more and total.
  EXPECT_EQ(records_answer.json_text,
            "{\"records\":[{\"agent_id\":\"a\",\"session_key\":\"agent:a:main\",\"session_id\":\"main\","
            "\"transcript_path\":" + json(path).dump() + ",\"updated_at\":10,\"last_modified_ms\":" +
                std::to_string(*mtime) +
                ",\"chat_type\":null,\"user_preview\":\"hi\",\"assistant_preview\":\"hello\","
                "\"searchable_text\":\"hi\\nhello\"}],\"offset\":0,\"next_offset\":null,\"has_more\":false,"
                "\"total\":1}");
  const auto turns_answer =
      call_command("list_chat_transcript_turns", {{"offset", 0}, {"limit", 5}, {"agentId", "a"}, {"sessionKey", "agent:a:main"}});
  ASSERT_TRUE(turns_answer.ok) << turns_answer.json_text;
  EXPECT_EQ(turns_answer.json_text,
            "{\"turns\":[{\"agent_id\":\"a\",\"session_key\":\"agent:a:main\",\"session_id\":\"main\","
            "\"transcript_path\":" + json(path).dump() + ",\"updated_at\":10,\"last_modified_ms\":" +
                std::to_string(*mtime) +
                ",\"chat_type\":null,\"turn_id\":\"agent:a:main:0\",\"turn_index\":0,\"turn_started_ms\":5,"
                "\"turn_completed_ms\":6,\"turn_timestamp_ms\":6,\"user_text\":\"hi\",\"assistant_text\":\"hello\","
                "\"searchable_text\":\"agent:a:main\\nhi\\nhello\"}],\"offset\":0,\"next_offset\":null,"
                "\"has_more\":false,\"total\":1}");
  // A negative limit is rejected rather than raised to 1.
  EXPECT_FALSE(call_command("list_chat_transcript_turns", {{"limit", -1}}).ok);
  const auto empty = call_command("list_chat_transcript_records", json::object());
  ASSERT_TRUE(empty.ok);
  // With no agents folder at all, the command still succeeds and returns an empty page.
  fs::remove_all(state_dir() / "agents");
  EXPECT_EQ(call_command("list_chat_transcript_turns", json::object()).json_text,
            "{\"turns\":[],\"offset\":0,\"next_offset\":null,\"has_more\":false,\"total\":0}");
}

}  // namespace
