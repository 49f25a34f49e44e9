/*
 * Runs the login against the installed peer OpenClaw, with the plugin loaded from its own
 * directory through plugins.load.paths, so listing and enabling go through the real CLI. After a
 * full login to success, a second session p-2 is started, and one more start is run asynchronously
 * while the p-2 wait holds the helper. A diagnostics log sink, attached only for that part, counts
 * a log message to tell when that start has passed the plugin lookup. Cancelling p-2 then makes
 * the blocked start fail and kills the helper.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "channels/weixin_fixture.h"
#include "channels/weixin_login.h"
#include "runner/runner.h"

namespace {

using namespace weixin_testing;

class WeixinPeerTest : public WeixinTestOn<ChannelsPeerTestBase> {
 protected:
  void SetUp() override {
    WeixinTestOn::SetUp();
    if (IsSkipped()) {
      return;
    }
    json document = base_config();
    // The load path is the directory holding the plugin entry, not the entry file itself.
    document["plugins"] = {{"load", {{"paths", {stand_in_plugin().parent_path().string()}}}}};
    write_config(document);
  }
  // Receives the diagnostics log while the sink added in the test is attached.
  std::ostringstream m_log;
  static Answer start() {
    return call_command("start_weixin_qr_login", {{"accountId", nullptr}, {"accountName", nullptr}});
  }
  std::size_t count_of(const std::string& text) {
    const std::string log = m_log.str();
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  // Parses the answer whether or not it succeeded: a failed poll yields the error message as a
  // JSON string.
  static json poll(const std::string& key) {
    return json::parse(call_command("poll_weixin_qr_login", {{"sessionKey", key}}).json_text);
  }
};

TEST_F(WeixinPeerTest, LoginAgainstThePeerAndCancelDuringAWait) {
  m_service->on_start(start_step("p-1", "https://qr/p1"));
  const Answer started = start();
  ASSERT_TRUE(started.ok) << started.json_text;
  EXPECT_EQ(json::parse(started.json_text)["qr_url"], "https://qr/p1");
  const json document = config();
  // A start enables the plugin's entry and sets the channel's dmPolicy to "pairing".
  EXPECT_EQ(document["plugins"]["entries"]["openclaw-weixin"], json({{"enabled", true}}));
  EXPECT_EQ(document["channels"]["openclaw-weixin"]["dmPolicy"], "pairing");
  // The peer still reads the file as written.
  auto listed = runner::run_openclaw({"plugins", "list", "--json"});
  EXPECT_TRUE(listed) << listed.error();

  m_service->then(ask("输入手机微信显示的数字，以继续连接："));
  json session = json::object();
  // Up to 3000 polls 20 ms apart until the plugin's digit prompt shows in the session.
  for (int i = 0; i < 3000 && session.value("requires_verify_code", false) != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session = poll("p-1");
  }
  ASSERT_EQ(session["requires_verify_code"], true) << session;
  ASSERT_TRUE(call_command("submit_weixin_qr_verify_code", {{"sessionKey", "p-1"}, {"verifyCode", "88"}}).ok);
  ASSERT_TRUE(m_service->digits_reach(1));
  m_service->then(result(true, "连接成功", "abc@im.bot"));
  // Polls until the wait has ended, then reads the final state once more.
  for (int i = 0; i < 3000 && poll("p-1")["status"] == "pending"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  session = poll("p-1");
  EXPECT_EQ(session["status"], "success") << session;
  EXPECT_EQ(session["account_id"], "abc-im-bot");
  EXPECT_TRUE(config()["channels"]["openclaw-weixin"]["accounts"].contains("abc-im-bot"));

  // A second login waits while the first one's wait runs, until a cancel ends it.
  m_service->on_start(start_step("p-2", "https://qr/p2"));
  ASSERT_TRUE(start().ok);
  auto helper = channels::ensure_weixin_qr_helper();
  ASSERT_TRUE(helper);
  const pid_t pid = (*helper)->pid();
  // Drops the test's own reference before the cancel below, which must kill and reap the helper.
  helper->reset();
  // The sink is added to the diagnostics logger here and removed with pop_back at the end, so it
  // sees only this part of the test.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_log);
  logs::get(logs::kDiagnostics)->sinks().push_back(sink);
  auto second = std::async(std::launch::async, [] { return start(); });
  // Once the second start has found the plugin it only needs the helper's session.
  for (int i = 0; i < 6000 && count_of("插件入口解析完成") < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(count_of("插件入口解析完成"), 1u);
  // It then waits for the session the first login's wait holds: given half a second to run on
  // wrongly, it does not end.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // Two starts reached the service, p-1 and p-2. The blocked start has not.
  EXPECT_EQ(m_service->requests("/start").size(), 2u);
  // The cancel ends the p-2 wait and stops the helper, which releases the blocked start with a
  // failure.
  ASSERT_TRUE(call_command("cancel_weixin_qr_login", {{"sessionKey", "p-2"}}).ok);
  const Answer after = second.get();
  EXPECT_FALSE(after.ok) << after.json_text;
  EXPECT_NE(::kill(pid, 0), 0) << "the helper was not killed and reaped";
  const Answer gone = call_command("poll_weixin_qr_login", {{"sessionKey", "p-2"}});
  // The poll answer is the not-found message itself, as a JSON string.
  EXPECT_EQ(json::parse(gone.json_text), "未找到进行中的微信二维码会话，请重新发起扫码。");
  channels::stop_weixin_qr_helper();
  logs::get(logs::kDiagnostics)->sinks().pop_back();
}

}  // namespace
