// Feishu/Lark QR app registration against loopback fakes of the two accounts services, and the
// account it writes into openclaw.json.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channels/feishu_qr.h"
#include "store/store_fixture.h"
#include "support/feishu_accounts.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::FakeFeishuAccounts;
using testing_support::HttpReply;

// Exact form body of the begin request; every successful start must send "action=init" first and
// then this.
constexpr const char* kBegin = "action=begin&archetype=PersonalAgent&auth_method=client_secret&request_user_info=open_id";

// Two fake accounts services, one per brand. Their origins are exported through the environment
// variables the commands read, so no request leaves loopback.
class FeishuQrTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // An ASSERT in SetUp ends the test when a fake failed to start.
    ASSERT_TRUE(m_feishu.ok());
    ASSERT_TRUE(m_lark.ok());
    ::setenv("VEXLAN_FEISHU_ACCOUNTS_ORIGIN", m_feishu.origin().c_str(), 1);
    ::setenv("VEXLAN_LARK_ACCOUNTS_ORIGIN", m_lark.origin().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VEXLAN_FEISHU_ACCOUNTS_ORIGIN");
    ::unsetenv("VEXLAN_LARK_ACCOUNTS_ORIGIN");
    StoreTest::TearDown();
  }

  // The default empty object sends no domain at all, which the start test shows is treated as
  // feishu.
  store_testing::Answer start(const json& args = json::object()) { return call_command("start_feishu_qr_login", args); }
  // Always polls with device code DC-2048, the code the fake hands out by default. The account
  // name is sent as null unless given.
  store_testing::Answer poll(const std::string& domain, const json& account_id = "sales",
                             const json& name = nullptr) {
    return call_command("poll_feishu_qr_login",
                        {{"deviceCode", "DC-2048"}, {"domain", domain}, {"accountId", account_id}, {"accountName", name}});
  }
  // Returns the decoded error text. On an unexpected success it returns "", so any starts_with
  // check against a non-empty prefix fails as well.
  static std::string failure(const store_testing::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json_text;
    return answer.ok ? "" : json::parse(answer.json_text).get<std::string>();
  }

  FakeFeishuAccounts m_feishu;
  FakeFeishuAccounts m_lark;
};

