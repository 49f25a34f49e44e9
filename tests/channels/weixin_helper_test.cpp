/*
 * Drives the QR login helper process through its line protocol. ensure_weixin_qr_helper starts or
 * reuses one helper. Commands go in as JSON lines and replies and events come back one line each,
 * while the FakeWeixinService queue (then, on_start) sets what the plugin prints, asks or returns
 * at each step. The tests check that wait output becomes events, that bad commands leave the
 * helper reading, that printing during a start breaks only that reply, and that a killed helper is
 * replaced. They also check log redaction and the members each protocol record needs.
 */
#include "channels/weixin_helper.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "channels/weixin_fixture.h"

namespace {

using namespace weixin_testing;
using channels::WeixinQrHelper;

class WeixinHelperTest : public WeixinTestOn<ChannelsTest> {
 protected:
  // Records a non-fatal failure with the error and returns null, so each caller can still
  // ASSERT_TRUE on the result and stop cleanly.
  std::shared_ptr<WeixinQrHelper> helper() {
    auto helper = channels::ensure_weixin_qr_helper();
    EXPECT_TRUE(helper) << helper.error();
    return helper ? *helper : nullptr;
  }
  // The account id is null and force is true, so the plugin is asked for a fresh QR for the
  // default account.
  static json start_command(const fs::path& source) {
    return {{"command", "start"}, {"sourcePath", source.string()}, {"accountId", nullptr}, {"force", true}};
  }
  // The key "s-1" and the 480000 ms timeout match what the start in these tests sets up.
  // currentQrDataUrl is the link already shown: output that repeats it yields no qr_update event.
  static json wait_command(const std::string& current) {
    return {{"command", "wait"},          {"sourcePath", stand_in_plugin().string()},
            {"sessionKey", "s-1"},        {"accountId", nullptr},
            {"timeoutMs", 480000},        {"currentQrDataUrl", current}};
  }
  /// The next line from the helper as JSON.
  static json next(WeixinQrHelper& h) {
    // An error result reports its error text. A present but empty optional means the stream ended.
    // Both give null so that comparisons fail instead of crashing.
    auto line = h.read_line();
    if (!line || !*line) {
      ADD_FAILURE() << (line ? "end of stream" : line.error());
      return nullptr;
    }
    // Parsing without exceptions turns a non-JSON line into a discarded value that fails the
    // comparison rather than throwing out of the test.
    return json::parse(**line, nullptr, false);
  }
};

TEST_F(WeixinHelperTest, WaitTurnsPrintsIntoEventsAndPassesDigits) {
  auto h = helper();
  ASSERT_TRUE(h);
  ASSERT_TRUE(channels::send_weixin_helper_command(*h, start_command(stand_in_plugin())));
  auto reply = channels::read_weixin_helper_reply(*h);
  ASSERT_TRUE(reply) << reply.error();
  // The start reply carries the link from the service's start step as result.qrDataUrl.
  EXPECT_EQ((*reply)["result"]["qrDataUrl"], "https://qr/1");

  // Steps are used in queue order, one for each request the plugin makes while the wait runs.
  m_service->then(print("current https://qr/1\n"));
  m_service->then(print("正在验证 https://x/a),\n"));
  m_service->then(print("again https://x/a\n"));
  m_service->then(ask("输入手机微信显示的数字，以继续连接："));
  m_service->then(result(true, "连接成功", "abc@im.bot"));
  ASSERT_TRUE(channels::send_weixin_helper_command(*h, wait_command("https://qr/1")));
  // The first printed line names only the current link and adds nothing, so this status comes from
  // the verifying text on the second line.
  EXPECT_EQ(next(*h), json({{"event", "status"}, {"message", "已扫码，正在等待微信确认连接..."}}));
  EXPECT_EQ(next(*h), json({{"event", "qr_update"},
                            {"message", "二维码已刷新，请使用新的二维码继续扫码。"},
                            {"qrDataUrl", "https://x/a"}}));
  // The link already shown and the repeated one give nothing: the prompt comes next.
  EXPECT_EQ(next(*h), json({{"event", "need_verify_code"}, {"message", "请输入手机微信上显示的数字。"}}));
  // The digits go as a raw line, not a JSON command, because the running wait is waiting on the
  // plugin's prompt.
  ASSERT_TRUE(h->write_line("246810"));
  // latestQrDataUrl is the last link reported by qr_update, not the one the wait began with.
  EXPECT_EQ(next(*h), json({{"kind", "wait_result"},
                            {"result", {{"connected", true}, {"message", "连接成功"}, {"accountId", "abc@im.bot"}}},
                            {"latestQrDataUrl", "https://x/a"}}));
  // The service got exactly the written digits, once.
  EXPECT_EQ(m_service->digits(), std::vector<std::string>{"246810"});
  // The fetch patch let the plugin's own Content-Length through without harm.
  EXPECT_EQ(m_service->requests("/wait").at(0)["currentQrDataUrl"], "https://qr/1");
}

// Each case prints one line and then gets an expired result, so every wait ends and the next case
// starts a new wait on the same helper.
TEST_F(WeixinHelperTest, PromptsAndLinksByTable) {
  struct Case {
    std::string name;
    std::string printed;
    std::vector<json> want;  // events before the wait result
  };
  const std::string qr_message = "二维码已刷新，请使用新的二维码继续扫码。";
  const Case cases[] = {
      {"already connected", "已连接过此 OpenClaw，无需重复连接\n",
       {{{"event", "status"}, {"message", "该微信已经连接过当前 OpenClaw，无需重复扫码。"}}}},
      {"wrong digits", "你输入的数字不匹配，请重试\n",
       {{{"event", "need_verify_code"}, {"message", "验证码不匹配，请重新输入手机微信上的数字。"}}}},
      {"too many tries with a new link", "多次输入错误 http://n/1 https://n/2]>\n",
       {{{"event", "need_verify_code"},
         {"message", "验证码多次输入错误，二维码可能会刷新，请留意新二维码。"}},
        {{"event", "qr_update"}, {"message", qr_message}, {"qrDataUrl", "https://n/2"}}}},
      {"a link ending in a dot keeps it", "see https://d/x.\n",
       {{{"event", "qr_update"}, {"message", qr_message}, {"qrDataUrl", "https://d/x."}}}},
      {"plain chatter", "hello\n", {}},
  };
  auto h = helper();
  ASSERT_TRUE(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->then(print(c.printed));
    // The failed result ends the wait so its wait_result can be read and the helper is free for
    // the next case.
    m_service->then(result(false, "二维码已过期"));
    ASSERT_TRUE(channels::send_weixin_helper_command(*h, wait_command("https://qr/1")));
    for (const json& want : c.want) {
      EXPECT_EQ(next(*h), want);
    }
    // Reading the wait result right after the expected events shows that no extra event came in
    // between. For "plain chatter" that means no event at all.
    EXPECT_EQ(next(*h)["kind"], "wait_result");
  }
}

// Each bad line gets a kind "error" reply without ending the helper. The start at the end, on the
// same process, proves it kept reading.
TEST_F(WeixinHelperTest, ErrorsLeaveTheHelperReading) {
  // The module exports the plugin with an empty gateway, so it has no QR login capability.
  write_file(m_root / "no-gateway.mjs", "export const weixinPlugin = { gateway: {} };\n");
  struct Case {
    std::string name;
    std::string line;
    std::string want_prefix;
  };
  // "123456" parses as JSON but has no command member, hence the "undefined" in the message. The
  // entry and gateway cases fail before the plugin is called.
  const Case cases[] = {
      {"not JSON", "{oops", "无法解析 helper 命令: "},
      {"digits when no wait runs", "123456", "未知 helper 命令: undefined"},
      {"unknown command", R"({"command":"dance"})", "未知 helper 命令: dance"},
      {"missing entry", start_command(m_root / "missing.mjs").dump(),
       "微信插件入口不存在: " + (m_root / "missing.mjs").string()},
      {"no QR gateway", start_command(m_root / "no-gateway.mjs").dump(), "微信插件未暴露二维码登录网关能力"},
      {"the plugin throws", start_command(stand_in_plugin()).dump(), "service down"},
  };
  // Only the last case reaches the plugin's start. The successful start after the loop shows this
  // throw step was used up.
  m_service->on_start({{"throw", "service down"}});
  auto h = helper();
  ASSERT_TRUE(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h->write_line(c.line));
    const json reply = next(*h);
    EXPECT_EQ(reply["kind"], "error");
    // rfind with position 0 is a starts-with test on the message.
    EXPECT_EQ(reply["message"].get<std::string>().rfind(c.want_prefix, 0), 0u) << reply;
  }
  ASSERT_TRUE(channels::send_weixin_helper_command(*h, start_command(stand_in_plugin())));
  EXPECT_EQ(next(*h)["kind"], "start_result");
}

