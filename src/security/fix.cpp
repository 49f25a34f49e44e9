/*
 * Applies the automatic repairs for security findings, selected by id, and gathers the outcome
 * into a SecurityFixResult. fix_security_issues walks the ids in order and sends each known id to
 * a private helper: restrict_env_file runs chmod through the shell, and store_new_gateway_token
 * rewrites openclaw.json under the config write lock. Each id then goes into the fixed list or the
 * failed list. The gateway port is read once at the start so that the manual instructions, which
 * are added only when something failed, can name it. fix_message then picks one of four summaries
 * from the two counts.
 */
#include "security/fix.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/result.h"
#include "runner/shell.h"
#include "runner/text.h"
#include "security/scan.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/paths.h"

namespace security {
namespace {

using nlohmann::json;

Status restrict_env_file() {
  // The path is shell-quoted so that spaces or quotes in it stay one argument. The command's
  // output is dropped by mapping it to nothing, so only success or failure reaches the caller.
  return runner::run_shell_command("chmod 600 " + runner::shell_quote(store::openclaw_env_file_path()))
      .map([](const std::string&) {});
}

// A `gateway` or `gateway.auth` that is not an object is the user's to mend: it is reported
// and the file is left as it was rather than replaced.
Status store_new_gateway_token() {
  const std::string token = store::generate_gateway_token();
  // The lock lives until the function returns, so it covers the whole read, edit and write and no
  // other writer can slip in between.
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  // A null document is treated as an empty object. Any other kind that is not an object fails, and
  // the file is left untouched.
  if (document.is_null()) {
    document = json::object();
  }
  if (!document.is_object()) {
    return fail("openclaw.json 配置格式无效");
  }
  // operator[] creates a null member when the key is absent, and the check below turns that into
  // an object. The same happens for auth.
  json& gateway = document["gateway"];
  if (gateway.is_null()) {
    gateway = json::object();
  }
  if (!gateway.is_object()) {
    return fail("gateway 配置格式无效");
  }
  json& auth = gateway["auth"];
  if (auth.is_null()) {
    auth = json::object();
  }
  if (!auth.is_object()) {
    return fail("gateway.auth 配置格式无效");
  }
  // Only mode and token are set. Any other keys already in auth are kept.
  auth["mode"] = "token";
  auth["token"] = token;
  return store::write_openclaw_config(document);
}

// The summary is chosen from the counts. For example, (0,0) means there was nothing to fix, (0,2)
// is a total failure, (3,0) reports 3 fixed, and (1,2) reports 1 fixed and 2 left for manual
// handling.
std::string fix_message(std::size_t fixed, std::size_t failed) {
  if (fixed == 0) {
    return failed == 0 ? "没有需要修复的问题" : "修复失败，请参考手动防护建议";
  }
  if (failed == 0) {
    return fmt::format("成功修复 {} 个安全问题", fixed);
  }
  return fmt::format("已修复 {} 个问题，{} 个需手动处理", fixed, failed);
}

}  // namespace

nlohmann::ordered_json to_json(const SecurityFixResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["message"] = result.message;
  out["fixed_ids"] = result.fixed_ids;
  out["failed_ids"] = result.failed_ids;
  // The key is always present, and it is JSON null when no instructions were set.
  out["manual_instructions"] = result.manual_instructions
                                   ? nlohmann::ordered_json(*result.manual_instructions)
                                   : nlohmann::ordered_json();
  return out;
}

std::string manual_security_instructions(std::uint16_t port) {
  return fmt::format(
      "以下安全问题需要手动处理：\n"
      "• 端口绑定：将 ~/.openclaw/openclaw.json 中的 gateway.bind 设为 \"loopback\"，或把 "
      "gateway.customBindHost 改成 \"127.0.0.1\"\n"
      "• 公网 IP：配置防火墙规则，限制 {} 端口的外部访问\n"
      "• 技能库审查：检查可疑技能的源代码和权限，卸载不需要的技能\n"
      "• HTTPS：使用 Nginx 反向代理并配置 SSL 证书\n"
      "• 文件权限：在设置 > 安全设置中限制 AI 的文件访问范围",
      port);
}

SecurityFixResult fix_security_issues(const std::vector<std::string>& issue_ids) {
  auto log = logs::get(logs::kDiagnostics);
  log->info("[安全修复] 开始修复 {} 个问题...", issue_ids.size());
  // The port is read before the loop. It is used only if some id fails.
  const std::uint16_t port = security_gateway_port();
  SecurityFixResult result;

  for (const std::string& id : issue_ids) {
    if (id == "env_file_perms") {
      log->info("[安全修复] 修复环境变量文件权限...");
      if (auto done = restrict_env_file(); done) {
        log->info("[安全修复] 文件权限已修复为 600");
        result.fixed_ids.push_back(id);
      } else {
        log->error("[安全修复] 修改权限失败: {}", done.error());
        result.failed_ids.push_back(id);
      }
    } else if (id == "no_gateway_token") {
      log->info("[安全修复] 生成 Gateway Token...");
      if (auto done = store_new_gateway_token(); done) {
        log->info("[安全修复] Gateway Token 已生成并保存");
        result.fixed_ids.push_back(id);
      } else {
        log->error("[安全修复] 保存 Gateway Token 失败: {}", done.error());
        result.failed_ids.push_back(id);
      }
    } else {
      // Any other id counts as failed, including ids the scan marks as not fixable.
      log->warn("[安全修复] 未知或不可修复的问题 ID: {}", id);
      result.failed_ids.push_back(id);
    }
  }

  // An empty id list succeeds with the "nothing to fix" message. A duplicate id is handled once
  // per occurrence.
  result.success = result.failed_ids.empty();
  if (!result.success) {
    result.manual_instructions = manual_security_instructions(port);
  }
  result.message = fix_message(result.fixed_ids.size(), result.failed_ids.size());
  log->info("[安全修复] 修复完成: 成功={}, 失败={}", result.fixed_ids.size(), result.failed_ids.size());
  return result;
}

}  // namespace security
