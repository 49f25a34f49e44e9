// The chat diagnosis view on the real app: a turn the real OpenClaw ran against the loopback
// model stub, gateway log lines naming its session around it, its trajectory, a keyword and the
// export into the download folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "e2e/log_centre.h"
#include "logs/chat_transcripts.h"
#include "store/store_fixture.h"
#include "support/model_stub.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using log_centre::click_button;
using log_centre::commit_keyword;
using log_centre::utc_date;
using nlohmann::json;
using testing_support::AppSession;

constexpr const char* kMessage = "聊天排查检查：请回答";
constexpr const char* kReply = "这是测试模型的回答。";

std::string iso_utc(std::uint64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return fmt::format("{}.{:03}Z", buf, ms % 1000);
}

// True once the view's rows' texts, joined, hold every given text.
std::string rows_hold(const std::vector<std::string>& texts) {
  return "const rows = [...document.querySelectorAll('[aria-label=\"聊天排查\"] [role=\"listitem\"]')];"
         "const all = rows.map(r => r.textContent).join('\\n');"
         "return rows.length > 0 && " +
         json(texts).dump() + ".every(t => all.includes(t));";
}

TEST(E2EChatDiagnosis, PeerTurnWithItsLogLinesTraceKeywordAndExport) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  fs::create_directories(state / "logs");
  testing_support::ModelStub stub(kReply);
  ASSERT_TRUE(stub.ok());
  const json config = testing_support::stub_model_config(stub.provider_entry("stub-model", "test-key"), "stub-model");
  store_testing::write_file(state / "openclaw.json", config.dump(2));

  // One local turn of the real OpenClaw, in the app's home and state folder.
  testing_support::set_peer_test_environment();
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", (state / "openclaw.json").c_str(), 1);
  const std::string failed = testing_support::run_local_agent_turn(*peer, home.path(), kMessage);
  ASSERT_EQ(failed, "");
  const auto turns = logs::list_chat_transcript_turns(state, {}, {});
  ASSERT_TRUE(turns) << turns.error();
  ASSERT_EQ(turns->items.size(), 1u);
  const auto& turn = turns->items[0];
  ASSERT_TRUE(turn.turn_started_ms && turn.turn_completed_ms);

  // Gateway lines about that session: two inside the turn's window, one well before it.
  {
    std::ofstream out(state / "logs" / "gateway.log");
    out << iso_utc(*turn.turn_started_ms - 60'000) << " [gateway] listening on ws://127.0.0.1\n"
        << iso_utc(*turn.turn_started_ms - 1000) << " [gateway] dispatching to agent sessionKey=agent:main:main route=local\n"
        << iso_utc(*turn.turn_completed_ms + 1000) << " [agent] model_call ok sessionKey=agent:main:main\n";
  }
  fs::create_directories(home.path() / "runtime-logs");
  AppSession app(home.path(), {{"VEXLAN_RUNTIME_LOG_DIR", (home.path() / "runtime-logs").string()}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(log_centre::open_log_centre(app));
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === '聊天排查');",
                           20000));
  ASSERT_TRUE(click_button(app, "聊天排查"));

  // The turn with its agent, texts and the two log lines of its window; no runtime log, no banner.
  EXPECT_TRUE(app.wait_for(rows_hold({"第 1 轮对话记录", "代理 main", kMessage, kReply, "事件 2", "模型 1"}), 20000))
      << app.execute("return document.querySelector('[data-testid=\"log-scroll\"]').textContent;").dump();
  EXPECT_TRUE(app.execute("return !document.querySelector('[role=\"alert\"]');").get<bool>())
      << app.execute("return document.querySelector('[role=\"alert\"]').textContent;").dump();

  // The details: the real trajectory's steps.
  ASSERT_TRUE(click_button(app, "详情"));
  EXPECT_TRUE(app.wait_for(rows_hold({"本地链路", "用户提交", "模型完成", std::string("模型生成完成: ") + kReply}), 20000))
      << app.execute("return document.querySelector('[data-testid=\"log-scroll\"]').textContent;").dump();
  testing_support::write_screenshot_artifact(app, "logs-chat.png");

  // A keyword narrows the list; one that names the turn keeps it.
  commit_keyword(app, "没有这段对话");
  EXPECT_TRUE(app.wait_for("return document.querySelector('[data-testid=\"log-scroll\"]').textContent"
                           ".includes('当前筛选条件下没有命中的聊天日志');",
                           10000));
  commit_keyword(app, "聊天排查检查");
  EXPECT_TRUE(app.wait_for(rows_hold({"第 1 轮对话记录", kMessage}), 10000));

  // The export lands in the download folder.
  ASSERT_TRUE(click_button(app, "导出排查"));
  const fs::path exported = home.path() / "Downloads" / ("chat-diagnostics-" + utc_date() + ".txt");
  std::string text;
  for (int i = 0; i < 100 && text.find(kReply) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = fs::exists(exported) ? store_testing::read_file(exported) : "";
  }
  EXPECT_EQ(text.rfind("# agent:main:main\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::string("用户: ") + kMessage + "\nAI: " + kReply), std::string::npos) << text;
  EXPECT_NE(text.find("[agent] model_call ok sessionKey=agent:main:main"), std::string::npos) << text;
}

}  // namespace
