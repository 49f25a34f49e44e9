/*
 * Runs the login commands start, poll, submit and cancel_weixin_qr_login through call_command. The
 * openclaw plugin list and enable are answered by script, and the plugin takes its steps from
 * FakeWeixinService. A start returns the QR link and session key; a background wait then updates
 * the session that poll reads, and submit hands digits to that wait. On success the account is
 * written to config, plugins.allow and the index file. The tests also cover each way a wait ends,
 * start failures that keep the helper, cancelling, which kills the helper, and argument checks.
 */
#include "channels/weixin_login.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "channels/weixin_fixture.h"

namespace {

using namespace weixin_testing;

// The start path runs these two openclaw invocations, and script_list answers both.
const std::vector<std::string> kPluginsList = {"plugins", "list", "--json"};
const std::vector<std::string> kEnable = {"plugins", "enable", "openclaw-weixin"};

class WeixinLoginTest : public WeixinTestOn<ChannelsTest> {
 protected:
  void SetUp() override {
    WeixinTestOn::SetUp();
    if (IsSkipped()) {
      return;
    }
    // "wechat" is in the allow list at first. After a successful login the list is ["x",
    // "openclaw-weixin"].
    write_config({{"plugins", {{"allow", {"wechat", "x"}}}}});
    script_list(listing(stand_in_plugin().string()));
  }
  // An unrelated plugin comes first, so the lookup must pick the openclaw-weixin entry by id. A
  // null source leaves the entry without one.
  static std::string listing(const json& source) {
    json entry = {{"id", "openclaw-weixin"}, {"version", "0.0.1"}};
    if (!source.is_null()) {
      entry["source"] = source;
    }
    return json{{"plugins", json::array({{{"id", "other"}, {"source", "/x.js"}}, entry})}}.dump();
  }
  void script_list(const std::string& list_output) {
    script_openclaw({answer(kPluginsList, list_output), answer(kEnable, "")});
  }
  static Answer start(json account_id = nullptr, json account_name = nullptr) {
    return call_command("start_weixin_qr_login", {{"accountId", account_id}, {"accountName", account_name}});
  }
  /// The session once `done` holds for it, polled until then (or a generous bound passes).
  static json poll_until(const std::string& key, const std::function<bool(const json&)>& done) {
    json last;
    // 3000 tries 20 ms apart give about a minute. A failed poll returns its parsed error text
    // instead of retrying.
    for (int i = 0; i < 3000; ++i) {
      const Answer answer = call_command("poll_weixin_qr_login", {{"sessionKey", key}});
      if (!answer.ok) {
        return json::parse(answer.json_text);
      }
      last = json::parse(answer.json_text);
      if (done(last)) {
        return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the session never got there: " << last;
    return last;
  }
  static json poll_final(const std::string& key) {
    // Done once the status leaves "pending", whether it succeeded or failed.
    return poll_until(key, [](const json& s) { return s["status"] != "pending"; });
  }
};

TEST_F(WeixinLoginTest, LoginFollowsThePhoneThroughTheDigitsToSuccess) {
  m_service->on_start(start_step("s-1", "https://qr/1"));
  const Answer started = start("Abc@IM.bot", "  Desk  ");
  ASSERT_TRUE(started.ok) << started.json_text;
  EXPECT_EQ(started.json_text,
            R"({"qr_url":"https://qr/1","session_key":"s-1","message":"使用微信扫描二维码"})");
  // The plugin's start request carries the normalised id, force true and verbose false.
  EXPECT_EQ(m_service->requests("/start").at(0),
            json({{"accountId", "abc-im-bot"}, {"force", true}, {"verbose", false}}));

  m_service->then(print("正在验证\n"));
  m_service->then(print("新二维码 https://qr/2\n"));
  m_service->then(ask("输入手机微信显示的数字，以继续连接："));
  // The qr_url while waiting for digits is the link from the second print, not the one the start
  // returned.
  json session = poll_until("s-1", [](const json& s) { return s["requires_verify_code"] == true; });
  EXPECT_EQ(session, json({{"status", "pending"}, {"message", "请输入手机微信上显示的数字。"},
                           {"qr_url", "https://qr/2"}, {"requires_verify_code", true},
                           {"account_id", "abc-im-bot"}}));
  const Answer submitted =
      call_command("submit_weixin_qr_verify_code", {{"sessionKey", " s-1 "}, {"verifyCode", " 4711 "}});
  ASSERT_TRUE(submitted.ok) << submitted.json_text;
  EXPECT_EQ(text_of(submitted), "验证码已提交，等待微信确认...");
  // Waits until the service has received one submission, since the digits travel there
  // asynchronously.
  ASSERT_TRUE(m_service->digits_reach(1));
  EXPECT_EQ(m_service->digits(), std::vector<std::string>{"4711"});

  // The result message " 连接成功 " shows up in the session trimmed.
  m_service->then(result(true, " 连接成功 ", "abc@im.bot"));
  session = poll_final("s-1");
  EXPECT_EQ(session, json({{"status", "success"}, {"message", "连接成功"}, {"qr_url", "https://qr/2"},
                           {"requires_verify_code", false}, {"account_id", "abc-im-bot"}}));
  const json document = config();
  EXPECT_EQ(document["channels"]["openclaw-weixin"]["accounts"],
            json({{"abc-im-bot", {{"name", "Desk"}}}}));
  EXPECT_EQ(document["plugins"]["allow"], json({"x", "openclaw-weixin"}));
  // The index file holds the list of account ids written by logins.
  EXPECT_EQ(json::parse(read_file(index_path())), json({"abc-im-bot"}));

  // Once the session has ended, submitting more digits is refused with an ended-session message.
  const Answer late = call_command("submit_weixin_qr_verify_code", {{"sessionKey", "s-1"}, {"verifyCode", "1"}});
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(text_of(late), "当前微信二维码会话已结束，请重新发起扫码。");
}

// Each case uses a new key, k-1 up to k-5, so the sessions do not mix. start("Req") normalises the
// id to "req", and the session keeps it whether the login succeeds or fails.
TEST_F(WeixinLoginTest, WaitEndingsByTable) {
  struct Case {
    std::string name;
    json step;
    std::string status;
    std::string message_prefix;
    bool account_written;
  };
  const Case cases[] = {
      {"already connected", result(false, "已连接过此 OpenClaw，无需重复连接"), "success",
       "已连接过此 OpenClaw", false},
      {"connected without an account", result(true, "ok"), "success", "ok", false},
      {"expired", result(false, "二维码已过期"), "error", "二维码已过期", false},
      {"the plugin throws", {{"throw", "network down"}}, "error", "network down", false},
      {"a result without its message", {{"result", {{"connected", true}}}}, "error",
       "解析微信 helper 协议失败: ", false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "k-" + std::to_string(++round);
    m_service->on_start(start_step(key, "https://qr/" + key));
    const Answer started = start("Req");
    ASSERT_TRUE(started.ok) << started.json_text;
    m_service->then(c.step);
    const json session = poll_final(key);
    EXPECT_EQ(session["status"], c.status);
    EXPECT_EQ(session["message"].get<std::string>().rfind(c.message_prefix, 0), 0u) << session;
    EXPECT_EQ(session["account_id"], "req");
    EXPECT_EQ(config()["channels"]["openclaw-weixin"].contains("accounts"), c.account_written);
  }
}

// Each case fails the start, and the helper's pid stays the same, so a failed start never costs
// the running helper.
TEST_F(WeixinLoginTest, StartFailuresByTable) {
  struct Case {
    std::string name;
    std::string list;
    json start_step;
    std::string want;
  };
  const Case cases[] = {
      {"text before the list", "[plugins] ready\n" + listing(stand_in_plugin().string()), nullptr,
       "解析微信插件清单失败: "},
      {"first entry with a blank source",
       json{{"plugins", json::array({{{"id", "openclaw-weixin"}, {"source", " "}},
                                     {{"id", "openclaw-weixin"}, {"source", stand_in_plugin().string()}}})}}.dump(),
       nullptr, "未找到微信插件入口，请先安装并启用 openclaw-weixin 插件"},
      {"a start result without a link", listing(stand_in_plugin().string()),
       {{"result", {{"message", "请稍后再试"}, {"sessionKey", "x"}}}}, "请稍后再试"},
      {"without link or message", listing(stand_in_plugin().string()),
       {{"result", {{"message", " "}, {"sessionKey", "x"}, {"qrDataUrl", nullptr}}}},
       "微信插件未返回可展示的二维码内容"},
  };
  // The helper is started before the loop so its pid can be compared after every case.
  auto first = channels::ensure_weixin_qr_helper();
  ASSERT_TRUE(first);
  const pid_t pid = (*first)->pid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_list(c.list);
    // The list cases fail before the plugin starts, so they need no start step.
    if (!c.start_step.is_null()) {
      m_service->on_start(c.start_step);
    }
    const Answer answer = start();
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer).rfind(c.want, 0), 0u) << text_of(answer);
    // The helper stays for the next start.
    auto again = channels::ensure_weixin_qr_helper();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->pid(), pid);
  }
}

TEST_F(WeixinLoginTest, CancelStopsTheHelperAndAKilledOneIsReplaced) {
  m_service->on_start(start_step("c-1", "https://qr/c"));
  ASSERT_TRUE(start().ok);
  auto helper = channels::ensure_weixin_qr_helper();
  ASSERT_TRUE(helper);
  const pid_t pid = (*helper)->pid();
  // Drops the test's own reference before cancelling, leaving the helper held only by the login
  // code.
  helper->reset();
  const Answer cancelled = call_command("cancel_weixin_qr_login", {{"sessionKey", "c-1"}});
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(text_of(cancelled), "已取消当前微信扫码会话");
  // Cancel kills the helper and reaps it: kill with signal 0 no longer finds the pid.
  EXPECT_NE(::kill(pid, 0), 0) << "the helper was not killed and reaped";
  const Answer polled = call_command("poll_weixin_qr_login", {{"sessionKey", "c-1"}});
  EXPECT_FALSE(polled.ok);
  EXPECT_EQ(text_of(polled), "未找到进行中的微信二维码会话，请重新发起扫码。");
  // A key that is not there still stops whatever runs.
  EXPECT_TRUE(call_command("cancel_weixin_qr_login", {{"sessionKey", "nope"}}).ok);

  // A helper killed from outside is replaced by the next start.
  m_service->on_start(start_step("c-2", "https://qr/d"));
  ASSERT_TRUE(start().ok);
  auto second = channels::ensure_weixin_qr_helper();
  ASSERT_TRUE(second);
  const pid_t second_pid = (*second)->pid();
  // The helper is killed from outside while the c-2 wait runs, and the waiting session then ends
  // in "error".
  ASSERT_EQ(::kill(second_pid, SIGKILL), 0);
  const json ended = poll_final("c-2");
  EXPECT_EQ(ended["status"], "error");
  m_service->on_start(start_step("c-3", "https://qr/e"));
  const Answer restarted = start();
  ASSERT_TRUE(restarted.ok) << restarted.json_text;
  auto third = channels::ensure_weixin_qr_helper();
  ASSERT_TRUE(third);
  // The next start notices the dead helper and starts a new process.
  EXPECT_NE((*third)->pid(), second_pid);
}

// A key of only spaces counts as blank. The code is checked before the session lookup, so "unknown
// session" needs a non-blank code.
TEST_F(WeixinLoginTest, ArgumentsAreChecked) {
  struct Case {
    std::string name;
    std::string command;
    json args;
    std::string want;
  };
  const Case cases[] = {
      {"blank key to poll", "poll_weixin_qr_login", {{"sessionKey", " "}}, "微信二维码会话不能为空"},
      {"blank key to cancel", "cancel_weixin_qr_login", {{"sessionKey", ""}}, "微信二维码会话不能为空"},
      {"blank code", "submit_weixin_qr_verify_code", {{"sessionKey", "k"}, {"verifyCode", " "}},
       "请输入手机微信上显示的数字后再提交"},
      {"unknown session", "submit_weixin_qr_verify_code", {{"sessionKey", "k"}, {"verifyCode", "1"}},
       "未找到进行中的微信二维码会话，请重新发起扫码。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call_command(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), c.want);
  }
}

}  // namespace
