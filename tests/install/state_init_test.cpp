// init_openclaw_state over temporary state folders, and the real peer reading its result.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "install/state_init.h"
#include "install/install_fixture.h"
#include "support/load_limit.h"
#include "support/peer.h"
#include "support/webdriver.h"

// Tests init_openclaw_state and has_nonempty_string over temporary state folders. Defaults are
// written into an empty state, user values are kept while gaps are filled, and unreadable or
// blocked state is reported without changing what is on disk. A peer run checks that the result
// validates and survives a config-driven restart. The written file is the two-space dump of a
// document equal to kDefaults plus a token auth block. environ is declared here because run_child
// copies the whole process environment into each child.
extern char** environ;

namespace {

using namespace install_testing;
using install::InstallerResult;
using nlohmann::json;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// What init writes into an empty state, apart from gateway.auth, which gets a generated token;
// tests compare whole documents and sub-objects against it.
const json kDefaults = json::parse(R"({
  "gateway": {"mode": "local", "bind": "loopback", "port": 18789, "controlUi": {"enabled": true}},
  "tools": {
    "profile": "coding",
    "allow": ["group:runtime", "group:fs", "browser", "group:sessions", "group:nodes",
              "group:memory", "group:openclaw", "group:messaging"],
    "web": {"search": {"enabled": false, "provider": "duckduckgo"}, "fetch": {"enabled": true}},
    "exec": {"host": "gateway", "security": "full", "ask": "on-miss",
             "applyPatch": {"enabled": true, "workspaceOnly": true}}
  }
})");

// A generated token is exactly 48 lowercase hex characters; the regex is compiled once, and a
// value that is not a string never matches.
bool is_token(const json& value) {
  static const std::regex pattern("^[0-9a-f]{48}$");
  return value.is_string() && std::regex_match(value.get<std::string>(), pattern);
}

TEST(HasNonemptyString, OnlyATextWithMoreThanWhiteSpaceAtThePointer) {
  const json document = json::parse(R"({
    "gateway": {"auth": {"token": "  t0k  ", "password": " \t\n", "mode": 3}},
    "list": ["first", ""]
  })");
  struct Case {
    const char* pointer;
    bool want;
  };
  // Only a string holding a non-whitespace character gives true; a number, an object, a missing
  // key, a path through a string, an index past the end and text that is not a JSON pointer all
  // give false.
  const Case cases[] = {
      {"/gateway/auth/token", true},   {"/gateway/auth/password", false},
      {"/gateway/auth/mode", false},   {"/gateway/auth", false},
      {"/gateway/auth/missing", false}, {"/gateway/auth/token/deeper", false},
      {"/list/0", true},               {"/list/1", false},
      {"/list/2", false},              {"no leading slash", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(install::has_nonempty_string(document, c.pointer), c.want);
  }
}

class StateInitTest : public InstallTest {
 protected:
  // Calls init directly, without the command layer; a failure is recorded but does not stop the
  // test, and the config is read and parsed either way.
  json run_and_read() {
    const InstallerResult result = install::init_openclaw_state();
    EXPECT_TRUE(result.success) << result.message << ": " << result.error.value_or("");
    return json::parse(read_file(config_path()));
  }
};