// A line printed before the start reply makes that read fail with a protocol error. The real reply
// stays in the stream and the next read returns it.
TEST_F(WeixinHelperTest, PrintingDuringAStartBreaksThatStart) {
  struct Case {
    std::string name;
    std::string printed;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"a line before the reply", "loading plugin\n", "解析微信 helper 协议失败: "},
      // The plugin prints the live login link; the failure text (shown and logged) must not.
      {"a line with a login link", "scan https://login.example.invalid/qr?code=secret now\n",
       "解析微信 helper 协议失败: "},
      {"a line over 1 MiB", std::string((1u << 20) + 10, 'x') + "\n",
       "解析微信 helper 协议失败: 输出行超过 1 MiB，原始输出: "},
  };
  auto h = helper();
  ASSERT_TRUE(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every start prints first and then returns a valid result with a message and a sessionKey.
    m_service->on_start({{"print", c.printed}, {"result", {{"message", "m"}, {"sessionKey", "k"}}}});
    ASSERT_TRUE(channels::send_weixin_helper_command(*h, start_command(stand_in_plugin())));
    auto reply = channels::read_weixin_helper_reply(*h);
    ASSERT_FALSE(reply);
    // Only the first 200 characters are shown, because the 1 MiB case would otherwise flood the
    // output.
    EXPECT_EQ(reply.error().rfind(c.want_prefix, 0), 0u) << reply.error().substr(0, 200);
    // The error text must not carry the printed link's query, even though it quotes raw output.
    EXPECT_EQ(reply.error().find("code=secret"), std::string::npos) << reply.error().substr(0, 200);
    // The reply itself follows the broken line.
    auto after = channels::read_weixin_helper_reply(*h);
    ASSERT_TRUE(after) << after.error().substr(0, 200);
    EXPECT_EQ((*after)["kind"], "start_result");
  }
}

