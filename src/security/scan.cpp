/*
 * Builds the list of security findings by running local checks in a fixed order and turning each
 * hit into a SecurityIssue made by one of the factory helpers. openclaw.json is read strictly,
 * with no migrations, for the binding and file-access checks, while the port named in the texts
 * comes from security_gateway_port. The public-IP finding depends on the binding result and is
 * reported only when both are true. The skills check runs the openclaw CLI under a timeout, and a
 * failure at any stage yields a skills_check_incomplete finding instead of an empty result. The
 * address lister and the skills timeout are parameters, so callers can substitute their own.
 */
#include "security/scan.h"

#include <fmt/format.h>

#include "base/log.h"
#include "platform/interface_addresses.h"
#include "runner/json_extract.h"
#include "runner/locate.h"
#include "runner/runner.h"
#include "runner/shell.h"
#include "runner/text.h"
#include "security/checks.h"
#include "skills/list.h"
#include "store/config_document.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace security {
namespace {

using nlohmann::json;

// openclaw.json as it stands on disk: strict, no migrations. Nothing when it cannot be read.
std::optional<json> read_config_as_is() {
  auto read = store::read_json_file(store::openclaw_config_path());
  // A read error and an empty result both give nothing, so the checks that use this skip
  // themselves.
  if (!read || !*read) {
    return std::nullopt;
  }
  return std::move(**read);
}

SecurityIssue port_bind_all(std::uint16_t port) {
  // The fields follow SecurityIssue's order: id, title, description, severity, fixable, fixed,
  // category, detail. Among these factories only no_gateway_token and env_file_perms set fixable,
  // and those are the two ids fix_security_issues repairs.
  return {"port_bind_all",
          "服务端口绑定到所有网络接口",
          fmt::format("OpenClaw Gateway 绑定在 0.0.0.0:{}，意味着所有网络接口（含公网）都可以访问该服务。", port),
          "high",
          false,
          false,
          "exposure",
          "编辑 ~/.openclaw/openclaw.json，将 gateway.bind 设为 \"loopback\"，或将 gateway.customBindHost 设为 "
          "\"127.0.0.1\"，以仅允许本机访问。"};
}

SecurityIssue public_ip(std::uint16_t port) {
  return {"public_ip",
          "检测到公网 IP 地址",
          "本机存在公网 IP 地址，如果 OpenClaw 绑定在 0.0.0.0，互联网用户可能直接访问服务。",
          "high",
          false,
          false,
          "network",
          fmt::format("建议使用防火墙限制 {} 端口的外部访问，或者将服务绑定到 127.0.0.1。", port)};
}

SecurityIssue no_gateway_token() {
  return {"no_gateway_token",
          "未配置 Gateway 安全令牌",
          "OpenClaw Gateway 使用默认令牌或未配置令牌，任何知道端口的人都可以未授权访问。",
          "high",
          true,
          false,
          "auth",
          "点击一键修复可自动生成一个安全的随机令牌。"};
}

SecurityIssue skill_risk(const SkillEntry& skill) {
  std::string description = "该技能包含敏感关键词，可能拥有系统命令执行或文件删除权限。";
  if (skill.description) {
    description += " 描述: " + *skill.description;
  }
  // The id carries the skill name after clean_skill_id, so it is never one of the ids
  // fix_security_issues can repair, which matches fixable being false.
  return {"skill_risk_" + clean_skill_id(skill.name),
          fmt::format("技能 \"{}\" 可能存在安全风险", skill.name),
          std::move(description),
          "medium",
          false,
          false,
          "skills",
          fmt::format("请审查技能 \"{}\" 的源代码和权限声明，确认其安全性。如不再需要，可将其卸载。", skill.name)};
}

SecurityIssue env_file_perms(std::string_view mode) {
  return {"env_file_perms",
          "环境变量文件权限过宽",
          fmt::format("~/.openclaw/env 文件权限为 {}，其他用户可能读取其中的 API Key 等敏感信息。", mode),
          "medium",
          true,
          false,
          "permissions",
          "运行 chmod 600 ~/.openclaw/env 限制文件权限。"};
}

SecurityIssue unrestricted_file_access() {
  return {"unrestricted_file_access",
          "AI 拥有不受限的文件访问权限",
          "AI 可以读写系统上的任意文件，包括系统配置文件、SSH 密钥等敏感数据。",
          "high",
          false,
          false,
          "permissions",
          "在设置中将文件访问权限改为限制模式，只允许 AI 访问特定目录。"};
}

SecurityIssue no_https() {
  return {"no_https",
          "服务未使用 HTTPS 加密",
          "OpenClaw Gateway 使用 HTTP 明文传输，通信内容（含 API Key）可能被中间人窃取。",
          "low",
          false,
          false,
          "service",
          "如果通过公网访问，建议使用 Nginx/Caddy 反向代理并启用 HTTPS。本地开发环境可忽略此项。"};
}

// A skills check that could not finish: said so, so that a clean scan is not believed.
SecurityIssue skills_check_incomplete(std::string_view reason) {
  // When the reason has no newline, find returns npos and substr keeps the whole text. The title
  // keeps at most 120 characters of the first line, and the detail keeps at most 600 characters of
  // the full reason.
  const std::string_view first_line = reason.substr(0, reason.find('\n'));
  return {"skills_check_incomplete",
          fmt::format("技能检查未完成：{}", store::first_chars(first_line, 120)),
          "未能读取已安装技能列表，本次扫描没有检查技能的安全风险。",
          "medium",
          false,
          false,
          "skills",
          fmt::format("请稍后点击“重新扫描”再次检查。原因：{}", store::first_chars(reason, 600))};
}

std::vector<SecurityIssue> risky_skills(std::uint64_t limit_secs) {
  auto log = logs::get(logs::kDiagnostics);
  // stdin is the null device, so the child cannot wait for input. A run that exceeds limit_secs
  // comes back as an error.
  auto output = runner::run_openclaw_with_timeout({"skills", "list", "--json"}, limit_secs,
                                                  runner::Stdin::null_device);
  if (!output) {
    log->warn("[安全扫描] 读取技能列表失败，技能检查未完成: {}", output.error());
    return {skills_check_incomplete(output.error())};
  }
  // The output may carry other text around the JSON, so only the first JSON object is taken.
  const auto text = runner::extract_first_json_object(*output);
  if (!text) {
    log->warn("[安全扫描] 技能列表输出中没有 JSON，技能检查未完成");
    return {skills_check_incomplete("skills list 输出中没有 JSON")};
  }
  const auto root = store::parse_json_strict(*text);
  if (!root) {
    log->warn("[安全扫描] 无法解析技能列表，技能检查未完成: {}", root.error());
    return {skills_check_incomplete("解析 skills list 输出失败: " + root.error())};
  }
  // skill_entries gives nothing when the root holds no skill list. An empty list gives no
  // findings, meaning a clean skills check.
  const auto skills = skill_entries(*root);
  if (!skills) {
    log->warn("[安全扫描] 技能列表格式不正确，技能检查未完成");
    return {skills_check_incomplete("skills list 输出中没有技能列表")};
  }
  std::vector<SecurityIssue> findings;
  for (const SkillEntry& skill : *skills) {
    if (risky_skill_word(skill)) {
      findings.push_back(skill_risk(skill));
    }
  }
  return findings;
}

std::optional<std::string> loose_env_file() {
  const std::string path = store::openclaw_env_file_path();
  if (!store::path_exists(path)) {
    return std::nullopt;
  }
  const std::string quoted = runner::shell_quote(path);
  // The GNU form `stat -c '%a'` is tried first and the BSD form `stat -f '%Lp'` is the fallback.
  // Errors from both are silenced, and the quoted path is reused in each.
  const auto output = runner::run_shell_command(
      fmt::format("stat -c '%a' {} 2>/dev/null || stat -f '%Lp' {} 2>/dev/null", quoted, quoted));
  // A missing file or a failed stat gives no finding at all.
  if (!output) {
    return std::nullopt;
  }
  // loose_env_file_mode decides from the octal text whether the mode is too wide, and gives the
  // mode text for the finding when it is.
  return loose_env_file_mode(*output);
}

}  // namespace