// Worked cases: a null or missing interval becomes 5 and a missing expire_in becomes 600. The
// from/tp pair is appended to an existing query but placed before a fragment, and a bare "?" gets
// no stray "&". A 400 reply is still parsed, and "CLIENT_SECRET" does not count as client_secret.
TEST_F(FeishuQrTest, StartAnswersAndFailures) {
  const std::string parse = "解析飞书登录接口响应失败: ";
  struct Case {
    std::string name;
    // Left empty, the fake's default init answer is used; begin works the same way.
    std::optional<std::string> init;   // the init answer, when not the default
    std::optional<std::string> begin;  // the begin answer, when not the default
    // Only applied when a begin answer is scripted.
    int begin_status = 200;
    // Errors are compared as prefixes, so for example "init not JSON" only requires the parse
    // prefix.
    std::string want_error;            // empty: success
    // A value starting with "/" is relative to this case's fake origin.
    std::string want_qr_url = {};
    std::uint64_t want_interval = 0;
    std::uint64_t want_expire_in = 600;
  } cases[] = {
      {"defaults of the fake", {}, {}, 200, "", "/verify?user_code=UC-2048&from=oc_onboard&tp=ob_cli_app", 0, 600},
      {"interval null and no expire_in", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x","interval":null})",
       200, "", "https://open.example/x?from=oc_onboard&tp=ob_cli_app", 5, 600},
      {"existing query and fragment kept", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/q?user_code=A%20B&x=1#top","interval":7,"expire_in":120,"extra":{"a":1}})",
       200, "", "https://open.example/q?user_code=A%20B&x=1&from=oc_onboard&tp=ob_cli_app#top", 7, 120},
      {"empty query", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/q?"})", 200, "",
       "https://open.example/q?from=oc_onboard&tp=ob_cli_app", 5, 600},
      {"a status other than 2xx is not examined", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x"})", 400, "",
       "https://open.example/x?from=oc_onboard&tp=ob_cli_app", 5, 600},
      {"methods without client_secret", R"({"supported_auth_methods":["password","CLIENT_SECRET"]})", {}, 200,
       "当前环境不支持飞书 client_secret 登录方式"},
      {"no methods", R"({"supported_auth_methods":[]})", {}, 200, "当前环境不支持飞书 client_secret 登录方式"},
      {"no supported_auth_methods", R"({"methods":["client_secret"]})", {}, 200,
       parse + "missing field `supported_auth_methods`"},
      {"a method that is not a text", R"({"supported_auth_methods":["client_secret",1]})", {}, 200,
       parse + "`supported_auth_methods`: invalid type: number, expected a string"},
      {"init not JSON", "<html>busy</html>", {}, 200, parse},
      {"init not an object", R"(["client_secret"])", {}, 200,
       parse + "invalid type: array, expected struct FeishuRegistrationInitResponse"},
      {"negative interval", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x","interval":-1})",
       200, parse + "`interval`: invalid value: integer `-1`, expected an unsigned integer"},
      {"fractional interval", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x","interval":1.5})",
       200, parse + "`interval`: invalid type: floating point `1.5`, expected an unsigned integer"},
      {"interval given twice", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x","interval":5,"interval":6})",
       200, parse + "duplicate member \"interval\""},
      {"quoted expire_in", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"https://open.example/x","expire_in":"600"})",
       200, parse + "`expire_in`: invalid type: string \"600\", expected an unsigned integer"},
      {"no device code", {}, R"({"user_code":"u","verification_uri_complete":"https://open.example/x"})", 200,
       parse + "missing field `device_code`"},
      {"null user code", {}, R"({"device_code":"d","user_code":null,"verification_uri_complete":"https://open.example/x"})",
       200, parse + "`user_code`: invalid type: null, expected a string"},
      {"link that is not an address", {},
       R"({"device_code":"d","user_code":"u","verification_uri_complete":"not a link"})", 200,
       "解析飞书二维码地址失败: "},
  };
  // Each case gets a fresh fake and repoints the variable, so scripts and recorded bodies never
  // carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFeishuAccounts feishu;
    ::setenv("VEXLAN_FEISHU_ACCOUNTS_ORIGIN", feishu.origin().c_str(), 1);
    if (c.init) {
      feishu.script("init", *c.init);
    }
    if (c.begin) {
      feishu.script("begin", {HttpReply{c.begin_status, "application/json", *c.begin}});
    }
    const auto answer = start();
    if (!c.want_error.empty()) {
      EXPECT_TRUE(failure(answer).starts_with(c.want_error)) << answer.json_text;
      continue;
    }
    ASSERT_TRUE(answer.ok) << answer.json_text;
    // ordered_json keeps the answer's key order, which the next check requires exactly.
    const auto got = nlohmann::ordered_json::parse(answer.json_text);
    std::vector<std::string> keys;
    for (const auto& item : got.items()) {
      keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"qr_url", "user_code", "device_code", "interval", "expire_in", "domain"}));
    const std::string want_url = c.want_qr_url.starts_with("/") ? feishu.origin() + c.want_qr_url : c.want_qr_url;
    EXPECT_EQ(got["qr_url"], want_url);
    EXPECT_EQ(got["interval"], c.want_interval);
    EXPECT_EQ(got["expire_in"], c.want_expire_in);
    EXPECT_EQ(got["domain"], "feishu");
    // Success cases send exactly two requests, init then begin.
    EXPECT_EQ(feishu.bodies(), (std::vector<std::string>{"action=init", kBegin}));
  }
}

