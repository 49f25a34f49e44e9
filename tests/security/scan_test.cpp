/*
 * Tests run_security_scan against hand-written configurations, canned address listings and a fake
 * peer program. SetUp installs the fake with an empty skills list, and tests change its output,
 * exit code and delay through FAKE_OPENCLAW_* variables. Most cases compare ids_of the findings
 * from scan_with, so both the set and the order of ids matter. Further tests pin the progress log,
 * the env mode rule, the timeout finding, the serialised JSON, the read-only behaviour and the
 * run_security_scan command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "security/security_fixture.h"
#include "store/store_fixture.h"

namespace {

using namespace security_testing;
using nlohmann::json;

// kPrivateAddresses holds only loopback and private addresses, while kPublicListing adds
// 203.0.113.5.
constexpr const char* kPrivateAddresses = "127.0.0.1\n192.168.1.20\n";
constexpr const char* kPublicListing = "127.0.0.1\n203.0.113.5\n";

// Token auth with kToken48 keeps no_gateway_token out. update merges gateway_extra into gateway,
// overwriting on a clash.
std::string token_config(const json& gateway_extra = json::object()) {
  json document = {{"gateway", {{"auth", {{"mode", "token"}, {"token", kToken48}}}}}};
  document["gateway"].update(gateway_extra);
  return document.dump();
}

class ScanTest : public SecurityTest {
 protected:
  // The empty skills list keeps skill findings out of tests that set no output of their own.
  void SetUp() override {
    SecurityTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    install_fake_openclaw();
    ::setenv("FAKE_OPENCLAW_STDOUT", R"({"skills":[]})", 1);
  }
};

// public_ip needs an exposed bind and a listing that shows a public address, so the prefix-only
// listing and an empty one give none. A missing, broken or password-mode file, or the default
// token, yields no_gateway_token. Only lowercase full triggers unrestricted_file_access, and
// no_https closes every list.
TEST_F(ScanTest, FindingsOfHandWrittenFiles) {
  struct Case {
    const char* name;
    std::string config;
    std::string listing;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"nothing wrong", token_config({{"bind", "loopback"}}), kPublicListing, {"no_https"}},
      {"host 0.0.0.0 with blanks and a loopback bind",
       token_config({{"host", " 0.0.0.0 "}, {"bind", "loopback"}}), kPrivateAddresses,
       {"port_bind_all", "no_https"}},
      {"public address with bind lan", token_config({{"bind", "lan"}}), kPublicListing,
       {"port_bind_all", "public_ip", "no_https"}},
      {"prefix-only listing with bind lan", token_config({{"bind", "lan"}}),
       "    inet 127.0.0.1/8 scope host lo\n    inet 203.0.113.5/24 scope global eth0\n",
       {"port_bind_all", "no_https"}},
      {"listing that cannot be read", token_config({{"bind", "lan"}}), "", {"port_bind_all", "no_https"}},
      {"password mode", R"({"gateway":{"auth":{"mode":"password","password":"pw"}}})", kPrivateAddresses,
       {"no_gateway_token", "no_https"}},
      {"default token", R"({"gateway":{"auth":{"mode":"token","token":"vexlan-gateway-token-00"}}})",
       kPrivateAddresses, {"no_gateway_token", "no_https"}},
      {"no configuration", "", kPublicListing, {"no_gateway_token", "no_https"}},
      {"broken configuration", "{oops", kPublicListing, {"no_gateway_token", "no_https"}},
      {"fileAccess full",
       R"({"gateway":{"auth":{"mode":"token","token":"t1"}},"permissions":{"fileAccess":"full"}})",
       kPrivateAddresses, {"unrestricted_file_access", "no_https"}},
      {"fileAccess Full",
       R"({"gateway":{"auth":{"mode":"token","token":"t1"}},"permissions":{"fileAccess":"Full"}})",
       kPrivateAddresses, {"no_https"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config_path());
    if (!c.config.empty()) {
      write_file(config_path(), c.config);
    }
    EXPECT_EQ(ids_of(scan_with(c.listing)), c.want);
  }
}

// A public address with a loopback bind is only logged, and the private-only line must be absent.
// Each progress line is searched from the previous hit, so they must appear in this order. The
// count is 1, and the token never reaches the log.
TEST_F(ScanTest, PublicAddressWithALoopbackBindIsOnlyLogged) {
  write_file(config_path(), token_config({{"bind", "loopback"}}));
  LogCapture log;
  EXPECT_EQ(ids_of(scan_with(kPublicListing)), std::vector<std::string>{"no_https"});
  const std::string text = log.text();
  EXPECT_NE(text.find("[安全扫描] 检测到公网 IP，但当前服务未对外绑定，跳过公网暴露告警"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("仅有私有/本地 IP"), std::string::npos) << text;
  // The checks announce themselves in their order, and the total closes the scan.
  std::size_t at = 0;
  for (const char* line : {"开始安全风险检测...", "检查服务端口绑定...", "检查 IP 地址类型...",
                           "检查 Gateway Token...", "检查已安装技能库...", "检查配置文件权限...",
                           "检查 AI 文件访问权限...", "扫描完成，发现 1 个风险项"}) {
    at = text.find(std::string("[安全扫描] ") + line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  EXPECT_EQ(text.find(kToken48), std::string::npos);
}

// 01644 adds the sticky bit and is not flagged, matching the four-digit rule of
// loose_env_file_mode. A flagged env_file_perms comes first because the config is clean, and its
// description embeds the mode text, which equals the case name.
TEST_F(ScanTest, EnvFileModes) {
  write_file(config_path(), token_config());
  struct Case {
    const char* name;
    mode_t mode;
    bool want;
  };
  const std::vector<Case> cases = {
      {"644", 0644, true},  {"640", 0640, false}, {"600", 0600, false},
      {"700", 0700, false}, {"four digits (sticky 0644)", 01644, false}, {"604", 0604, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_env(c.mode);
    const auto issues = scan_with(kPrivateAddresses);
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.front().id == "env_file_perms", c.want);
    if (c.want) {
      EXPECT_EQ(issues.front().description, std::string("~/.openclaw/env 文件权限为 ") + c.name +
                                                "，其他用户可能读取其中的 API Key 等敏感信息。");
    }
  }
}

// A quote and $( ) in the folder name must not split the path: the 0644 env file there is still
// flagged.
TEST_F(ScanTest, EnvFilePathIsQuotedForTheShell) {
  const fs::path state = m_root / "it's a $(state)";
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  write_file(state / "openclaw.json", token_config());
  write_file(state / "env", "");
  ::chmod((state / "env").c_str(), 0644);
  EXPECT_EQ(ids_of(scan_with(kPrivateAddresses)), (std::vector<std::string>{"env_file_perms", "no_https"}));
}

// Only skill-category ids are kept. The JSON is found past colour escapes, a log line holding a
// stray brace, and a leading log line before an installed list. A bare array yields no list here,
// unlike skill_entries called on it directly, so the check is unfinished. A non-zero exit, no
// JSON, bad JSON or a skills object also give skills_check_incomplete. tmux matches shell and sys
// matches system, while weather is clean.
TEST_F(ScanTest, SkillFindingsFromOddOutput) {
  write_file(config_path(), token_config());
  struct Case {
    const char* name;
    std::string output;
    int exit_code;
    std::vector<std::string> want;
  };
  const std::string pretty =
      "\x1b[33m[plugins] loading {bundled\x1b[0m\n"
      "{\n"
      "  \"skills\": [\n"
      "    {\"name\": \"\x1b[1mtmux\x1b[0m\", \"description\": \"Drives a \x1b[31mshell\x1b[0m in tmux\"},\n"
      "    {\"name\": \"weather\", \"description\": \"Forecasts {and} more\"},\n"
      "    {\"name\": \"sys\", \"description\": \"Reads the SYSTEM clock\"}\n"
      "  ]\n"
      "}\n"
      "done\n";
  const std::vector<Case> cases = {
      {"name with @, / and blanks", R"({"skills":[{"name":"@acme/root tools"}]})", 0,
       {"skill_risk__acme_root_tools"}},
      {"a bare array gives only its first element, which is no list", R"([{"name":"shell"}])", 0,
       {"skills_check_incomplete"}},
      {"colour codes and a stray brace before a pretty object", pretty, 0,
       {"skill_risk_tmux", "skill_risk_sys"}},
      {"installed list", R"(log line
{"installed":[{"id":"exec-helper"},{"id":"calm"}]})", 0, {"skill_risk_exec-helper"}},
      {"failing skills list", R"({"skills":[{"name":"shell"}]})", 1, {"skills_check_incomplete"}},
      {"no JSON", "no skills here\n", 0, {"skills_check_incomplete"}},
      {"unparsable JSON", "{\"skills\": [oops]}", 0, {"skills_check_incomplete"}},
      {"unexpected shape", R"({"skills":{"shell":{}}})", 0, {"skills_check_incomplete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("FAKE_OPENCLAW_STDOUT", c.output.c_str(), 1);
    ::setenv("FAKE_OPENCLAW_EXIT", std::to_string(c.exit_code).c_str(), 1);
    std::vector<std::string> skills;
    for (const auto& issue : scan_with(kPrivateAddresses)) {
      if (issue.category == "skills") {
        skills.push_back(issue.id);
      }
    }
    EXPECT_EQ(skills, c.want);
  }
}

// The fake sleeps 5 seconds against the 1-second limit passed as the second argument. The result
// is an unfixable medium skills finding whose title carries the limit and whose detail mentions
// the timeout. The sleep variable is cleared at once so later scans in this process do not wait.
TEST_F(ScanTest, SkillsListPastItsLimitIsAnUnfinishedCheck) {
  write_file(config_path(), token_config());
  ::setenv("FAKE_OPENCLAW_STDOUT", "", 1);
  ::setenv("FAKE_OPENCLAW_SLEEP_MS", "5000", 1);
  const auto findings = security::run_security_scan(
      []() -> Result<std::string> { return std::string(kPrivateAddresses); }, 1);
  ::unsetenv("FAKE_OPENCLAW_SLEEP_MS");
  EXPECT_EQ(ids_of(findings), (std::vector<std::string>{"skills_check_incomplete", "no_https"}));
  ASSERT_FALSE(findings.empty());
  const auto& unfinished = findings.front();
  EXPECT_EQ(unfinished.title, "技能检查未完成：执行 openclaw 超时（1秒）");
  EXPECT_EQ(unfinished.severity, "medium");
  EXPECT_EQ(unfinished.category, "skills");
  EXPECT_FALSE(unfinished.fixable);
  EXPECT_TRUE(unfinished.detail && unfinished.detail->find("超时") != std::string::npos);
}

// The whole JSON of each finding is pinned, keys in declared order and detail null when absent.
// bind lan on 19001 with a public listing gives both exposure findings and no token is set. a
// b@c/d matches rm through Format and gets an underscored id, while plain stays clean. The config
// is compared last to show the scan wrote nothing.
TEST_F(ScanTest, FindingsSerialiseWithTheirTexts) {
  write_file(config_path(), R"({"gateway":{"bind":"lan","port":19001}})");
  ::setenv("FAKE_OPENCLAW_STDOUT", R"({"skills":[{"name":"a b@c/d","description":"Format disks"},{"name":"plain"}]})",
           1);
  write_env(0644);
  json all = json::array();
  for (const auto& issue : scan_with(kPublicListing)) {
    all.push_back(json::parse(security::to_json(issue).dump()));
    // Key order is part of the record.
    EXPECT_EQ(security::to_json(issue).dump().substr(0, 7), "{\"id\":\"");
  }
  const json want = json::parse(R"JSON([
{"id":"port_bind_all","title":"服务端口绑定到所有网络接口","description":"OpenClaw Gateway 绑定在 0.0.0.0:19001，意味着所有网络接口（含公网）都可以访问该服务。","severity":"high","fixable":false,"fixed":false,"category":"exposure","detail":"编辑 ~/.openclaw/openclaw.json，将 gateway.bind 设为 \"loopback\"，或将 gateway.customBindHost 设为 \"127.0.0.1\"，以仅允许本机访问。"},
{"id":"public_ip","title":"检测到公网 IP 地址","description":"本机存在公网 IP 地址，如果 OpenClaw 绑定在 0.0.0.0，互联网用户可能直接访问服务。","severity":"high","fixable":false,"fixed":false,"category":"network","detail":"建议使用防火墙限制 19001 端口的外部访问，或者将服务绑定到 127.0.0.1。"},
{"id":"no_gateway_token","title":"未配置 Gateway 安全令牌","description":"OpenClaw Gateway 使用默认令牌或未配置令牌，任何知道端口的人都可以未授权访问。","severity":"high","fixable":true,"fixed":false,"category":"auth","detail":"点击一键修复可自动生成一个安全的随机令牌。"},
{"id":"skill_risk_a_b_c_d","title":"技能 \"a b@c/d\" 可能存在安全风险","description":"该技能包含敏感关键词，可能拥有系统命令执行或文件删除权限。 描述: Format disks","severity":"medium","fixable":false,"fixed":false,"category":"skills","detail":"请审查技能 \"a b@c/d\" 的源代码和权限声明，确认其安全性。如不再需要，可将其卸载。"},
{"id":"env_file_perms","title":"环境变量文件权限过宽","description":"~/.openclaw/env 文件权限为 644，其他用户可能读取其中的 API Key 等敏感信息。","severity":"medium","fixable":true,"fixed":false,"category":"permissions","detail":"运行 chmod 600 ~/.openclaw/env 限制文件权限。"},
{"id":"no_https","title":"服务未使用 HTTPS 加密","description":"OpenClaw Gateway 使用 HTTP 明文传输，通信内容（含 API Key）可能被中间人窃取。","severity":"low","fixable":false,"fixed":false,"category":"service","detail":"如果通过公网访问，建议使用 Nginx/Caddy 反向代理并启用 HTTPS。本地开发环境可忽略此项。"}
])JSON");
  EXPECT_EQ(all, want);
  EXPECT_EQ(security::to_json(security::SecurityIssue{"x", "t", "d", "low", false, false, "service", std::nullopt})
                .dump(),
            R"({"id":"x","title":"t","description":"d","severity":"low","fixable":false,"fixed":false,"category":"service","detail":null})");
  // The scan only reads.
  EXPECT_EQ(read_file(config_path()), R"({"gateway":{"bind":"lan","port":19001}})");
}

// The command answers a bare JSON array whose last finding is no_https.
TEST_F(ScanTest, CommandAnswersTheFindingsArray) {
  write_file(config_path(), token_config());
  const auto answer = store_testing::call_command("run_security_scan", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json findings = json::parse(answer.json_text);
  ASSERT_TRUE(findings.is_array());
  EXPECT_EQ(findings.back()["id"], "no_https");
}

}  // namespace
