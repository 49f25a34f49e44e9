/*
 * Tests the bridge between the page and the native side. route_call takes a BridgeMessage and
 * reports once through an (ok, JSON text) callback. Shell plugin keys are checked against the
 * grant list and per-operation scopes and served by a ShellHost. Named commands answer from a
 * worker thread. The file also covers message parsing, reply scripts, URI and address filters,
 * repeated-member detection, nesting limits, page failure reports and event delivery. FakeHost
 * records opened addresses and dialog options, answers the dialog with a fixed path, reports
 * autostart as on and fails to change it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "app/app_context.h"
#include "app/bridge.h"
#include "base/events.h"
#include "support/temp_dir.h"

namespace {

using namespace app;
using nlohmann::json;

class FakeHost final : public ShellHost {
 public:
  std::vector<std::string> opened;
  json dialog_options;
  // Answers synchronously, so shell calls finish before route_call returns.
  void open_dialog(const json& options, std::function<void(Result<JsonText>)> done) override {
    dialog_options = options;
    done(JsonText(json("/home/u/picked")));
  }
  Status open_external(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  Result<bool> autostart_is_enabled() override { return true; }
  // Fixed failure text, so the test can see a host error come back unchanged as the call's answer.
  Status autostart_set(bool) override { return fail("登录项不可用"); }
};

struct Answer {
  // Counts answers, so a case can check that the callback fired exactly once.
  int calls = 0;
  bool ok = false;
  json value;
};

/// Routes one call and waits for its answer (named commands answer from a worker).
Answer route(FakeHost& host, const std::string& cmd, json args = json::object()) {
  // Shared state is captured by value. A worker that answers after wait_for times out and route
  // returns still holds live objects.
  auto answer = std::make_shared<Answer>();
  auto mutex = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  route_call(BridgeMessage{1, cmd, std::move(args)}, host, [=](bool ok, std::string text) {
    std::lock_guard lock(*mutex);
    ++answer->calls;
    answer->ok = ok;
    answer->value = json::parse(text);
    cv->notify_all();
  });
  std::unique_lock lock(*mutex);
  // Waits up to ten seconds. On timeout calls stays 0, and the case fails on EXPECT_EQ(calls, 1)
  // instead of hanging.
  cv->wait_for(lock, std::chrono::seconds(10), [&] { return answer->calls > 0; });
  return *answer;
}

TEST(Bridge, ShellKeysAndTheGrantList) {
  testing_support::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  FakeHost host;
  struct Case {
    const char* cmd;
    json args;
    bool ok;
    json value;
  };
  // Ungranted dialog keys fail with the ACL text, and fs and shell scopes refuse the path,
  // programs and file: address. The allowed https open answers null. Options reach the host
  // unchanged. The named autostart command reads false in the fresh HOME, and a missing argument
  // names the key.
  const Case cases[] = {
      {"plugin:app|version", json::object(), true, "0.0.19"},
      {"plugin:dialog|save", json::object(), false, "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:dialog|message", json::object(), false,
       "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:fs|read_text_file", {{"path", "/etc/passwd"}}, false, "forbidden path: /etc/passwd"},
      {"plugin:shell|execute", {{"program", "sh"}}, false,
       "program not allowed on the configured shell scope: sh"},
      {"plugin:shell|spawn", {{"program", "bash"}}, false,
       "program not allowed on the configured shell scope: bash"},
      {"plugin:shell|open", {{"path", "file:///etc/passwd"}}, false,
       "address not allowed: file:///etc/passwd"},
      {"plugin:shell|open", {{"path", "https://example.com/x"}}, true, nullptr},
      {"plugin:dialog|open", {{"options", {{"directory", true}}}}, true, "/home/u/picked"},
      {"plugin:autostart|is_enabled", json::object(), true, true},
      {"plugin:autostart|enable", json::object(), false, "登录项不可用"},
      {"no_such_command", json::object(), false, "Command no_such_command not found"},
      {"get_auto_start_enabled", json::object(), true, false},
      {"set_auto_start_enabled", json::object(), false,
       "invalid args `enabled` for command `set_auto_start_enabled`: command "
       "set_auto_start_enabled missing required key enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto got = route(host, c.cmd, c.args);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.value, c.value);
  }
  // Only the permitted open reached the host; the refused addresses never did.
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://example.com/x"});
  EXPECT_EQ(host.dialog_options, (json{{"directory", true}}));
}

TEST(Bridge, GrantListHoldsWholeKeysOfItsFifteenAreas) {
  struct Case {
    const char* key;
    bool granted;
  };
  // Matching is on whole keys. "plugin:fs|read" is granted but "plugin:fs|rea" and a trailing
  // space are not, and neighbouring operations or areas, a missing "plugin:" prefix or an empty
  // operation all fail.
  const Case cases[] = {
      // One operation of each area.
      {"plugin:app|version", true},
      {"plugin:autostart|enable", true},
      {"plugin:dialog|open", true},
      {"plugin:event|listen", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:image|new", true},
      {"plugin:menu|popup", true},
      {"plugin:notification|notify", true},
      {"plugin:path|join", true},
      {"plugin:process|exit", true},
      {"plugin:resources|close", true},
      {"plugin:shell|open", true},
      {"plugin:tray|set_icon", true},
      {"plugin:webview|webview_size", true},
      {"plugin:window|title", true},
      // Operations and areas beside them, and keys only part of one.
      {"plugin:fs|remove", false},
      {"plugin:window|close", false},
      {"plugin:clipboard|read_text", false},
      {"fs|read_text_file", false},
      {"plugin:fs|read", true},
      {"plugin:fs|rea", false},
      {"plugin:fs|read_text_file ", false},
      {"plugin:|open", false},
      {"plugin:shell", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_granted(c.key), c.granted);
  }
}

TEST(Bridge, MessagesAndScripts) {
  // A message needs a non-negative id and a string cmd.
  EXPECT_FALSE(parse_bridge_message("not json"));
  EXPECT_FALSE(parse_bridge_message(R"({"cmd":"x"})"));
  EXPECT_FALSE(parse_bridge_message(R"({"id":-1,"cmd":"x"})"));
  EXPECT_FALSE(parse_bridge_message(R"({"id":1,"cmd":7})"));
  // A call that cannot be parsed whole is still answered when its id can be read.
  EXPECT_EQ(bridge_message_id(R"({"id":3,"cmd":7})"), 3u);
  EXPECT_FALSE(bridge_message_id(R"({"cmd":"x"})"));
  auto m = parse_bridge_message(R"({"id":7,"cmd":"get_config"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 7u);
  // Missing args default to an empty object.
  EXPECT_EQ(m->args, json::object());

  // The payload is one JS string literal: nothing in it can end the call or run as script.
  const std::string payload = json("\");alert(1);//</script>\u2028").dump();
  const std::string script = reply_script(7, true, payload);
  EXPECT_EQ(script.rfind("window.__VEXLAN__&&window.__VEXLAN__.__settle(7,true,\"", 0), 0u);
  const std::string literal = script.substr(script.find(",true,") + 6);
  auto decoded = json::parse(literal.substr(0, literal.size() - 2));  // drop ");"
  EXPECT_EQ(decoded.get<std::string>(), payload);

  for (auto [uri, ok] : std::vector<std::pair<std::string, bool>>{
           {"vexlan://localhost/index.html", true},
           {"https://vexlan.example/", false},
           {"file:///tmp/x.html", false},
           {"about:blank", false}}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(is_app_uri(uri), ok);
  }
  for (auto [address, ok] : std::vector<std::pair<std::string, bool>>{
           {"https://example.com", true},
           {"http://a.b", true},
           {"mailto:me@example.com", true},
           {"tel:123", true},
           {"javascript:alert(1)", false},
           {"file:///etc", false},
           {"https://", false},
           {"https://a", true},
           {"HTTPS://EXAMPLE.COM/x", true},
           {"Http://example.com", true},
           {"MAILTO:me@example.com", true},
           {"https:///etc/passwd", false},
           {"https://?q", false},
           {"ftp://example.com", false}}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(is_openable_address(address), ok);
  }
}

TEST(Bridge, MembersNamedTwiceInTheArguments) {
  using Paths = std::vector<dispatch::MemberPath>;
  struct Case {
    const char* name;
    std::string args;
    Paths want;
  };
  // Each entry is the path to a repeated key, with array positions as decimal strings. A key
  // written three times yields two entries, one per repeat after the first.
  const Case cases[] = {
      {"none", R"({"a":{"x":1,"y":2},"b":[{"x":1},{"x":2}]})", {}},
      {"in a record", R"({"options":{"a":true,"b":false,"a":false}})", {{"options", "a"}}},
      {"at the top of the arguments", R"({"name":"a","name":"b"})", {{"name"}}},
      {"in the second element of a list",
       R"({"list":[{"x":1},[1,{"y":1}],{"x":1,"x":2}]})", {{"list", "2", "x"}}},
      {"deep, after nested values", R"({"a":{"b":[[],{}],"c":{"d":1,"d":2}},"e":1})", {{"a", "c", "d"}}},
      {"three times", R"({"o":{"k":1,"k":2,"k":3}})", {{"o", "k"}, {"o", "k"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_bridge_message(R"({"id":1,"cmd":"x","args":)" + c.args + "}");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->repeated_members, c.want);
  }
  // The message's own members are not arguments.
  auto m = parse_bridge_message(R"({"id":1,"id":2,"cmd":"x","args":{}})");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->repeated_members.empty());
}

// Builds depth empty arrays nested inside each other, for example nested(2) is "[[]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Bridge, DeepMessagesAreRefusedWithoutRecursion) {
  FakeHost host;
  // The message is 200000 levels deep. Parsing fails while the id is still read.
  // handle_page_message then answers once with the invalid-call text and never opens the dialog.
  const std::string deep = R"({"id":42,"cmd":"plugin:dialog|open","args":{"options":)" +
                           nested(200000) + "}}";
  EXPECT_FALSE(parse_bridge_message(deep));
  EXPECT_EQ(bridge_message_id(deep), 42u);
  std::vector<std::string> replies;
  handle_page_message(deep, host, [&](std::uint64_t id, bool ok, std::string text) {
    replies.push_back(fmt::format("{} {} {}", id, ok, text));
  });
  EXPECT_EQ(replies, std::vector<std::string>{"42 false \"无效的调用\""});
  EXPECT_EQ(host.dialog_options, nullptr) << "the dialog must not open";

  // At the limit a message still goes through: 126 levels of options inside args and the call.
  const std::string at_limit =
      R"({"id":43,"cmd":"plugin:dialog|open","args":{"options":{"filters":)" + nested(125) + "}}}";
  ASSERT_TRUE(parse_bridge_message(at_limit));
  const std::string past_limit =
      R"({"id":44,"cmd":"plugin:dialog|open","args":{"options":{"filters":)" + nested(126) + "}}}";
  EXPECT_FALSE(parse_bridge_message(past_limit));
}

TEST(Bridge, PageFailureReports) {
  struct Case {
    const char* name;
    json report;
    std::optional<std::string> want;
  };
  // The text depends on kind. A file appends file:line:column in full-width parentheses when line
  // and column are given. A load report uses only the file. A non-object report gives nullopt.
  const std::vector<Case> cases = {
      {"uncaught error",
       {{"kind", "error"}, {"message", "TypeError: x is undefined"},
        {"file", "vexlan://localhost/assets/index.js"}, {"line", 12}, {"column", 7}},
       "页面脚本错误: TypeError: x is undefined（vexlan://localhost/assets/index.js:12:7）"},
      {"error without a file", {{"kind", "error"}, {"message", "Script error."}},
       "页面脚本错误: Script error."},
      {"unhandled rejection", {{"kind", "rejection"}, {"message", "Error: 失败"}},
       "页面中有未处理的 Promise 拒绝: Error: 失败"},
      {"file that did not load",
       {{"kind", "load"}, {"message", "script"}, {"file", "vexlan://localhost/assets/a.js"}},
       "页面文件加载失败: vexlan://localhost/assets/a.js"},
      {"refused by the policy",
       {{"kind", "policy"}, {"message", "script-src inline"}, {"file", "vexlan://localhost/"},
        {"line", 1}, {"column", 2}},
       "页面内容被安全策略拒绝: script-src inline（vexlan://localhost/:1:2）"},
      {"not an object", json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_failure_text(c.report.dump()), c.want);
  }
  // A message that is not a string gives nullopt, and so does the oversized report below.
  EXPECT_EQ(page_failure_text(R"({"kind":"error","message":{"deep":[1]}})"), std::nullopt);
  EXPECT_EQ(page_failure_text(json{{"message", std::string(kMaxPageFailureBytes, 'x')}}.dump()),
            std::nullopt);
}

TEST(Bridge, EventsGoOnlyToTheMainWindowAndItsListeners) {
  std::vector<std::string> delivered;
  // Without a sink there is no window, and emit returns false.
  EXPECT_FALSE(events::emit("menu:navigate", JsonText::string("about"))) << "no window: dropped";

  events::set_sink([&](std::string_view event, const JsonText& payload) {
    delivered.push_back(std::string(event) + " " + payload.text);
  });
  FakeHost host;
  // With a sink, emit returns true but delivers only events that a page listener registered
  // through plugin:event|listen.
  EXPECT_TRUE(events::emit("menu:navigate", JsonText::string("about")));
  EXPECT_TRUE(delivered.empty()) << "nobody listens yet";

  auto listened = route(host, "plugin:event|listen", {{"event", "menu:navigate"}});
  ASSERT_TRUE(listened.ok);
  EXPECT_TRUE(events::emit("menu:navigate", JsonText::string("settings")));
  EXPECT_EQ(delivered, std::vector<std::string>{"menu:navigate \"settings\""});

  // Unlisten stops delivery. Clearing the sink at the end leaves no window for later tests.
  route(host, "plugin:event|unlisten", {{"event", "menu:navigate"}});
  events::emit("menu:navigate", JsonText::string("about"));
  EXPECT_EQ(delivered.size(), 1u);
  events::set_sink(nullptr);
}

}  // namespace
