/*
 * Tests fix_security_issues, which handles the requested ids in order. It repairs no_gateway_token
 * by writing a fresh token into the config file and env_file_perms by setting the env file to
 * 0600. Other ids are reported as failed, along with manual instructions. The SecurityTest fixture
 * provides the temporary config and env paths, and LogCapture collects the log lines each test
 * checks alongside the result fields and files. The last test reaches the same routine through the
 * fix_security_issues command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "security/fix.h"
#include "security/security_fixture.h"
#include "store/store_fixture.h"

namespace {

using namespace security_testing;
using nlohmann::json;
using Ids = std::vector<std::string>;

// True only for a string of exactly 48 lowercase hex characters, the form a generated token takes.
bool is_hex48(const json& value) {
  return value.is_string() && std::regex_match(value.get<std::string>(), std::regex("[0-9a-f]{48}"));
}

class FixTest : public SecurityTest {
 protected:
  // Re-reads the file on each call, so it shows what the latest fix wrote.
  json config() const { return json::parse(read_file(config_path())); }
};

// An empty request succeeds with null manual_instructions and never creates the config file.
TEST_F(FixTest, EmptyRequest) {
  const auto result = security::fix_security_issues({});
  EXPECT_EQ(security::to_json(result).dump(),
            R"({"success":true,"message":"没有需要修复的问题","fixed_ids":[],"failed_ids":[],"manual_instructions":null})");
  EXPECT_FALSE(fs::exists(config_path()));
}

// The token fix adds auth with mode token and a hex token while port and models stay as written.
// The log must record each step but never the token value itself.
TEST_F(FixTest, BothFixableIds) {
  write_file(config_path(), R"({"gateway":{"port":19001},"models":{"mode":"merge"}})");
  write_env(0644);
  LogCapture log;
  const auto result = security::fix_security_issues({"no_gateway_token", "env_file_perms"});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "成功修复 2 个安全问题");
  EXPECT_EQ(result.fixed_ids, (Ids{"no_gateway_token", "env_file_perms"}));
  EXPECT_TRUE(result.failed_ids.empty());
  EXPECT_EQ(result.manual_instructions, std::nullopt);
  EXPECT_EQ(store_testing::file_mode(env_path()), 0600u);
  const json doc = config();
  EXPECT_EQ(doc["gateway"]["auth"]["mode"], "token");
  ASSERT_TRUE(is_hex48(doc["gateway"]["auth"]["token"]));
  EXPECT_EQ(doc["gateway"]["port"], 19001);
  EXPECT_EQ(doc["models"], json({{"mode", "merge"}}));
  const std::string text = log.text();
  EXPECT_EQ(text.find(doc["gateway"]["auth"]["token"].get<std::string>()), std::string::npos) << text;
  for (const char* line : {"[安全修复] 开始修复 2 个问题...", "[安全修复] 生成 Gateway Token...",
                           "[安全修复] Gateway Token 已生成并保存", "[安全修复] 修复环境变量文件权限...",
                           "[安全修复] 文件权限已修复为 600", "[安全修复] 修复完成: 成功=2, 失败=0"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // A second fix makes a new token.
  const std::string first = doc["gateway"]["auth"]["token"];
  EXPECT_TRUE(security::fix_security_issues({"no_gateway_token"}).success);
  EXPECT_NE(config()["gateway"]["auth"]["token"], first);
}

// An empty before removes the file first. The fix creates a missing file, gateway or auth and
// keeps keys such as password and bind. Erasing the random token lets the rest be compared
// exactly.
TEST_F(FixTest, TokenFixOnDifferentDocuments) {
  struct Case {
    const char* name;
    std::string before;  // empty: no file
    json want_without_token;  // the document after, token removed
  };
  const std::vector<Case> cases = {
      {"no file", "", {{"gateway", {{"auth", {{"mode", "token"}}}}}}},
      {"no gateway", R"({"agents":{"defaults":{}}})",
       {{"agents", {{"defaults", json::object()}}}, {"gateway", {{"auth", {{"mode", "token"}}}}}}},
      {"password kept, mode overwritten",
       R"({"gateway":{"auth":{"mode":"password","password":"pw","token":"old"},"bind":"lan"}})",
       {{"gateway", {{"auth", {{"mode", "token"}, {"password", "pw"}}}, {"bind", "lan"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config_path());
    if (!c.before.empty()) {
      write_file(config_path(), c.before);
    }
    const auto result = security::fix_security_issues({"no_gateway_token"});
    EXPECT_EQ(result.fixed_ids, Ids{"no_gateway_token"});
    json after = config();
    ASSERT_TRUE(is_hex48(after["gateway"]["auth"]["token"]));
    after["gateway"]["auth"].erase("token");
    EXPECT_EQ(after, c.want_without_token);
  }
}

// For each unusable shape the fix fails, returns manual instructions, logs the save failure and
// leaves the file byte for byte as written.
TEST_F(FixTest, TokenFixLeavesUnusableDocumentsAlone) {
  write_file(config_path(), R"({"gateway":{"port":19002}})");
  const std::string manual_for_19002 = security::manual_security_instructions(19002);
  struct Case {
    const char* name;
    std::string before;
  };
  const std::vector<Case> cases = {
      {"gateway a string", R"({"gateway":"lan"})"},
      {"gateway.auth a string", R"({"gateway":{"auth":"token"}})"},
      {"root an array", R"([1,2])"},
      {"broken JSON", R"({"gateway":)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.before);
    LogCapture log;
    const auto result = security::fix_security_issues({"no_gateway_token"});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "修复失败，请参考手动防护建议");
    EXPECT_EQ(result.failed_ids, Ids{"no_gateway_token"});
    EXPECT_TRUE(result.manual_instructions);
    EXPECT_EQ(read_file(config_path()), c.before);
    EXPECT_NE(log.text().find("[安全修复] 保存 Gateway Token 失败: "), std::string::npos) << log.text();
  }
}

// port_bind_all is refused and logged, so a mixed request reports a count message with success
// false. The manual text takes 19003 from the config's port.
TEST_F(FixTest, RefusedIdsAndTheManualText) {
  write_file(config_path(), R"({"gateway":{"port":19003}})");
  LogCapture log;
  const auto result = security::fix_security_issues({"no_gateway_token", "port_bind_all"});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "已修复 1 个问题，1 个需手动处理");
  EXPECT_EQ(result.fixed_ids, Ids{"no_gateway_token"});
  EXPECT_EQ(result.failed_ids, Ids{"port_bind_all"});
  EXPECT_EQ(result.manual_instructions,
            "以下安全问题需要手动处理：\n"
            "• 端口绑定：将 ~/.openclaw/openclaw.json 中的 gateway.bind 设为 \"loopback\"，或把 gateway.customBindHost 改成 \"127.0.0.1\"\n"
            "• 公网 IP：配置防火墙规则，限制 19003 端口的外部访问\n"
            "• 技能库审查：检查可疑技能的源代码和权限，卸载不需要的技能\n"
            "• HTTPS：使用 Nginx 反向代理并配置 SSL 证书\n"
            "• 文件权限：在设置 > 安全设置中限制 AI 的文件访问范围");
  EXPECT_NE(log.text().find("[安全修复] 未知或不可修复的问题 ID: port_bind_all"), std::string::npos);

  // Repeated ids are handled again, in request order.
  const auto repeated = security::fix_security_issues({"no_https", "no_https", "public_ip"});
  // Duplicates are not merged; with nothing fixed, the message is the plain failure text.
  EXPECT_EQ(repeated.failed_ids, (Ids{"no_https", "no_https", "public_ip"}));
  EXPECT_EQ(repeated.message, "修复失败，请参考手动防护建议");
}

// With no env file the permission change fails and nothing is created. The folder name then holds
// a quote and a command substitution, and the fix must still set state/env to 0600 without the
// embedded command creating pwned.
TEST_F(FixTest, EnvFileFixFailures) {
  LogCapture log;
  const auto missing = security::fix_security_issues({"env_file_perms"});
  EXPECT_EQ(missing.failed_ids, Ids{"env_file_perms"});
  EXPECT_EQ(missing.message, "修复失败，请参考手动防护建议");
  EXPECT_NE(log.text().find("[安全修复] 修改权限失败: "), std::string::npos) << log.text();
  EXPECT_FALSE(fs::exists(env_path()));

  // A state folder whose name a shell would otherwise read as code.
  const fs::path state = m_root / "it's $(touch pwned)";
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  write_file(state / "env", "");
  ::chmod((state / "env").c_str(), 0664);
  EXPECT_TRUE(security::fix_security_issues({"env_file_perms"}).success);
  EXPECT_EQ(store_testing::file_mode(state / "env"), 0600u);
  EXPECT_FALSE(fs::exists(m_root / "pwned"));
}

// issueIds must be an array; a string or no issueIds is rejected, and a success returns the same
// JSON as to_json.
TEST_F(FixTest, Command) {
  write_env(0640);
  auto answer = store_testing::call_command("fix_security_issues", {{"issueIds", {"env_file_perms"}}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(answer.json_text,
            R"({"success":true,"message":"成功修复 1 个安全问题","fixed_ids":["env_file_perms"],"failed_ids":[],"manual_instructions":null})");
  answer = store_testing::call_command("fix_security_issues", {{"issueIds", "env_file_perms"}});
  EXPECT_FALSE(answer.ok);
  answer = store_testing::call_command("fix_security_issues", json::object());
  EXPECT_FALSE(answer.ok);
}

}  // namespace
