/*
 * Tests the channel save and clear commands through the ChannelsTest fixture. Each case writes a
 * config document and often an env file, calls save or clear, then reads back the channel section,
 * `plugins.allow`, `plugins.entries`, the env file and the refresh requests. SaveTest installs a
 * refresh spy for the whole test, so every gateway refresh a save or clear asks for is recorded as
 * a label. The cases cover per-channel section merging and account moves, ids that look like
 * paths, and malformed sections or failing pipelines that must leave both files byte-for-byte
 * unchanged. They also cover the WeChat account files, whose removal depends on the last listing
 * having been taken.
 */
#include "channels/save.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "channels/channels_fixture.h"
#include "gateway/refresh.h"
#include "gateway/tiny_server.h"

namespace {

using namespace channels_testing;

/// A silent listener on a loopback port: a gateway as far as the refresh can tell.
class Listener : public gateway_testing::TinyServer {
 public:
  // Passing std::nullopt to TinyServer gives a port that accepts connections without any
  // configured reply.
  Listener() : TinyServer(std::nullopt) {}
};

class SaveTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    // The spy goes in after the base SetUp, so every save in the test body reports its refresh
    // label into m_refreshes instead of reaching a real gateway. The lambda captures this, so it
    // must not outlive the test.
    gateway::set_refresh_spy_for_tests([this](std::string_view label) { m_refreshes.emplace_back(label); });
  }
  void TearDown() override {
    // Removed before the base TearDown, so no refresh triggered during teardown can call a lambda
    // whose test object is going away.
    gateway::set_refresh_spy_for_tests(std::nullopt);
    ChannelsTest::TearDown();
  }
  /// The refreshes the saves asked for.
  std::size_t restarts() const { return m_refreshes.size(); }

  // One entry per refresh request, in call order, holding the label the save or clear passed to
  // the spy.
  std::vector<std::string> m_refreshes;
};

