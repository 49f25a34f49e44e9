// The chat listings and trace events on a session the real OpenClaw wrote: one agent turn run
// locally against the loopback model stub.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logs/chat_transcripts.h"
#include "logs/trace_events.h"
#include "store/store_fixture.h"
#include "support/model_stub.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sent as the user message. The keyword "对话记录" used below is a substring of it, and the user
// preview must equal it exactly.
constexpr const char* kMessage = "Vexlan 对话记录检查：请回答";
// The model stub returns this text, so the assistant preview, the turn text and the
// model.completed summary must all echo it.
constexpr const char* kReply = "这是测试模型的回答。";

class ChatTranscriptsPeerTest : public store_testing::StoreTest {
 protected:
  // GTEST_SKIP comes after the base SetUp, so a machine without the peer skips the test body while
  // the fixture is still set up and torn down as usual.
  void SetUp() override {
    // Before the fixture moves HOME: the peer's default folder is found through it.
    m_peer = testing_support::find_peer();
    StoreTest::SetUp();
    if (!m_peer) {
      GTEST_SKIP() << "the OpenClaw peer is not installed";
    }
    // Pointing the state folder and config path at the fixture makes the peer write its session
    // where the logs functions read it.
    testing_support::set_peer_test_environment();
    ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);
  }

  std::optional<testing_support::Peer> m_peer;
};

TEST_F(ChatTranscriptsPeerTest, LocalAgentTurn) {
  testing_support::ModelStub stub(kReply);
  ASSERT_TRUE(stub.ok());
  // The config routes the peer's model calls to the stub under key "test-key"; the bearer header
  // checked below proves the peer used it.
  const json config = testing_support::stub_model_config(stub.provider_entry("stub-model", "test-key"), "stub-model");
  store_testing::write_file(config_path(), config.dump(2));

  // An empty string means the turn ran without failure; otherwise it holds the failure text.
  const std::string failed = testing_support::run_local_agent_turn(*m_peer, m_root, kMessage);
  ASSERT_EQ(failed, "");
  ASSERT_FALSE(stub.requests().empty());
  EXPECT_EQ(stub.requests()[0].headers["authorization"], "Bearer test-key");

  // An empty request and no keyword list every session; the single local turn yields exactly one
  // record.
  const auto records = logs::list_chat_transcript_records(state_dir(), {}, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->items.size(), 1u);
  const auto& record = records->items[0];
  EXPECT_EQ(record.session.agent_id, "main");
  EXPECT_EQ(record.session.session_key, "agent:main:main");
  EXPECT_TRUE(record.session.updated_at.has_value());
  EXPECT_EQ(record.session.transcript_path,
            (state_dir() / "agents" / "main" / "sessions" / (record.session.session_id + ".jsonl")).string());
  EXPECT_EQ(record.user_preview, kMessage);
  EXPECT_EQ(record.assistant_preview, kReply);

  // The keyword matches the user text, so the only turn is found. Its id is the session key plus
  // ":" plus the turn index, here 0.
  const auto turns = logs::list_chat_transcript_turns(state_dir(), {}, {"对话记录", std::nullopt, std::nullopt});
  ASSERT_TRUE(turns) << turns.error();
  ASSERT_EQ(turns->items.size(), 1u);
  const auto& turn = turns->items[0];
  EXPECT_EQ(turn.turn_id, "agent:main:main:0");
  EXPECT_EQ(turn.user_text, kMessage);
  EXPECT_EQ(turn.assistant_text, kReply);
  ASSERT_TRUE(turn.turn_started_ms && turn.turn_completed_ms);
  EXPECT_LE(*turn.turn_started_ms, *turn.turn_completed_ms);

  // Asking for events between the turn's start and completion times returns all seven events of
  // the run, each with a timestamp.
  const auto events = logs::get_chat_session_trace_events(state_dir(), "agent:main:main", turn.turn_started_ms,
                                                             turn.turn_completed_ms);
  ASSERT_TRUE(events) << events.error();
  std::vector<std::string> types;
  std::vector<std::string> summaries;
  for (const auto& e : *events) {
    types.push_back(e.event_type);
    summaries.push_back(e.summary);
    EXPECT_TRUE(e.timestamp_ms.has_value()) << e.id;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"session.started", "trace.metadata", "context.compiled",
                                             "prompt.submitted", "model.completed", "trace.artifacts",
                                             "session.ended"}));
  ASSERT_EQ(summaries.size(), 7u);
  // Only the summaries that carry the message, the reply or a status are checked; indexes 1 and 2
  // are not checked.
  EXPECT_EQ(summaries[0], "会话启动，来源渠道 unknown");
  EXPECT_EQ(summaries[3], std::string("用户消息已提交: ") + kMessage);
  EXPECT_EQ(summaries[4], std::string("模型生成完成: ") + kReply);
  EXPECT_EQ(summaries[5], "运行产物归档，最终状态 success");
  EXPECT_EQ(summaries[6], "会话结束，状态 success");
}

}  // namespace
