/*
 * Tests how a WeChat login account is written into the config, how an account's display name is
 * set, the in-memory config change applied at login start, and refusal of blank or malformed
 * input. Most cases write an index and a config through ChannelsTest and call a channels function
 * or the rename command. They then compare the openclaw-weixin section and the plugins members. A
 * failing call must return its error text and leave the config file's bytes as they were.
 */
#include "channels/weixin_accounts.h"

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"

namespace {

using namespace channels_testing;

class WeixinAccountsTest : public ChannelsTest {};

TEST_F(WeixinAccountsTest, PersistFoldsEarlierFormsOfTheAccount) {
  struct Case {
    std::string name;
    json channels;
    std::string connected;
    std::optional<std::string> requested;
    std::optional<std::string> account_name;
    json want_channel;
  };
  const Case cases[] = {
      {"raw form folded into the normalised id",
       {{"openclaw-weixin", {{"accounts", {{"x@im.bot", {{"name", "Raw"}, {"token", "t"}}}}}}}},
       "x@im.bot", std::nullopt, std::nullopt,
       {{"accounts", {{"x-im-bot", {{"name", "Raw"}, {"token", "t"}}}}},
        {"defaultAccount", "x-im-bot"}, {"dmPolicy", "pairing"}, {"enabled", true}}},
      {"requested A and connected B merged",
       {{"openclaw-weixin",
         {{"accounts", {{"a", {{"name", "Alice"}}}, {"b", {{"name", " "}, {"dmPolicy", "open"}}}}},
          {"defaultAccount", "a"}}}},
       "b", "a", std::nullopt,
       {{"accounts", {{"b", {{"name", "Alice"}, {"dmPolicy", "open"}}}}},
        {"defaultAccount", "b"}, {"dmPolicy", "pairing"}, {"enabled", true}}},
      {"a given name replaces the earlier one",
       {{"openclaw-weixin", {{"accounts", {{"b", {{"name", "Old"}}}}}, {"dmPolicy", "open"}}}},
       "b", std::nullopt, "  New  ",
       {{"accounts", {{"b", {{"name", "New"}}}}}, {"defaultAccount", "b"}, {"dmPolicy", "open"},
        {"enabled", true}}},
      {"a default naming another account stays",
       {{"openclaw-weixin", {{"accounts", {{"other", {{"name", "O"}}}}}, {"defaultAccount", "other"}}}},
       "b", std::nullopt, std::nullopt,
       {{"accounts", {{"b", json::object()}, {"other", {{"name", "O"}}}}},
        {"defaultAccount", "other"}, {"dmPolicy", "pairing"}, {"enabled", true}}},
      {"a default naming no account is replaced",
       {{"openclaw-weixin", {{"defaultAccount", "gone"}}}}, "b", std::nullopt, std::nullopt,
       {{"accounts", {{"b", json::object()}}}, {"defaultAccount", "b"}, {"dmPolicy", "pairing"},
        {"enabled", true}}},
      {"legacy entry moved",
       {{"wechat", {{"dmPolicy", "allowlist"}, {"accounts", {{"b", {{"name", "L"}}}}}}}},
       "b", std::nullopt, std::nullopt,
       {{"accounts", {{"b", {{"name", "L"}}}}}, {"defaultAccount", "b"}, {"dmPolicy", "allowlist"},
        {"enabled", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index lists only "other". allow holds wechat, and the openclaw-weixin entry carries
    // stale config, so each case also checks that wechat leaves allow, openclaw-weixin is
    // appended, and the entry becomes just enabled true.
    write_index(json::array({"other"}));
    write_config({{"channels", c.channels},
                  {"plugins", {{"allow", {"wechat", "x"}}, {"entries", {{"openclaw-weixin", {{"enabled", false}, {"config", {{"k", 1}}}}}, {"wechat", {{"enabled", true}}}}}}}});
    ASSERT_TRUE(channels::persist_weixin_account(c.connected, c.requested, c.account_name));
    const json document = config();
    EXPECT_EQ(document["channels"]["openclaw-weixin"], c.want_channel);
    EXPECT_FALSE(document["channels"].contains("wechat"));
    EXPECT_EQ(document["plugins"]["allow"], json({"x", "openclaw-weixin"}));
    EXPECT_EQ(document["plugins"]["bundledDiscovery"], "compat");
    EXPECT_EQ(document["plugins"]["entries"], json({{"openclaw-weixin", {{"enabled", true}}}}));
  }
}

TEST_F(WeixinAccountsTest, DisplayNameCreatesOrRenames) {
  struct Case {
    std::string name;
    json channels;
    std::string id;
    json want_channel;
  };
  const Case cases[] = {
      {"a new id gets its name and survives the merge", json::object(), "New@im.bot",
       {{"accounts", {{"new-im-bot", {{"name", "Shown"}}}}}, {"defaultAccount", "new-im-bot"},
        {"dmPolicy", "pairing"}, {"enabled", true}}},
      {"an existing account keeps the default",
       {{"openclaw-weixin", {{"accounts", {{"a", {{"name", "A"}}}, {"b", {{"token", "t"}}}}}, {"defaultAccount", "a"}, {"dmPolicy", "open"}}}},
       "b",
       {{"accounts", {{"a", {{"name", "A"}}}, {"b", {{"name", "Shown"}, {"token", "t"}}}}},
        {"defaultAccount", "a"}, {"dmPolicy", "open"}, {"enabled", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_index(json::array({"a", "b"}));
    write_config({{"channels", c.channels}});
    auto answer = call_command("set_weixin_account_display_name", {{"accountId", c.id}, {"accountName", " Shown "}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(text_of(answer), "微信账号显示名称已更新");
    EXPECT_EQ(channels()["openclaw-weixin"], c.want_channel);
  }
}

TEST_F(WeixinAccountsTest, MalformedDocumentsAreLeftUnchanged) {
  struct Case {
    std::string name;
    std::string file;
    bool display_name_fails;  // set_weixin_account_display_name reads neither plugins member
    std::string want;
  };
  // Channel and root errors make both calls fail with the same text. Plugins errors fail only
  // persist_weixin_account.
  const Case cases[] = {
      {"a channel entry of 5", R"({"channels": {"openclaw-weixin": 5}})", true, "微信渠道配置格式无效"},
      {"a legacy entry of 5", R"({"channels": {"wechat": 5}})", true, "微信渠道配置格式无效"},
      {"channels a list", R"({"channels": []})", true, "配置文件格式无效: channels 不是对象"},
      {"plugins a text", R"({"plugins": "x"})", false, "配置文件格式无效: plugins 不是对象"},
      {"plugins.entries a list", R"({"plugins": {"entries": []}})", false,
       "配置文件格式无效: plugins.entries 不是对象"},
      {"root a list", "[]", true, "配置文件格式无效: 根节点不是对象"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.file);
    auto persisted = channels::persist_weixin_account("b", std::nullopt, std::nullopt);
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error(), c.want);
    auto named = channels::set_weixin_account_display_name("b", "n");
    EXPECT_EQ(!named, c.display_name_fails);
    if (c.display_name_fails) {
      EXPECT_EQ(named.error(), c.want);
    } else {
      // A successful rename rewrites the file, so the original text is restored before the byte
      // comparison below.
      write_file(config_path(), c.file);
    }
    EXPECT_EQ(read_file(config_path()), c.file);
  }
}

TEST_F(WeixinAccountsTest, BlankIdsAndNamesAreRefused) {
  write_config({{"channels", json::object()}});
  const std::string before = read_file(config_path());
  // " @ " and "--" normalise to an empty account id, and "  " trims to an empty name, so all three
  // are refused before anything is written.
  auto persisted = channels::persist_weixin_account(" @ ", std::nullopt, std::nullopt);
  EXPECT_EQ(persisted.error(), "微信扫码写入账号不能为空");
  EXPECT_EQ(channels::set_weixin_account_display_name("--", "n").error(), "微信账号 ID 不能为空");
  EXPECT_EQ(channels::set_weixin_account_display_name("a", "  ").error(), "显示名称不能为空");
  EXPECT_EQ(read_file(config_path()), before);
}

TEST(WeixinLoginConfig, StartChangeByTable) {
  struct Case {
    std::string name;
    json document;
    json want;
  };
  const Case cases[] = {
      {"empty document", json::object(),
       {{"channels", {{"openclaw-weixin", {{"dmPolicy", "pairing"}}}}},
        {"plugins", {{"allow", {"openclaw-weixin"}}, {"entries", {{"openclaw-weixin", {{"enabled", true}}}}}}}}},
      {"allow list cleaned, entry replaced whole, open policy kept",
       {{"channels", {{"openclaw-weixin", {{"dmPolicy", "open"}}}, {"wechat", {{"x", 1}}}}},
        {"plugins", {{"allow", {"wechat", "x"}}, {"entries", {{"openclaw-weixin", {{"enabled", false}, {"config", {{"k", 1}}}}}, {"wechat", json::object()}}}}}},
       {{"channels", {{"openclaw-weixin", {{"dmPolicy", "open"}}}}},
        {"plugins", {{"allow", {"x", "openclaw-weixin"}}, {"entries", {{"openclaw-weixin", {{"enabled", true}}}}}}}}},
      {"allow not a list is left",
       {{"plugins", {{"allow", "all"}}}},
       {{"channels", {{"openclaw-weixin", {{"dmPolicy", "pairing"}}}}},
        {"plugins", {{"allow", "all"}, {"entries", {{"openclaw-weixin", {{"enabled", true}}}}}}}}},
      {"a legacy-only entry moves instead of vanishing",
       {{"channels", {{"wechat", {{"accounts", {{"a", {{"name", "A"}}}}}}}}}},
       {{"channels", {{"openclaw-weixin", {{"accounts", {{"a", {{"name", "A"}}}}}, {"dmPolicy", "pairing"}}}}},
        {"plugins", {{"allow", {"openclaw-weixin"}}, {"entries", {{"openclaw-weixin", {{"enabled", true}}}}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = c.document;
    // apply_weixin_login_config changes the document in memory. It sets the default dmPolicy,
    // moves a legacy-only wechat entry across, replaces the plugin entry whole and cleans allow
    // only when allow is an array.
    ASSERT_TRUE(channels::apply_weixin_login_config(document));
    EXPECT_EQ(document, c.want);
  }
  json bad = {{"plugins", {{"entries", 3}}}};
  const json before = bad;
  // When `plugins.entries` is not an object, it returns false and leaves the document exactly as
  // it was.
  EXPECT_FALSE(channels::apply_weixin_login_config(bad));
  EXPECT_EQ(bad, before);
}

}  // namespace