nlohmann::ordered_json to_json(const SecurityIssue& issue) {
  nlohmann::ordered_json out;
  out["id"] = issue.id;
  out["title"] = issue.title;
  out["description"] = issue.description;
  out["severity"] = issue.severity;
  out["fixable"] = issue.fixable;
  out["fixed"] = issue.fixed;
  out["category"] = issue.category;
  out["detail"] = issue.detail ? nlohmann::ordered_json(*issue.detail) : nlohmann::ordered_json();
  return out;
}

std::uint16_t security_gateway_port() {
  const auto document = store::read_openclaw_config();
  // Any failure to read the configuration falls back to kDefaultGatewayPort.
  return document ? gateway_port_of(*document) : kDefaultGatewayPort;
}

std::vector<SecurityIssue> run_security_scan(const AddressLister& list_addresses,
                                             std::uint64_t skills_limit_secs) {
  auto log = logs::get(logs::kDiagnostics);
  const std::uint16_t port = security_gateway_port();
  std::vector<SecurityIssue> findings;

  log->info("[安全扫描] 开始安全风险检测...");
  log->info("[安全扫描] 检查服务端口绑定...");
  const auto config = read_config_as_is();
  // An unreadable config counts as not exposed, which also suppresses the public-IP finding below.
  const bool exposed = config && port_binding_exposed(*config);
  if (exposed) {
    findings.push_back(port_bind_all(port));
  }

  log->info("[安全扫描] 检查 IP 地址类型...");
  const auto listing = list_addresses();
  // A lister failure counts as having no public address.
  const bool public_address = listing && listing_has_public_address(*listing);
  // There are three outcomes. No public address logs a pass, and a public address with a loopback
  // binding is only logged. A public address with an exposed binding adds public_ip.
  if (!public_address) {
    log->info("[安全扫描] IP 地址检测通过，仅有私有/本地 IP");
  } else if (!exposed) {
    log->info("[安全扫描] 检测到公网 IP，但当前服务未对外绑定，跳过公网暴露告警");
  } else {
    findings.push_back(public_ip(port));
  }

  log->info("[安全扫描] 检查 Gateway Token...");
  // The token is judged from what resolve_gateway_token_for_child yields, not from the strict file
  // read used by the other checks.
  if (gateway_token_missing(runner::resolve_gateway_token_for_child())) {
    findings.push_back(no_gateway_token());
  }

  log->info("[安全扫描] 检查已安装技能库...");
  // This adds either the risky-skill findings or the single skills_check_incomplete finding.
  for (SecurityIssue& finding : risky_skills(skills_limit_secs)) {
    findings.push_back(std::move(finding));
  }

  log->info("[安全扫描] 检查配置文件权限...");
  if (const auto mode = loose_env_file()) {
    findings.push_back(env_file_perms(*mode));
  }

  log->info("[安全扫描] 检查 AI 文件访问权限...");
  // The file is read again at this point, so the result reflects its contents now. An unreadable
  // file skips the check.
  if (const auto again = read_config_as_is(); again && file_access_unrestricted(*again)) {
    findings.push_back(unrestricted_file_access());
  }

  // This finding is added unconditionally, so a scan never returns an empty list.
  findings.push_back(no_https());
  log->info("[安全扫描] 扫描完成，发现 {} 个风险项", findings.size());
  return findings;
}

std::vector<SecurityIssue> run_security_scan() {
  return run_security_scan(platform::list_interface_addresses, skills::kSkillsListLimitSecs);
}

}  // namespace security