TEST_F(SaveTest, SectionMergeAndAccountMoveByChannel) {
  // Each case places stored under `channels.<id>` unless it is null, submits config as the new
  // values and compares the whole resulting section with want.
  struct Case {
    std::string name;
    std::string id;
    json stored;  // null: no member
    json config;
    json want;
  };
  // In the Telegram case, a null in config removes that key, so botToken "old" and the absent
  // dmPolicy both vanish. proxy "p" survives, and the single account "default" becomes
  // defaultAccount. In the Feishu case, " Main " is trimmed to "Main", the null appSecret is
  // dropped, and appId moves under that account. Discord's top-level token is dropped because
  // accounts already exist, and "b", the only account, becomes the default.
  const Case cases[] = {
      {"Telegram nulls remove, the rest replaces",
       "telegram",
       {{"botToken", "old"}, {"proxy", "p"}},
       {{"dmPolicy", nullptr},
        {"botToken", nullptr},
        {"accounts", {{"default", {{"botToken", "t"}}}}},
        {"defaultAccount", "default"}},
       {{"enabled", true},
        {"proxy", "p"},
        {"accounts", {{"default", {{"botToken", "t"}}}}},
        {"defaultAccount", "default"}}},
      {"Slack credentials move into the default account",
       "slack",
       {{"botToken", "xoxb"}, {"mode", "socket"}, {"enabled", false}},
       {{"groupPolicy", "open"}},
       {{"enabled", true},
        {"groupPolicy", "open"},
        {"accounts", {{"default", {{"botToken", "xoxb"}, {"mode", "socket"}}}}},
        {"defaultAccount", "default"}}},
      {"Feishu moves into the trimmed default id",
       "feishu",
       {{"appId", "cli_1"}, {"appSecret", nullptr}, {"defaultAccount", " Main "}},
       json::object(),
       {{"enabled", true},
        {"accounts", {{"Main", {{"appId", "cli_1"}}}}},
        {"defaultAccount", "Main"}}},
      {"credential keys stored at the top go once accounts exist",
       "discord",
       {{"token", "old"}, {"accounts", {{"b", {{"token", "t"}}}}}},
       json::object(),
       {{"enabled", true}, {"accounts", {{"b", {{"token", "t"}}}}}, {"defaultAccount", "b"}}},
      {"a flat save after accounts exist goes into the default account",
       "slack",
       {{"accounts", {{"a", {{"botToken", "A"}}}, {"b", {{"botToken", "B"}, {"mode", "http"}}}}},
        {"defaultAccount", "b"}},
       {{"botToken", "new"}, {"appToken", nullptr}},
       {{"enabled", true},
        {"accounts", {{"a", {{"botToken", "A"}}}, {"b", {{"botToken", "new"}, {"mode", "http"}}}}},
        {"defaultAccount", "b"}}},
      {"a flat save without a default account goes into the first",
       "telegram",
       {{"accounts", {{"x", {{"botToken", "X"}}}}}},
       {{"botToken", "new"}},
       {{"enabled", true}, {"accounts", {{"x", {{"botToken", "new"}}}}}, {"defaultAccount", "x"}}},
      {"only a member of the config switches off",
       "qqbot",
       {{"appId", "1"}},
       {{"enabled", false}},
       {{"enabled", false}, {"appId", "1"}}},
      {"DingTalk legacy keys go",
       "dingtalk",
       {{"appKey", "k"}, {"appSecret", "s"}},
       {{"clientId", "k"}, {"clientSecret", "s"}},
       {{"enabled", true}, {"clientId", "k"}, {"clientSecret", "s"}}},
      {"a section that is no object is replaced",
       "whatsapp",
       "oops",
       {{"dmPolicy", "pairing"}},
       {{"enabled", true}, {"dmPolicy", "pairing"}}},
  };
  // A fresh document per case keeps sections written by earlier cases from leaking into later
  // comparisons.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = json::object();
    // A null stored value leaves no `channels.<id>` member at all, which tests creating a section
    // from nothing.
    if (!c.stored.is_null()) {
      document["channels"][c.id] = c.stored;
    }
    write_config(document);
    const Answer answer = save(c.id, c.config);
    ASSERT_TRUE(answer.ok) << answer.json_text;
    // The reply text is the channel id followed by the fixed saved message.
    EXPECT_EQ(text_of(answer), c.id + " 配置已保存");
    // Comparing the whole section means any leftover key, such as a credential that should have
    // moved into an account, fails the case.
    EXPECT_EQ(channels()[c.id], c.want) << channels()[c.id].dump();
  }
}

// The feishu plugin entry is replaced whole, so its enabled false and `config.x` are lost rather
// than merged. bundledDiscovery and `messages.groupChat.visibleReplies` are filled in when absent.
// Both OPENCLAW_FEISHU_* lines leave the env file.
TEST_F(SaveTest, PluginsVisibleRepliesAndTheEnvFile) {
  write_config({{"plugins",
                 {{"allow", json::array({"feishu"})},
                  {"entries", {{"feishu", {{"enabled", false}, {"config", {{"x", 1}}}}}}}}}});
  // One value is quoted and one is not, so both forms of an export line must be recognised and
  // removed.
  write_file(env_path(),
             "export OPENCLAW_FEISHU_TESTCHATID=\"oc\"\nexport OPENCLAW_FEISHU_USERID=u\n"
             "export OTHER=1\n");
  ASSERT_TRUE(save("feishu", {{"appId", "a"}}).ok);
  const json document = config();
  EXPECT_EQ(document["plugins"]["allow"], json::array({"feishu"}));
  EXPECT_EQ(document["plugins"]["entries"]["feishu"], json({{"enabled", true}}));
  EXPECT_EQ(document["plugins"]["bundledDiscovery"], "compat");
  EXPECT_EQ(document["messages"], json({{"groupChat", {{"visibleReplies", "automatic"}}}}));
  // Only the unrelated export is left, and it is written back without a trailing newline.
  EXPECT_EQ(read_file(env_path()), "export OTHER=1");

  // A list that is no list stays; a visible-replies text stays; a new channel is appended.
  write_config({{"plugins", {{"allow", "all"}}},
                {"messages", {{"groupChat", {{"visibleReplies", "always"}}}}}});
  // Even an empty config enables the channel and adds its plugin entry. allow is a string here, so
  // it is left as it is instead of being extended.
  ASSERT_TRUE(save("telegram", json::object()).ok);
  EXPECT_EQ(config()["plugins"]["allow"], "all");
  EXPECT_EQ(config()["plugins"]["entries"], json({{"telegram", {{"enabled", true}}}}));
  EXPECT_EQ(config()["messages"]["groupChat"]["visibleReplies"], "always");
  // messages is a number here, so it is replaced by an object that holds the visible-replies
  // setting. Because allow is an array, telegram is appended after "x".
  write_config({{"plugins", {{"allow", json::array({"x"})}}}, {"messages", 3}});
  ASSERT_TRUE(save("telegram", json::object()).ok);
  EXPECT_EQ(config()["plugins"]["allow"], json::array({"x", "telegram"}));
  EXPECT_EQ(config()["messages"], json({{"groupChat", {{"visibleReplies", "automatic"}}}}));
}

