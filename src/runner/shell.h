#pragma once
// The runners of any program and of one bash line, with the extended PATH. Each blocks its
// caller until the child ends (or its limit passes) and yields the output text or a
// user-facing failure text.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace runner {

/// How much of a failed run's output its failure text carries.
inline constexpr std::size_t kFailedRunLines = 30;

/// Runs a program (a bare name is looked up in the extended PATH) with no input.
/// Its trimmed standard output on success, else its trimmed standard error or the
/// start failure's text.
Result<std::string> run_program_capture(std::string_view program,
                                        const std::vector<std::string>& args);

/// Runs `bash -c line` with the extended PATH and no input. The trimmed standard
/// output on success; else the trimmed standard error, or "Command failed with exit
/// code: {}" when there is none. With a limit the shell is killed when it passes.
Result<std::string> run_shell_command(std::string_view line,
                                      std::optional<std::chrono::seconds> limit = std::nullopt);

}  // namespace runner