TEST_F(WeixinHelperTest, DeadHelperFailsWritesAndIsReplaced) {
  auto first = helper();
  ASSERT_TRUE(first);
  const pid_t pid = first->pid();
  // Kills the helper outright so it leaves no chance to close its pipes in order.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The write fails instead of ending the test process with SIGPIPE; a pipe may take
  // one write before the kill is seen, so a few are tried.
  Status sent;
  for (int i = 0; i < 50 && sent; ++i) {
    sent = channels::send_weixin_helper_command(*first, start_command(stand_in_plugin()));
    if (sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().rfind("发送微信 helper 命令失败: ", 0), 0u) << sent.error();
  // The dead process is noticed and a new helper is started in its place.
  auto second = helper();
  ASSERT_TRUE(second);
  EXPECT_NE(second->pid(), pid);
  // kill with signal 0 fails once the pid is gone. An unreaped zombie would still answer, so this
  // also checks that the helper was waited for.
  EXPECT_NE(::kill(pid, 0), 0) << "the dead helper was not reaped";
  channels::stop_weixin_qr_helper();
  EXPECT_NE(::kill(second->pid(), 0), 0) << "the stopped helper was not reaped";
  // The script on disk under the state directory matches the embedded script byte for byte.
  EXPECT_EQ(read_file(state_dir() / "cache" / "helpers" / "weixin-qr-helper.mjs"),
            std::string(channels::weixin_qr_helper_script()));
}

// Redaction replaces each link with <url>, trims the surrounding spaces and cuts the line to 4096
// characters. Each "码" is three UTF-8 bytes, so the cut keeps 4096 whole characters (12288 bytes)
// rather than 4096 bytes.
TEST(WeixinHelperLog, LinksAreHiddenAndLinesCut) {
  struct Case {
    std::string name;
    std::string line;
    std::string want;
  };
  const std::string han(5000, 'a');
  std::string chinese;
  for (int i = 0; i < 5000; ++i) {
    chinese += "码";
  }
  std::string chinese_cut;
  for (int i = 0; i < 4096; ++i) {
    chinese_cut += "码";
  }
  const Case cases[] = {
      {"a login link", "  scan https://liteapp.weixin.qq.com/q/abc?token=1 now ", "scan <url> now"},
      {"two links", "http://a/b,https://c", "<url>"},
      {"no link", "plain", "plain"},
      {"cut by characters", chinese, chinese_cut},
      {"cut ASCII", han, han.substr(0, 4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::redact_helper_log_line(c.line), c.want);
  }
}

// start_result needs message and sessionKey and tolerates extra members. wait_result needs
// connected and message, and an accountId that is present must not be a number. error needs a
// message, and fatal without one is refused. An unknown kind or a non-object is refused.
TEST(WeixinHelperProtocol, RecordsNeedTheirMembers) {
  struct Case {
    std::string name;
    json value;
    bool ok;
  };
  const Case cases[] = {
      {"start result", {{"kind", "start_result"}, {"result", {{"message", "m"}, {"sessionKey", "k"}, {"x", 1}}}}, true},
      {"start result without sessionKey", {{"kind", "start_result"}, {"result", {{"message", "m"}}}}, false},
      {"wait result", {{"kind", "wait_result"}, {"result", {{"connected", false}, {"message", "m"}}}}, true},
      {"wait result without connected", {{"kind", "wait_result"}, {"result", {{"message", "m"}}}}, false},
      {"wait result with a numeric account", {{"kind", "wait_result"}, {"result", {{"connected", true}, {"message", "m"}, {"accountId", 5}}}}, false},
      {"error", {{"kind", "error"}, {"message", "boom"}}, true},
      {"fatal without message", {{"kind", "fatal"}}, false},
      {"unknown kind", {{"kind", "other"}}, false},
      {"not an object", json::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channels::read_weixin_protocol_message(c.value).has_value(), c.ok);
  }
}

}  // namespace
