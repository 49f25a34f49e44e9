/*
 * Checks how account ids in channel configuration are normalized, and how account maps, default
 * account names and route bindings are cleaned up to match. normalize_account_id is the rule the
 * other checks build on: ids that normalize alike are the same account, and ids that normalize to
 * nothing are dropped. Each cleanup test runs the function on a copy of a JSON document and
 * compares the whole result. The weixin index test writes the index file through the fixture
 * before reading it or merging with it.
 */
#include "channels/accounts.h"

#include <gtest/gtest.h>

#include "channels/channels_fixture.h"

namespace {

using namespace channels_testing;
using channels::normalize_account_id;

// ASCII text is lowered, and every run of other characters (blanks, punctuation or Chinese alike)
// becomes one dash, with dashes trimmed from both ends. Letters, digits and underscores stay. "销售
// Team" loses its leading run and gives "team", while "a销售b" gives "a-b". If nothing is left there
// is no id.
TEST(NormalizeAccountIdTest, LowersKeepsAndJoinsRunsWithOneDash) {
  struct Case {
    std::string name;
    std::string input;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"blanks around", " Sales Team ", "sales-team"},
      {"digits", "Bot 01", "bot-01"},
      {"punctuation runs", "a@b.c", "a-b-c"},
      {"dashes around", "--x--", "x"},
      {"Chinese only", "销售团队", std::nullopt},
      {"underscore kept", "A_b", "a_b"},
      {"empty", "", std::nullopt},
      {"blank", " \t", std::nullopt},
      {"Chinese then ASCII", "销售 Team", "team"},
      {"Chinese inside", "a销售b", "a-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_account_id(c.input), c.want);
  }
}

// An account named default that holds only placeholder members is dropped. That covers a name with
// a dmPolicy, or a blank name, a numeric policy and enabled true. An accounts member and a
// defaultAccount left empty go with it, while other channel fields such as botToken stay. Ids that
// normalize alike merge under the normalized key, and an empty, null or blank field on one side is
// filled from the other. A defaultAccount that normalizes to nothing points to the first remaining
// account, or is removed when there is none.
TEST(NormalizeChannelAccountsTest, MergesDropsPlaceholdersAndPointsTheDefaultAtAnAccount) {
  struct Case {
    std::string name;
    json channel;
    json want;
  };
  const Case cases[] = {
      {"placeholder default with Pairing",
       {{"accounts", {{"default", {{"name", "默认账号"}, {"dmPolicy", "Pairing"}}}}},
        {"defaultAccount", "default"},
        {"botToken", "kept"}},
       {{"botToken", "kept"}}},
      {"placeholder members of every kind",
       {{"accounts", {{"default", {{"name", " "}, {"dmPolicy", 3}, {"enabled", true}}}}}},
       json::object()},
      {"a default switched off is real",
       {{"accounts", {{"default", {{"enabled", false}}}}}},
       {{"accounts", {{"default", {{"enabled", false}}}}}, {"defaultAccount", "default"}}},
      {"Sales and sales merge, the clean id winning field by field",
       {{"accounts",
         {{"Sales", {{"botToken", ""}, {"proxy", "p"}}}, {"sales", {{"botToken", "t"}}}}}},
       {{"accounts", {{"sales", {{"botToken", "t"}, {"proxy", "p"}}}}},
        {"defaultAccount", "sales"}}},
      {"a variant fills a null and a blank field",
       {{"accounts",
         {{"sales", {{"botToken", nullptr}, {"name", " "}}},
          {"SALES", {{"botToken", "t"}, {"name", "n"}}}}}},
       {{"accounts", {{"sales", {{"botToken", "t"}, {"name", "n"}}}}},
        {"defaultAccount", "sales"}}},
      {"default account name normalised",
       {{"accounts", {{"a", {{"x", 1}}}, {"sales-team", {{"x", 2}}}}},
        {"defaultAccount", "Sales Team"}},
       {{"accounts", {{"a", {{"x", 1}}}, {"sales-team", {{"x", 2}}}}},
        {"defaultAccount", "sales-team"}}},
      {"Chinese default with accounts takes the first account",
       {{"accounts", {{"b", {{"x", 1}}}, {"c", {{"x", 2}}}}}, {"defaultAccount", "销售"}},
       {{"accounts", {{"b", {{"x", 1}}}, {"c", {{"x", 2}}}}}, {"defaultAccount", "b"}}},
      {"Chinese default without accounts goes",
       {{"defaultAccount", "销售"}, {"x", 1}},
       {{"x", 1}}},
      {"accounts that are no object go, and the default with them",
       {{"accounts", json::array({1})}, {"defaultAccount", "a"}},
       json::object()},
      {"an unusable account id is dropped",
       {{"accounts", {{"销售", {{"x", 1}}}, {"ok", {{"x", 2}}}}}},
       {{"accounts", {{"ok", {{"x", 2}}}}}, {"defaultAccount", "ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so each one runs on its own copy.
    json channel = c.channel;
    channels::normalize_channel_accounts(channel);
    EXPECT_EQ(channel, c.want) << channel.dump();
  }
}

// An account stays when its normalized id is known, and keeps its original key, as the empty Known
// does. Otherwise it needs a non-blank name, enabled false or a non-null field. Accounts with only
// enabled true, a blank name or nulls are dropped, as is a value that is no object. The Chinese id
// is dropped despite its token, since it normalizes to nothing.
TEST(RetainAccountsTest, KeepsKnownAndMeaningfulAccounts) {
  json accounts = {{"Known", json::object()},
                   {"blank-name", {{"name", " "}}},
                   {"named", {{"name", "x"}}},
                   {"off", {{"enabled", false}}},
                   {"on", {{"enabled", true}}},
                   {"nulls", {{"token", nullptr}}},
                   {"field", {{"token", "t"}}},
                   {"not-object", 5},
                   {"销售", {{"token", "t"}}}};
  channels::retain_known_or_meaningful_accounts(accounts, {"known"});
  EXPECT_EQ(accounts, json({{"Known", json::object()},
                            {"named", {{"name", "x"}}},
                            {"off", {{"enabled", false}}},
                            {"field", {{"token", "t"}}}}));
}

TEST(PruneWeixinBindingsTest, DropsRouteBindingsOfUnknownAccounts) {
  const auto route = [](const json& channel, const json& account) {
    json match = {{"channel", channel}};
    if (!account.is_null()) {
      match["accountId"] = account;
    }
    return json{{"agentId", "a"}, {"match", match}};
  };
  // Telegram (4), the acp type (5) and the bare string (7) are never judged and always stay. With
  // sales known, the wildcard (0) stays, and so does " Sales " (1), which normalizes to sales. The
  // unknown other (2), the missing accountId (3) and the route-typed x (6) go.
  const json bindings = json::array({
      route("wechat", "*"),
      route("openclaw-weixin", " Sales "),
      route("openclaw-weixin", "other"),
      route("openclaw-weixin", nullptr),
      route("telegram", "other"),
      json{{"type", "acp"}, {"match", {{"channel", "wechat"}, {"accountId", "other"}}}},
      json{{"type", "route"}, {"match", {{"channel", "wechat"}, {"accountId", "x"}}}},
      "not an object",
  });
  struct Case {
    std::string name;
    std::set<std::string> known;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {"known ids", {"sales"}, {0, 1, 4, 5, 7}},
      {"no known ids: the wildcard goes too", {}, {4, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = {{"bindings", bindings}};
    channels::prune_weixin_bindings(document, c.known);
    json want = json::array();
    for (std::size_t i : c.kept) {
      want.push_back(bindings[i]);
    }
    EXPECT_EQ(document["bindings"], want);
  }
}

class WeixinIndexTest : public ChannelsTest {};

// An index must be a JSON array. Its strings are trimmed and kept in order, duplicates included,
// while empty strings and other values are skipped. Any other content, text that is not JSON, or a
// missing file gives an empty list.
TEST_F(WeixinIndexTest, IndexReaderAndMergeWithIt) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"texts trimmed, order and duplicates kept", R"([" b1 ", "a2", "", 3, "b1"])",
       {"b1", "a2", "b1"}},
      {"not an array", R"({"a": 1})", {}},
      {"not JSON", "[", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(index_path(), c.file);
    EXPECT_EQ(channels::read_weixin_account_index(), c.want);
  }
  fs::remove(index_path());
  EXPECT_TRUE(channels::read_weixin_account_index().empty());

  // The merge keeps indexed and extra accounts, drops empty unknown ones, adds none.
  write_index({"a1"});
  json document = {
      {"channels",
       {{"wechat",
         {{"accounts",
           {{"a1", json::object()}, {"x9", json::object()}, {"gone", {{"name", ""}}}}}}}}},
      {"bindings", json::array({json{{"match", {{"channel", "wechat"}, {"accountId", "zz"}}}},
                                json{{"match", {{"channel", "wechat"}, {"accountId", "X9"}}}}})}};
  // With a1 indexed and x9 extra, the account gone, which holds only an empty name, is dropped and
  // defaultAccount is set to a1. The binding for zz goes, while the one for X9 stays with its case
  // unchanged, since ids are compared after normalizing.
  channels::merge_weixin_accounts(document, {"x9"});
  EXPECT_EQ(document["channels"]["wechat"],
            json({{"accounts", {{"a1", json::object()}, {"x9", json::object()}}},
                  {"defaultAccount", "a1"}}));
  EXPECT_EQ(document["bindings"].size(), 1u);
  EXPECT_EQ(document["bindings"][0]["match"]["accountId"], "X9");
}

}  // namespace
