/*
 * Runs the installation checks in a fixed order and collects each as a DoctorCheck item, so a
 * failed check is an item in the list and never an error. passed, failed and check_file build the
 * items, and openclaw_doctor runs the external command with the gateway's environment. to_json
 * turns the list into ordered JSON, with a null suggestion where none was given.
 */
#include "diagnostics/doctor.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/log.h"
#include "gateway/port_hold.h"
#include "runner/locate.h"
#include "runner/runner.h"
#include "runner/shell.h"
#include "store/paths.h"

namespace diagnostics {
namespace {

DoctorCheck passed(std::string name, std::string message) {
  return {std::move(name), true, std::move(message), std::nullopt};
}

DoctorCheck failed(std::string name, std::string message, std::optional<std::string> suggestion) {
  return {std::move(name), false, std::move(message), std::move(suggestion)};
}

DoctorCheck check_file(std::string name, const std::string& path, std::string_view present,
                       std::string absent, std::string suggestion) {
  // Only the path's existence is tested; a present file passes with the path added to its message.
  if (store::path_exists(path)) {
    return passed(std::move(name), fmt::format("{}: {}", present, path));
  }
  return failed(std::move(name), std::move(absent), std::move(suggestion));
}

DoctorCheck openclaw_doctor(std::uint64_t limit_secs) {
  // `openclaw doctor` asks the gateway's health with the gateway token.
  const auto port = gateway::GatewayPortHold::take();
  // Failing to take the port hold, or failing to run the command, both become a failing item whose
  // message is the error text, with no suggestion.
  if (!port) {
    return failed("OpenClaw Doctor", port.error(), std::nullopt);
  }
  // The port hold stays in scope while the command runs, and its child environment is handed to
  // the child process.
  auto out = runner::run_openclaw_with_timeout({"doctor"}, limit_secs,
                                               runner::Stdin::null_device, port->child_env());
  if (!out) {
    return failed("OpenClaw Doctor", out.error(), std::nullopt);
  }
  // OpenClaw prints "invalid" in lower case for a configuration it refuses.
  const bool clean = out->find("invalid") == std::string::npos;
  // The whole command output becomes the message, whether the check passed or not.
  return {"OpenClaw Doctor", clean, std::move(*out), std::nullopt};
}

}  // namespace

std::vector<DoctorCheck> run_doctor(std::uint64_t doctor_limit_secs) {
  auto log = logs::get(logs::kDiagnostics);
  log->info("[诊断] 开始运行系统诊断...");
  std::vector<DoctorCheck> checks;

  log->info("[诊断] 检查 OpenClaw 安装状态...");
  const bool found = runner::find_openclaw_binary().has_value();
  log->info("[诊断] OpenClaw 安装: {}", found ? "✓" : "✗");
  checks.push_back(found ? passed("OpenClaw 安装", "OpenClaw 已安装")
                         : failed("OpenClaw 安装", "OpenClaw 未安装", "运行: npm install -g openclaw"));

  // Any node on the extended PATH counts here, whatever its version.
  if (auto node = runner::run_program_capture("node", {"--version"})) {
    checks.push_back(passed("Node.js", std::move(*node)));
  } else {
    checks.push_back(failed("Node.js", "未安装", "请安装 Node.js 22+"));
  }

  checks.push_back(check_file("配置文件", store::openclaw_config_path(), "配置文件存在",
                              "配置文件不存在", "运行 openclaw 初始化配置"));
  checks.push_back(check_file("环境变量", store::openclaw_env_file_path(), "环境变量文件存在",
                              "环境变量文件不存在", "请配置 AI API Key"));

  // The command is run only when the binary lookup succeeded, which is why the list has four or
  // five items.
  if (found) {
    checks.push_back(openclaw_doctor(doctor_limit_secs));
  }
  return checks;
}

nlohmann::ordered_json to_json(const std::vector<DoctorCheck>& checks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DoctorCheck& check : checks) {
    nlohmann::ordered_json item;
    item["name"] = check.name;
    item["passed"] = check.passed;
    item["message"] = check.message;
    item["suggestion"] = text_or_null(check.suggestion);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace diagnostics
