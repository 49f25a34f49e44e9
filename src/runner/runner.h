#pragma once
// The runners of the OpenClaw command line. Each blocks its caller until the child ends
// (or its limit passes) and yields the output text or a user-facing failure text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "runner/process.h"

namespace runner {

/// Runs `openclaw` with `args`, no input and no time limit. Standard output on exit
/// status 0 (untrimmed); otherwise the output and error text joined, trimmed.
Result<std::string> run_openclaw(const std::vector<std::string>& args);

/// Runs `openclaw` with `args` and the manager's standard input (or none), `env` set on top of
/// what every OpenClaw child gets; kills it once `timeout_secs` seconds have passed and fails
/// with "执行 openclaw 超时（{}秒）…".
Result<std::string> run_openclaw_with_timeout(
    const std::vector<std::string>& args, std::uint64_t timeout_secs, Stdin stdin_mode = Stdin::inherit,
    const std::vector<std::pair<std::string, std::string>>& env = {});

/// The result of a finished OpenClaw run: its standard output on success, else
/// "执行 openclaw 失败: {}" for a start or wait error, else output and error text.
Result<std::string> collect_openclaw_output(const Result<ProcessOutput>& outcome);

}  // namespace runner