// " LARK " is trimmed and matched without case, so only the lark fake sees requests: two form
// POSTs to the same path.
TEST_F(FeishuQrTest, StartRequestsAreFormPostsToTheBrandsService) {
  const auto answer = start({{"domain", " LARK "}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text)["domain"], "lark");
  EXPECT_EQ(json::parse(answer.json_text)["device_code"], "DC-2048");
  EXPECT_TRUE(m_feishu.requests().empty());
  const auto seen = m_lark.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/oauth/v1/app/registration");
    EXPECT_EQ(request.content_type, "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(seen[1].body, kBegin);

  // Every other value tried here, including absence, "Feishu", "larksuite" and "", selects feishu.
  for (const json& domain : {json(nullptr), json("feishu"), json("Feishu"), json("larksuite"), json("")}) {
    SCOPED_TRACE(domain.dump());
    const auto other = start(domain.is_null() ? json::object() : json{{"domain", domain}});
    ASSERT_TRUE(other.ok) << other.json_text;
    EXPECT_EQ(json::parse(other.json_text)["domain"], "feishu");
  }
}

// Worked cases: a client id without a secret is still pending. When the feishu service answers for
// a lark tenant, the poll is repeated once against lark and that answer is used. Only the exact
// brand "lark" triggers this, so "Lark" stays pending.
TEST_F(FeishuQrTest, PollOutcomesAndTheLarkSwitch) {
  struct Case {
    std::string name;
    std::string domain;
    std::string feishu_answer;
    std::string lark_answer;
    // Exact number of requests each fake must receive, proving when the lark switch happens.
    std::size_t feishu_requests, lark_requests;
    // An empty status means the command must fail with want_message as a prefix.
    std::string want_status;  // empty: the command fails
    std::string want_message;
  } cases[] = {
      {"no error", "feishu", "{}", "", 1, 0, "pending", "等待扫码确认"},
      {"authorization pending", "feishu", R"({"error":"authorization_pending"})", "", 1, 0, "pending", "等待扫码确认"},
      {"slow down", "feishu", R"({"error":"slow_down","error_description":"later"})", "", 1, 0, "pending", "请继续等待扫码确认"},
      {"denied", "feishu", R"({"error":"access_denied"})", "", 1, 0, "denied", "登录已被取消"},
      {"expired", "feishu", R"({"error":"expired_token"})", "", 1, 0, "expired", "二维码已过期，请重新生成"},
      {"unknown without description", "feishu", R"({"error":"weird","error_description":null})", "", 1, 0, "error",
       "weird: 未知错误"},
      {"unknown with description", "feishu", R"({"error":"weird","error_description":"服务维护中"})", "", 1, 0, "error",
       "weird: 服务维护中"},
      {"client id without secret", "feishu", R"({"client_id":"cli_1","user_info":{"open_id":"ou_1"}})", "", 1, 0,
       "pending", "等待扫码确认"},
      {"client id without secret, denied", "feishu", R"({"client_id":"cli_1","error":"access_denied"})", "", 1, 0,
       "denied", "登录已被取消"},
      {"not JSON", "feishu", "upstream timeout", "", 1, 0, "", "解析飞书登录接口响应失败: "},
      {"wrong type", "feishu", R"({"client_id":5})", "", 1, 0, "",
       "解析飞书登录接口响应失败: `client_id`: invalid type: number, expected a string"},
      {"user info not an object", "feishu", R"({"user_info":"lark"})", "", 1, 0, "",
       "解析飞书登录接口响应失败: `user_info`: invalid type: string, expected struct FeishuRegistrationPollUserInfo"},
      {"lark tenant answered on feishu", "feishu", R"({"user_info":{"tenant_brand":"lark"}})",
       R"({"error":"slow_down"})", 1, 1, "pending", "请继续等待扫码确认"},
      {"brand already lark: no second request", "lark", "", R"({"user_info":{"tenant_brand":"lark"}})", 0, 1,
       "pending", "等待扫码确认"},
      {"tenant brand other than lark exactly", "feishu", R"({"user_info":{"tenant_brand":"Lark"}})", "", 1, 0,
       "pending", "等待扫码确认"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFeishuAccounts feishu;
    FakeFeishuAccounts lark;
    ::setenv("VEXLAN_FEISHU_ACCOUNTS_ORIGIN", feishu.origin().c_str(), 1);
    ::setenv("VEXLAN_LARK_ACCOUNTS_ORIGIN", lark.origin().c_str(), 1);
    if (!c.feishu_answer.empty()) {
      // Only the "denied" case replies 400, showing that the error field is still read from a
      // non-2xx reply.
      feishu.script("poll", {HttpReply{c.name == "denied" ? 400 : 200, "application/json", c.feishu_answer}});
    }
    if (!c.lark_answer.empty()) {
      lark.script("poll", c.lark_answer);
    }
    const auto answer = poll(c.domain);
    if (c.want_status.empty()) {
      EXPECT_TRUE(failure(answer).starts_with(c.want_message)) << answer.json_text;
    } else {
      ASSERT_TRUE(answer.ok) << answer.json_text;
      // Compares the exact text, so status must come before message.
      EXPECT_EQ(answer.json_text, nlohmann::ordered_json({{"status", c.want_status}, {"message", c.want_message}}).dump());
    }
    EXPECT_EQ(feishu.requests().size(), c.feishu_requests);
    EXPECT_EQ(lark.requests().size(), c.lark_requests);
    for (const auto& body : feishu.bodies()) {
      EXPECT_EQ(body, "action=poll&device_code=DC-2048");
    }
    // No outcome in this table writes openclaw.json, whether it is pending, denied, an error or a
    // failed parse.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
  }
}

TEST_F(FeishuQrTest, ConfirmedPollWritesTheAccount) {
  struct Case {
    std::string name;
    std::string domain;
    std::string feishu_answer;
    std::size_t lark_requests;
    std::string want_brand;
  } cases[] = {
      {"feishu", "feishu", R"({"client_id":"cli_a","client_secret":"sec_a","user_info":{"open_id":"ou_1","tenant_brand":"feishu"}})", 0,
       "feishu"},
      {"switched to lark", "feishu", R"({"user_info":{"tenant_brand":"lark"}})", 1, "lark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's fakes are reused across cases, so lark requests are counted as the difference
    // from lark_before.
    m_feishu.script("poll", c.feishu_answer);
    m_lark.script("poll", R"({"client_id":"cli_a","client_secret":"sec_a","user_info":{"tenant_brand":"lark"}})");
    // Rewritten for every case; the write must append "feishu" after the existing "memory-core".
    write_file(config_path(), R"({"plugins":{"allow":["memory-core"]}})");
    const std::size_t lark_before = m_lark.requests().size();
    // Padded id and name are trimmed: " sales " becomes "sales" and "  海外客服号 " becomes "海外客服号".
    const auto answer = poll(c.domain, " sales ", "  海外客服号 ");
    ASSERT_TRUE(answer.ok) << answer.json_text;
    EXPECT_EQ(answer.json_text, R"({"status":"success","message":"飞书扫码登录成功，配置已写入账号 sales"})");
    EXPECT_EQ(m_lark.requests().size() - lark_before, c.lark_requests);
    const json written = json::parse(read_file(config_path()));
    const json& feishu = written["channels"]["feishu"];
    // The domain follows the tenant brand. In the second case the feishu answer has no
    // credentials, so the credentials and the "lark" brand come from the lark poll.
    EXPECT_EQ(feishu["domain"], c.want_brand);
    EXPECT_EQ(feishu["defaultAccount"], "sales");
    EXPECT_EQ(feishu["accounts"]["sales"],
              (json{{"appId", "cli_a"}, {"appSecret", "sec_a"}, {"domain", c.want_brand}, {"name", "海外客服号"}}));
    EXPECT_EQ(written["plugins"]["allow"], (json{"memory-core", "feishu"}));
    EXPECT_EQ(written["plugins"]["bundledDiscovery"], "compat");
    EXPECT_EQ(written["plugins"]["entries"]["feishu"], (json{{"enabled", true}}));
  }
}

TEST_F(FeishuQrTest, FailedWritesLeaveTheFileAsItWas) {
  // Credentials without user_info confirm at once, so each failure below comes from writing the
  // file.
  m_feishu.script("poll", R"({"client_id":"cli_a","client_secret":"sec_a"})");
  // A blank id is rejected after trimming; each other case names the first part of the file that
  // is not an object.
  struct Case {
    std::string name, file;
    json account_id;
    std::string want;
  } cases[] = {
      {"blank account id", R"({"channels":{}})", "  ", "飞书扫码写入账号不能为空"},
      {"feishu not an object", "{\n  \"channels\": {\"feishu\": 5}\n}", "sales", "飞书渠道配置格式无效"},
      {"channels not an object", R"({"channels":[]})", "sales", "配置格式无效: channels 不是对象"},
      {"plugins not an object", R"({"plugins":"all"})", "sales", "配置格式无效: plugins 不是对象"},
      {"plugin entries not an object", R"({"plugins":{"entries":[1]}})", "sales", "配置格式无效: plugins.entries 不是对象"},
      {"root not an object", R"([1,2])", "sales", "配置格式无效: 根节点 不是对象"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.file);
    EXPECT_EQ(failure(poll("feishu", c.account_id)), c.want);
    // Byte-for-byte comparison, so even the newlines of the second case must survive.
    EXPECT_EQ(read_file(config_path()), c.file);
  }
}

// A server that never replies, a closed loopback port and an unresolvable host must all fail start
// and poll with the request prefix.
TEST_F(FeishuQrTest, RequestsThatCannotComplete) {
  testing_support::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::closed_port());
  for (const std::string& origin : {silent.origin(), closed, std::string("http://feishu.example")}) {
    SCOPED_TRACE(origin);
    // Both brands point at the same origin, and the one-second timeout keeps the silent case
    // short.
    const channels::FeishuAccountsService service{origin, origin, 1s};
    const auto started = channels::start_feishu_qr_login(std::nullopt, service);
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().starts_with("请求飞书登录接口失败: ")) << started.error();
    const auto polled = channels::poll_feishu_qr_login("DC", "feishu", "sales", std::nullopt, service);
    ASSERT_FALSE(polled.has_value());
    EXPECT_TRUE(polled.error().starts_with("请求飞书登录接口失败: ")) << polled.error();
  }
  // The service the commands use by default waits 20 seconds.
  EXPECT_EQ(channels::feishu_accounts_service().timeout, 20s);
}

// Checks the document transformation on its own, with no file or network.
TEST(FeishuAccountWrite, DocumentChanges) {
  const channels::FeishuAppCredentials app{"cli_new", "sec_new", "feishu"};
  // Worked cases: existing enabled false becomes true while dmPolicy "open" and defaultAccount
  // "main" stay. Domain is overwritten by the app's. An account merges new keys over its old ones,
  // keeping its old name when the given name is blank. A non-array allow is left untouched.
  // entries.feishu is replaced by {enabled:true}, losing its config. A blank or non-text default,
  // or a non-object accounts or account, is replaced.
  struct Case {
    std::string name;
    json before;
    std::string account_id;
    std::optional<std::string> account_name;
    json want_feishu;
    json want_plugins;
  } cases[] = {
      {"empty document", json::object(), "default", std::nullopt,
       {{"enabled", true}, {"dmPolicy", "pairing"}, {"groupPolicy", "allowlist"}, {"connectionMode", "websocket"},
        {"domain", "feishu"}, {"defaultAccount", "default"},
        {"accounts", {{"default", {{"appId", "cli_new"}, {"appSecret", "sec_new"}, {"domain", "feishu"}}}}}},
       {{"allow", {"feishu"}}, {"entries", {{"feishu", {{"enabled", true}}}}}}},
      {"existing channel keeps its choices and default",
       {{"channels", {{"feishu", {{"enabled", false}, {"dmPolicy", "open"}, {"domain", "lark"}, {"defaultAccount", "main"},
                                  {"accounts", {{"main", {{"appId", "cli_main"}}}, {"sales", {{"proxy", "http://p"}, {"name", "旧名"}}}}}}}}},
        {"plugins", {{"allow", "everything"}, {"entries", {{"feishu", {{"enabled", false}, {"config", {{"a", 1}}}}}, {"other", {{"enabled", true}}}}}}}},
       "sales", "   ",
       {{"enabled", true}, {"dmPolicy", "open"}, {"groupPolicy", "allowlist"}, {"connectionMode", "websocket"},
        {"domain", "feishu"}, {"defaultAccount", "main"},
        {"accounts", {{"main", {{"appId", "cli_main"}}},
                      {"sales", {{"proxy", "http://p"}, {"name", "旧名"}, {"appId", "cli_new"}, {"appSecret", "sec_new"}, {"domain", "feishu"}}}}}},
       {{"allow", "everything"}, {"entries", {{"feishu", {{"enabled", true}}}, {"other", {{"enabled", true}}}}}}},
      {"blank default replaced, accounts not an object replaced",
       {{"channels", {{"feishu", {{"defaultAccount", "  "}, {"accounts", json::array()}}}}}, {"plugins", {{"allow", {"feishu"}}}}},
       "account-2", "运营号",
       {{"enabled", true}, {"dmPolicy", "pairing"}, {"groupPolicy", "allowlist"}, {"connectionMode", "websocket"},
        {"domain", "feishu"}, {"defaultAccount", "account-2"},
        {"accounts", {{"account-2", {{"appId", "cli_new"}, {"appSecret", "sec_new"}, {"domain", "feishu"}, {"name", "运营号"}}}}}},
       {{"allow", {"feishu"}}, {"entries", {{"feishu", {{"enabled", true}}}}}}},
      {"default that is not a text replaced, account that is not an object replaced",
       {{"channels", {{"feishu", {{"defaultAccount", 3}, {"accounts", {{"ops", "x"}}}}}}}, {"plugins", {{"entries", json::object()}}}},
       "ops", std::nullopt,
       {{"enabled", true}, {"dmPolicy", "pairing"}, {"groupPolicy", "allowlist"}, {"connectionMode", "websocket"},
        {"domain", "feishu"}, {"defaultAccount", "ops"},
        {"accounts", {{"ops", {{"appId", "cli_new"}, {"appSecret", "sec_new"}, {"domain", "feishu"}}}}}},
       {{"allow", {"feishu"}}, {"entries", {{"feishu", {{"enabled", true}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after = channels::with_feishu_account(c.before, c.account_id, c.account_name, app);
    ASSERT_TRUE(after.has_value()) << after.error();
    // Only the feishu channel and the plugins section are compared; the rest of the document is
    // not checked here.
    EXPECT_EQ((*after)["channels"]["feishu"], c.want_feishu);
    EXPECT_EQ((*after)["plugins"], c.want_plugins);
  }
}

}  // namespace