TEST_F(StateInitTest, EmptyStateGetsDefaultsFoldersAndToken) {
  // Goes through the command dispatcher so the exact JSON shape of the answer, null error
  // included, is checked.
  const store_testing::Answer answer = store_testing::call_command("init_openclaw_config", json::object());
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json_text, R"({"success":true,"message":"配置初始化成功！","error":null})");

  const std::string first = read_file(config_path());
  json document = json::parse(first);
  // The file must match a two-space dump of its own parse byte for byte.
  EXPECT_EQ(first, document.dump(2)) << "keys in ascending order, no final newline";
  ASSERT_TRUE(is_token(document["gateway"]["auth"]["token"])) << first;
  json want = kDefaults;
  // The token is random, so the expected document copies it from the result; only its shape was
  // checked above.
  want["gateway"]["auth"] = {{"mode", "token"}, {"token", document["gateway"]["auth"]["token"]}};
  EXPECT_EQ(document, want);

  for (std::string_view sub : install::kStateSubfolders) {
    EXPECT_TRUE(fs::is_directory(state_dir() / sub)) << sub;
  }
  // The state folder is private to its owner.
  EXPECT_EQ(file_mode(state_dir()), 0700u);
  EXPECT_EQ(logged(), (std::vector<std::string>{"[安装] 开始初始化 OpenClaw 配置",
                                                "[安装] OpenClaw 配置初始化完成"}));
  // The generated token must never reach the manager log.
  EXPECT_EQ(read_file(manager_log()).find(document["gateway"]["auth"]["token"].get<std::string>()),
            std::string::npos);

  // A second run over a complete state must leave the file unchanged byte for byte, token
  // included.
  run_and_read();
  EXPECT_EQ(read_file(config_path()), first);
}

TEST_F(StateInitTest, UserValuesKeptAndGapsFilled) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const json&)> check;
  };
  const Case cases[] = {
      {"port kept", R"({"gateway":{"port":19000}})",
       [](const json& d) { EXPECT_EQ(d["gateway"]["port"], 19000); }},
      {"null port filled", R"({"gateway":{"port":null}})",
       [](const json& d) { EXPECT_EQ(d["gateway"]["port"], 18789); }},
      {"password only", R"({"gateway":{"auth":{"password":"hunter2"}}})",
       [](const json& d) {
         EXPECT_EQ(d["gateway"]["auth"],
                   json({{"mode", "password"}, {"password", "hunter2"}}));
       }},
      {"token without mode", R"({"gateway":{"auth":{"token":"abc"}}})",
       [](const json& d) {
         EXPECT_EQ(d["gateway"]["auth"], json({{"mode", "token"}, {"token", "abc"}}));
       }},
      {"blank token replaced", R"({"gateway":{"auth":{"mode":" token ","token":"   "}}})",
       [](const json& d) {
         // The mode " token " is neither trimmed nor normalised, yet the blank token is still
         // regenerated.
         EXPECT_EQ(d["gateway"]["auth"]["mode"], " token ");
         EXPECT_TRUE(is_token(d["gateway"]["auth"]["token"])) << d;
       }},
      {"password mode untouched", R"({"gateway":{"auth":{"mode":"password"}}})",
       [](const json& d) { EXPECT_EQ(d["gateway"]["auth"], json({{"mode", "password"}})); }},
      {"tools array replaced", R"({"tools":["x"],"gateway":"odd"})",
       [](const json& d) {
         EXPECT_EQ(d["tools"], kDefaults["tools"]);
         // A gateway given as a string is replaced whole, so default keys such as mode appear.
         EXPECT_EQ(d["gateway"]["mode"], "local");
       }},
      {"user choices kept", R"({"tools":{"profile":"minimal","allow":[]},"extra":{"a":1}})",
       [](const json& d) {
         EXPECT_EQ(d["tools"]["profile"], "minimal");
         EXPECT_EQ(d["tools"]["allow"], json::array());
         // Missing nested keys are filled from the defaults even inside a tools object the user
         // wrote.
         EXPECT_EQ(d["tools"]["exec"]["ask"], "on-miss");
         EXPECT_EQ(d["extra"], json({{"a", 1}}));
       }},
  };
  // Each case writes a fresh file over the last result, so the cases are independent. A port is
  // kept unless it is null. Auth gets mode token when only a token is present, or password when
  // only a password is. A whitespace-only token is replaced while an odd mode is kept as written.
  // A tools or gateway value that is not an object is replaced by the defaults. Unknown keys and
  // user choices survive beside the filled defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.file);
    const json document = run_and_read();
    c.check(document);
  }
}

