/*
 * Provides the security area's command-table entries: the scan's findings serialised as a JSON
 * array, and a fix call that takes issue ids from its first argument. Both bodies delegate to
 * run_security_scan and fix_security_issues.
 */
#include "security/commands.h"

#include <vector>

#include "security/fix.h"
#include "security/scan.h"

namespace security {

Result<JsonText> cmd_run_security_scan(const dispatch::Args&) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const SecurityIssue& issue : run_security_scan()) {
    // Findings keep the order in which the scan returned them.
    findings.push_back(to_json(issue));
  }
  return JsonText(findings);
}

Result<JsonText> cmd_fix_security_issues(const dispatch::Args& args) {
  return JsonText(to_json(fix_security_issues(args.text_list(0))));
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // The table is built once, on the first call, so the returned span stays valid for the rest of
  // the program.
  static const std::vector<dispatch::Command> rows = {
      {"fix_security_issues", {{"issueIds", ArgType::TextList}}, cmd_fix_security_issues},
      {"run_security_scan", {}, cmd_run_security_scan},
  };
  return rows;
}

}  // namespace security