// '/' and the "~0" and "~1" sequences are special in JSON Pointer. Each id must still land as a
// literal key in channels, `plugins.entries` and allow, and clear must remove exactly that key.
TEST_F(SaveTest, IdsAreKeysNeverPaths) {
  for (const std::string id : {"a/b", "~1x", "x~0"}) {
    SCOPED_TRACE(id);
    write_config(json::object());
    ASSERT_TRUE(save(id, {{"k", "v"}}).ok);
    const json document = config();
    EXPECT_EQ(document["channels"], json({{id, {{"enabled", true}, {"k", "v"}}}}));
    EXPECT_EQ(document["plugins"]["entries"], json({{id, {{"enabled", true}}}}));
    EXPECT_EQ(document["plugins"]["allow"], json::array({id}));
    // Clear leaves channels and `plugins.entries` as empty objects rather than deleting the
    // members.
    ASSERT_TRUE(clear(id).ok);
    EXPECT_EQ(config()["channels"], json::object());
    EXPECT_EQ(config()["plugins"]["entries"], json::object());
  }
}

TEST_F(SaveTest, MalformedSectionsFailWithNothingWritten) {
  Listener gateway;
  // The fixture's port now points at the listener, so a refresh would find a gateway to reach. The
  // final zero count therefore shows that no failing save even asked for one.
  m_port = gateway.port();
  struct Case {
    std::string name;
    json document;
    std::string want;
  };
  // The last case names "main" as the default account, but that account is the string "oops", so
  // the flat botToken has no object to merge into.
  const Case cases[] = {
      {"channels", {{"channels", "x"}}, "channels 配置格式无效"},
      {"plugins", {{"plugins", json::array()}}, "plugins 配置格式无效"},
      {"plugins.entries", {{"plugins", {{"entries", 1}}}}, "plugins.entries 配置格式无效"},
      {"a default account that cannot take the flat values",
       {{"channels", {{"telegram", {{"accounts", {{"main", "oops"}}}, {"defaultAccount", "main"}}}}}},
       "渠道 telegram 的默认账号 main 格式无效，无法并入顶层配置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.document);
    // The env file is rewritten each round and checked afterwards, which shows that the failure
    // happens before any env key is removed.
    write_file(env_path(), "export OPENCLAW_TELEGRAM_USERID=1\n");
    const std::string before = read_file(config_path());
    const Answer answer = save("telegram", {{"botToken", "t"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer), c.want);
    // The file must match byte for byte, so a write of the same content in different formatting
    // would also fail.
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_EQ(read_file(env_path()), "export OPENCLAW_TELEGRAM_USERID=1\n");
  }
  EXPECT_EQ(restarts(), 0u);
}

// Both save and clear must fail here and leave the config and env files untouched. The listing
// must still derive defaultTo "42" from the env value with its quotes removed.
TEST_F(SaveTest, FailedSaveKeepsTheEnvFileTargets) {
  write_config({{"channels", {{"telegram", {{"botToken", "old"}}}}}});
  write_file(env_path(), "export OPENCLAW_TELEGRAM_USERID=\"42\"\n");
  // The built-in media scripts cannot be deployed over a file: the save pipeline fails.
  write_file(state_dir() / "model-script", "in the way");
  const std::string before = read_file(config_path());
  for (const bool clearing : {false, true}) {
    SCOPED_TRACE(clearing ? "clear" : "save");
    const Answer answer = clearing ? clear("telegram") : save("telegram", {{"botToken", "t"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_EQ(read_file(env_path()), "export OPENCLAW_TELEGRAM_USERID=\"42\"\n");
    EXPECT_EQ(listed("telegram")["config"]["defaultTo"], "42");
  }
}

// Save and clear each ask for exactly one refresh, both with the same label.
TEST_F(SaveTest, SaveAndClearAskForTheRefresh) {
  write_config(json::object());
  ASSERT_TRUE(save("telegram", json::object()).ok);
  ASSERT_TRUE(clear("telegram").ok);
  EXPECT_EQ(m_refreshes, (std::vector<std::string>{"渠道配置", "渠道配置"}));
}

// slack appears twice in allow, so clear must remove every occurrence, not just the first. Only
// the OPENCLAW_SLACK_* export goes; KEEP and the discord section stay.
TEST_F(SaveTest, ClearRemovesTheChannelItsPluginEntriesAndEnvKeys) {
  write_config({{"channels", {{"slack", {{"mode", "socket"}}}, {"discord", {{"token", "d"}}}}},
                {"plugins",
                 {{"allow", json::array({"slack", "discord", "slack"})},
                  {"entries", {{"slack", {{"enabled", true}}}, {"discord", {{"enabled", true}}}}}}}});
  write_file(env_path(), "export OPENCLAW_SLACK_TESTCHANNELID=C1\nexport KEEP=1\n");
  const Answer answer = clear("slack");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(text_of(answer), "slack 配置已清空");
  const json document = config();
  EXPECT_EQ(document["channels"], json({{"discord", {{"token", "d"}}}}));
  EXPECT_EQ(document["plugins"]["allow"], json::array({"discord"}));
  EXPECT_EQ(document["plugins"]["entries"], json({{"discord", {{"enabled", true}}}}));
  EXPECT_EQ(read_file(env_path()), "export KEEP=1");

  // A channel without an object still loses its plugin entries.
  write_config({{"plugins", {{"allow", json::array({"qqbot"})}, {"entries", {{"qqbot", 1}}}}}});
  ASSERT_TRUE(clear("qqbot").ok);
  EXPECT_EQ(config()["plugins"]["allow"], json::array());
  EXPECT_EQ(config()["plugins"]["entries"], json::object());
}

TEST_F(SaveTest, RecordReadFromObjectOrArray) {
  write_config(json::object());
  // The array form carries the record fields by position: id, channel_type, enabled, config.
  const Answer as_array = call_command(
      "save_channel_config", {{"channel", json::array({"qqbot", "qqbot", false, {{"appId", "1"}}})}});
  ASSERT_TRUE(as_array.ok) << as_array.json_text;
  EXPECT_EQ(channels()["qqbot"]["appId"], "1");
  struct Case {
    std::string name;
    json channel;
  };
  // Each malformed record must fail argument parsing with the command's standard prefix. The check
  // at the end shows that no "x" section was written by any of them.
  const Case bad[] = {
      {"missing key", {{"id", "x"}, {"channel_type", "x"}, {"enabled", true}}},
      {"config not an object",
       {{"id", "x"}, {"channel_type", "x"}, {"enabled", true}, {"config", json::array()}}},
      {"enabled not a boolean",
       {{"id", "x"}, {"channel_type", "x"}, {"enabled", 1}, {"config", json::object()}}},
      {"short array", json::array({"x", "x", true})},
      {"null", nullptr},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    const Answer answer = call_command("save_channel_config", {{"channel", c.channel}});
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(text_of(answer).starts_with(
        "invalid args `channel` for command `save_channel_config`: "))
        << answer.json_text;
  }
  EXPECT_FALSE(channels().contains("x"));
}

// Every WeChat save test starts from an empty config document.
class WeixinSaveTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    write_config(json::object());
  }
  // Returns true when there are no files for the id, and none_exist does the same.
  bool all_exist(const std::string& id) const {
    for (const fs::path& file : account_files(id)) {
      if (!fs::exists(file)) {
        return false;
      }
    }
    return true;
  }
  bool none_exist(const std::string& id) const {
    for (const fs::path& file : account_files(id)) {
      if (fs::exists(file)) {
        return false;
      }
    }
    return true;
  }
  // Builds an accounts object that maps each id to `{"name": id}`, the shape the saves submit and
  // the expectations compare against.
  static json accounts_of(std::initializer_list<std::string> ids) {
    json accounts = json::object();
    for (const std::string& id : ids) {
      accounts[id] = {{"name", id}};
    }
    return accounts;
  }
};

TEST_F(WeixinSaveTest, RemovedAccountLosesItsFiles) {
  // The listing records a1 and a2 as seen. Saving only a1 then deletes a2's files and rewrites the
  // index as two-space-indented JSON with a trailing newline, and a1, the sole account, becomes
  // the default.
  write_index({"a1", "a2"});
  write_account_files("a1");
  write_account_files("a2");
  list_or_fail();
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", accounts_of({"a1"})}}).ok);
  EXPECT_TRUE(all_exist("a1"));
  EXPECT_TRUE(none_exist("a2"));
  EXPECT_EQ(read_file(index_path()), "[\n  \"a1\"\n]\n");
  EXPECT_EQ(channels()["openclaw-weixin"],
            json({{"enabled", true}, {"accounts", accounts_of({"a1"})}, {"defaultAccount", "a1"}}));
  EXPECT_EQ(config()["plugins"]["allow"], json::array({"openclaw-weixin"}));
}

// Null accounts and defaultAccount remove every listed account's files and delete the index file,
// leaving a section that holds only enabled.
TEST_F(WeixinSaveTest, NullAccountsRemoveEveryListedAccount) {
  write_index({"a1", "a2"});
  write_account_files("a1");
  write_account_files("a2");
  write_config({{"channels", {{"openclaw-weixin", {{"accounts", accounts_of({"a1", "a2"})},
                                                   {"defaultAccount", "a2"}}}}}});
  list_or_fail();
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", nullptr}, {"defaultAccount", nullptr}}).ok);
  EXPECT_TRUE(none_exist("a1"));
  EXPECT_TRUE(none_exist("a2"));
  EXPECT_FALSE(fs::exists(index_path()));
  EXPECT_EQ(channels()["openclaw-weixin"], json({{"enabled", true}}));
}

// a3 reaches the index only after the listing, so the save does not count it as removed even
// though the submitted accounts omit it.
TEST_F(WeixinSaveTest, AccountBoundAfterTheListingSurvives) {
  write_index({"a1"});
  write_account_files("a1");
  list_or_fail();
  // A terminal login binds a3 while the page still shows its last listing.
  write_index({"a1", "a3"});
  write_account_files("a3");
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", accounts_of({"a1"})}}).ok);
  EXPECT_TRUE(all_exist("a1"));
  EXPECT_TRUE(all_exist("a3"));
  EXPECT_EQ(json::parse(read_file(index_path())), json::array({"a1", "a3"}));
}

// No list_or_fail call happens here, so no account counts as removed, and a2 keeps its files and
// index entry.
TEST_F(WeixinSaveTest, NothingCountsAsRemovedBeforeAnyListing) {
  write_index({"a1", "a2"});
  write_account_files("a2");
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", accounts_of({"a1"})}}).ok);
  EXPECT_TRUE(all_exist("a2"));
  EXPECT_EQ(json::parse(read_file(index_path())), json::array({"a1", "a2"}));
}

// The index id "../evil" must not lead the delete to the file it would resolve to, which stays.
// The credentials file named from the sanitised key "__evil" is removed, and the id leaves the
// index.
TEST_F(WeixinSaveTest, IndexIdLeadingOutsideDeletesNothingThere) {
  write_index({"../evil", "ok"});
  const fs::path outside = weixin_dir() / "evil.json";
  write_file(outside, "keep");
  const fs::path credentials =
      state_dir() / "credentials" / "openclaw-weixin-__evil-allowFrom.json";
  write_file(credentials, "{}");
  list_or_fail();
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", accounts_of({"ok"})}}).ok);
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_FALSE(fs::exists(credentials));
  EXPECT_EQ(json::parse(read_file(index_path())), json::array({"ok"}));
}

// The legacy "wechat" section is folded into openclaw-weixin, keeping x, and account "gone" is
// dropped. Binding a matches the legacy channel with a removed account, so it goes. Bindings b and
// c stay in their order. In allow, wechat is dropped and openclaw-weixin is appended after
// "other".
TEST_F(WeixinSaveTest, LegacySectionMovesAndBindingsFollowTheAccounts) {
  const json bindings = json::array(
      {json{{"agentId", "a"}, {"match", {{"channel", "wechat"}, {"accountId", "gone"}}}},
       json{{"agentId", "b"}, {"match", {{"channel", "openclaw-weixin"}, {"accountId", "A1"}}}},
       json{{"agentId", "c"}, {"match", {{"channel", "telegram"}, {"accountId", "gone"}}}}});
  write_config({{"channels", {{"wechat", {{"x", 1}, {"accounts", accounts_of({"a1", "gone"})}}}}},
                {"plugins",
                 {{"allow", json::array({"wechat", "other"})},
                  {"entries", {{"wechat", {{"enabled", true}}}}}}},
                {"bindings", bindings}});
  ASSERT_TRUE(save("openclaw-weixin", {{"accounts", accounts_of({"a1"})}}).ok);
  const json document = config();
  EXPECT_EQ(document["channels"],
            json({{"openclaw-weixin",
                   {{"enabled", true}, {"x", 1}, {"accounts", accounts_of({"a1"})},
                    {"defaultAccount", "a1"}}}}));
  EXPECT_EQ(document["plugins"]["allow"], json::array({"other", "openclaw-weixin"}));
  EXPECT_EQ(document["plugins"]["entries"], json({{"openclaw-weixin", {{"enabled", true}}}}));
  EXPECT_EQ(document["bindings"], json::array({bindings[1], bindings[2]}));

  // Clearing WeChat drops every WeChat route binding and keeps the others in order.
  ASSERT_TRUE(clear("openclaw-weixin").ok);
  EXPECT_EQ(config()["bindings"], json::array({bindings[2]}));
  EXPECT_EQ(config()["channels"], json::object());
  EXPECT_EQ(config()["plugins"]["allow"], json::array({"other"}));
}

TEST(WeixinCredentialsKeyTest, SafeFileNamePart) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {" Bot-1 ", "bot-1"}, {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"../x", "__x"},      {"....", "__"},
      {"/", ""},            {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(channels::weixin_credentials_file_key(c.input), c.want);
  }
  // An input holding a NUL byte yields an empty key.
  EXPECT_EQ(channels::weixin_credentials_file_key(std::string("a\0b", 3)), "");
  // Index 0 is the USERID key and index 2 the TESTCHANNELID key. The hyphen stays in the id part,
  // and "ß" upper-cases to "SS".
  EXPECT_EQ(channels::channel_env_keys("openclaw-weixin")[0], "OPENCLAW_OPENCLAW-WEIXIN_USERID");
  EXPECT_EQ(channels::channel_env_keys("straße")[2], "OPENCLAW_STRASSE_TESTCHANNELID");
}

// Credential-like values appear in the stored config, the env file and the submitted saves. After
// a listing, two saves and a clear, the captured log must hold the success lines but none of those
// values.
TEST_F(SaveTest, LogsHoldNoCredentials) {
  LogCapture capture;
  write_config({{"channels", {{"telegram", {{"botToken", "tg-SECRET-1"}}},
                              {"feishu", {{"appSecret", "fs-SECRET-2"}}}}}});
  write_file(env_path(), "export OPENCLAW_TELEGRAM_USERID=\"SECRET-USER-3\"\n");
  list_or_fail();
  ASSERT_TRUE(save("telegram", {{"botToken", "tg-SECRET-4"}}).ok);
  ASSERT_TRUE(save("slack", {{"appToken", "xapp-SECRET-5"}}).ok);
  ASSERT_TRUE(clear("feishu").ok);
  const std::string text = capture.text();
  EXPECT_NE(text.find("[保存渠道配置] ✓ telegram 配置保存成功"), std::string::npos) << text;
  EXPECT_NE(text.find("[渠道配置] - telegram: enabled=true"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

}  // namespace