TEST_F(StateInitTest, UnreadableConfigurationIsReportedAndKept) {
  // Invalid JSON must fail without overwriting the user's file.
  write_file(config_path(), "{oops");
  const InstallerResult result = install::init_openclaw_state();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "配置初始化失败");
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("解析配置文件失败: ")) << *result.error;
  EXPECT_EQ(read_file(config_path()), "{oops");
  // find returning 0 checks only that the serialised result starts with success false and the
  // message, with the error as a string after them.
  EXPECT_EQ(install::to_json(result).dump().find(R"({"success":false,"message":"配置初始化失败","error":")"),
            0u);
}

TEST_F(StateInitTest, StateFolderBlockedByFile) {
  // A regular file where the state folder belongs makes folder creation fail, and the file is left
  // as it was.
  write_file(state_dir(), "not a folder");
  const InstallerResult result = install::init_openclaw_state();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "创建配置目录失败");
  EXPECT_EQ(read_file(state_dir()), "not a folder");
}

// Starts argv with a copy of the whole environment and its output in log; it returns the exit
// code, -1 when the start fails, or -2 when there is no exit within 120000 ms.
int run_child(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    env.emplace_back(*e);
  }
  testing_support::ChildProcess child;
  if (!child.start(argv, env, log)) {
    return -1;
  }
  return child.wait_exit(120000).value_or(-2);
}

// The peer validates the result, and a gateway started on it survives the in-process restart a
// configuration change causes, which needs the token written beforehand.
TEST_F(StateInitTest, PeerAcceptsResultAndRestartsOnIt) {
  ::setenv("HOME", m_original_home.c_str(), 1);
  // find_peer looks under HOME, so the real home is set around the call and the test home is
  // restored at once, before any skip.
  const auto peer = testing_support::find_peer();
  ::setenv("HOME", m_home.c_str(), 1);
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::set_peer_test_environment();
  ::setenv("OPENCLAW_SKIP_CHANNELS", "1", 1);
  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", config_path().c_str(), 1);

  // init runs after the variables point the peer at this test's state folder and config; update
  // checks and mDNS are then switched off in the written file before the peer reads it.
  json document = run_and_read();
  document["update"]["checkOnStart"] = false;
  document["discovery"]["mdns"]["mode"] = "off";
  write_file(config_path(), document.dump(2));

  const std::string node = (peer->node_bin / "node").string();
  const std::string entry = (peer->openclaw_pkg / "openclaw.mjs").string();
  // validate must exit 0; the -1 and -2 from run_child fail here too.
  ASSERT_EQ(run_child({node, entry, "config", "validate"}, m_root / "validate.log"), 0)
      << read_file(m_root / "validate.log");

  const int port = testing_support::free_port();
  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *peer, port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");
  // The change below must come only after the gateway watches the file, or no restart would be
  // triggered.
  ASSERT_TRUE(testing_support::wait_file_watched(config_path())) << read_file(m_root / "gateway.log");
  // Adding a channel through the peer's CLI rewrites the config, and that rewrite is what makes
  // the running gateway restart.
  ASSERT_EQ(run_child({node, entry, "channels", "add", "--channel", "telegram", "--token",
                       "123456:test-token"},
                      m_root / "channels.log"),
            0)
      << read_file(m_root / "channels.log");
  // The gateway picks the change up about two seconds later and restarts in its process; ready
  // again, it answers.
  EXPECT_TRUE(testing_support::wait_restart_done([&] { return read_file(m_root / "gateway.log"); }))
      << read_file(m_root / "gateway.log");
  bool answered = false;
  // Polls /health every 500 ms until it answers 200 or the 30000 ms limit passes.
  for (const testing_support::LoadLimit limit(30000); !answered && !limit.passed();) {
    answered = testing_support::http_request("GET", "http://127.0.0.1:" + std::to_string(port) +
                                                        "/health")
                   .status == 200;
    if (!answered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  EXPECT_TRUE(answered) << read_file(m_root / "gateway.log");
  // wait_exit(0) gives no value while the process still runs, so this checks the gateway did not
  // exit across the restart.
  EXPECT_FALSE(gateway.wait_exit(0)) << read_file(m_root / "gateway.log");
  gateway.stop();
}

}  // namespace
