/*
 * Drives the get_channels_config command through the ChannelsTest fixture. Each test writes the
 * config, and where needed an env file and an accounts index, then checks the records the command
 * lists. The answer holds nine records in one fixed order, each with id, channel_type, enabled and
 * config. The enabled value follows what a channel's settings contain rather than the flag stored
 * with it.
 */
#include "channels/listing.h"

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"

namespace {

using namespace channels_testing;

class ListingTest : public ChannelsTest {};

// With an empty config every record is empty: id and channel_type both equal the channel id,
// enabled is false and config is {}. Comparing dumps of ordered_json checks key order as well as
// values.
TEST_F(ListingTest, NoChannelsListsNineEmptyRecordsInOrder) {
  write_config(json::object());
  const Answer answer = call_command("get_channels_config", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Parsed keeping the record's own field order.
  const auto records = nlohmann::ordered_json::parse(answer.json_text);
  const std::vector<std::string> order = {"telegram", "discord",         "slack",
                                          "feishu",   "whatsapp",        "imessage",
                                          "openclaw-weixin", "dingtalk", "qqbot"};
  ASSERT_EQ(records.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(records[i].dump(),
              nlohmann::ordered_json({{"id", order[i]},
                                      {"channel_type", order[i]},
                                      {"enabled", false},
                                      {"config", json::object()}})
                  .dump());
  }
}

TEST_F(ListingTest, ChannelObjectsAndTheirCompletions) {
  // channels becomes the config's channels object and env is written verbatim to the env file.
  // index, when not null, is written as accounts.json. enabled and config are what the record for
  // id must carry.
  struct Case {
    std::string name;
    json channels;
    std::string env;
    json index;  // null: no accounts.json
    std::string id;
    bool enabled;
    json config;
  };
  // Worked cases: a stored enabled false with a botToken still lists as enabled, and the flag
  // drops out of config. A legacy wechat object lists as openclaw-weixin unless an openclaw-weixin
  // key exists, even a non-object one. Indexed ids b1 and a2 become accounts named after
  // themselves, with defaultAccount b1, the first in the index. dingtalk appKey and appSecret are
  // copied to clientId and clientSecret only where those are missing. The env file's telegram user
  // id fills defaultTo and allowFrom only when allowFrom is absent, with its quotes stripped.
  const Case cases[] = {
      {"enabled false with a token lists enabled",
       {{"telegram", {{"enabled", false}, {"botToken", "tg-secret"}}}}, "", nullptr, "telegram",
       true, {{"botToken", "tg-secret"}}},
      {"not an object lists empty", {{"telegram", "oops"}}, "", nullptr, "telegram", false,
       json::object()},
      {"legacy wechat", {{"wechat", {{"x", 1}}}}, "", nullptr, "openclaw-weixin", true,
       {{"x", 1}}},
      {"WeChat that is no object hides the legacy one",
       {{"openclaw-weixin", 5}, {"wechat", {{"x", 1}}}}, "", nullptr, "openclaw-weixin", false,
       json::object()},
      {"index b1, a2 adds both accounts, the first the default", json::object(), "",
       json::array({"b1", "a2"}), "openclaw-weixin", true,
       {{"accounts", {{"a2", {{"name", "a2"}}}, {"b1", {{"name", "b1"}}}}},
        {"defaultAccount", "b1"}}},
      {"WeChat account with a blank name, not indexed, goes",
       {{"openclaw-weixin", {{"accounts", {{"old", {{"name", " "}}}}}}}}, "", nullptr,
       "openclaw-weixin", true, {{"defaultAccount", "old"}}},
      {"the same account switched off stays",
       {{"openclaw-weixin", {{"accounts", {{"old", {{"name", " "}, {"enabled", false}}}}}}}}, "",
       nullptr, "openclaw-weixin", true,
       {{"accounts", {{"old", {{"name", " "}, {"enabled", false}}}}}, {"defaultAccount", "old"}}},
      {"DingTalk legacy keys offered as client keys",
       {{"dingtalk", {{"appKey", "k"}, {"appSecret", "s"}}}}, "", nullptr, "dingtalk", true,
       {{"appKey", "k"}, {"appSecret", "s"}, {"clientId", "k"}, {"clientSecret", "s"}}},
      {"DingTalk client keys win", {{"dingtalk", {{"appKey", "k"}, {"clientId", "c"}}}}, "",
       nullptr, "dingtalk", true, {{"appKey", "k"}, {"clientId", "c"}}},
      {"Telegram user from the env file", json::object(),
       "export OPENCLAW_TELEGRAM_USERID=\"42\"\n", nullptr, "telegram", true,
       {{"defaultTo", "42"}, {"allowFrom", json::array({"42"})}}},
      {"Telegram with allowFrom takes nothing from the env file",
       {{"telegram", {{"allowFrom", json::array({"1"})}}}},
       "export OPENCLAW_TELEGRAM_USERID=\"42\"\n", nullptr, "telegram", true,
       {{"allowFrom", json::array({"1"})}}},
      {"Feishu chat from the env file", {{"feishu", {{"appId", "a"}}}},
       "export OPENCLAW_FEISHU_TESTCHATID='oc_1'\n", nullptr, "feishu", true,
       {{"appId", "a"}, {"defaultTo", "oc_1"}}},
      {"Slack keeps its own defaultTo", {{"slack", {{"defaultTo", "C1"}}}},
       "export OPENCLAW_SLACK_TESTCHANNELID=C2\n", nullptr, "slack", true, {{"defaultTo", "C1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config({{"channels", c.channels}});
    write_file(env_path(), c.env);
    std::error_code ec;
    // The index is deleted before each case, with errors swallowed into ec, so an earlier case's
    // accounts.json cannot leak into one whose index is null.
    fs::remove(index_path(), ec);
    if (!c.index.is_null()) {
      write_index(c.index);
    }
    const json record = listed(c.id);
    EXPECT_EQ(record["enabled"], c.enabled);
    // config is compared whole, so any key added or dropped fails the case. The blank-named,
    // unindexed account old leaves accounts while defaultAccount stays old, but the same account
    // with enabled false is kept.
    EXPECT_EQ(record["config"], c.config) << record.dump();
  }
}

// A config that does not parse fails the whole command with the parse-failure prefix. Only
// parsing, not the document's shape, is fatal.
TEST_F(ListingTest, UnreadableConfigurationFailsWithTheReadText) {
  write_file(config_path(), "{broken");
  const Answer answer = call_command("get_channels_config", json::object());
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(text_of(answer).starts_with("解析配置文件失败: ")) << answer.json_text;
  // A document that is not an object lists nine empty channels.
  write_file(config_path(), "[1]");
  EXPECT_EQ(list_or_fail().size(), 9u);
}

TEST_F(ListingTest, RemembersTheWeixinIdsItShowed) {
  // Before any listing in this fixture nothing is remembered. Afterwards the set holds the index's
  // ids trimmed, so " a2 " is stored as a2.
  EXPECT_FALSE(channels::last_listed_weixin_account_ids());
  write_config(json::object());
  write_index({"a1", " a2 "});
  list_or_fail();
  EXPECT_EQ(channels::last_listed_weixin_account_ids(), (std::set<std::string>{"a1", "a2"}));
}

}  // namespace
