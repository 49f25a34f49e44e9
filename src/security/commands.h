#pragma once
// Command bodies of the security scan and its fixes.

#include <span>

#include "dispatch/command.h"

namespace security {

/// The security area's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// run_security_scan: the findings as an array; never fails.
Result<JsonText> cmd_run_security_scan(const dispatch::Args& args);

/// fix_security_issues {issueIds}: the fix result; never fails once the ids decode.
Result<JsonText> cmd_fix_security_issues(const dispatch::Args& args);

}  // namespace security
