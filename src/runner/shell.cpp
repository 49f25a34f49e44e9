/*
 * Runs a named program or one bash line as a blocking child whose only added environment entry is
 * PATH, set to the extended path. The result is trimmed standard output on success. On failure
 * both runners build their text from standard error through failure_output, and the bash runner
 * also reports a time limit or a bare exit code.
 */
#include "runner/shell.h"

#include <fmt/format.h>

#include "runner/child_path.h"
#include "runner/process.h"
#include "runner/text.h"
#include "store/text.h"

namespace runner {
namespace {

std::string trimmed(std::string_view text) {
  return std::string(store::trim_white_space(text));
}

PreparedCommand with_extended_path(std::string program, std::vector<std::string> args) {
  return PreparedCommand{std::move(program), std::move(args), {{"PATH", build_extended_path()}}, {}};
}

}  // namespace

Result<std::string> run_program_capture(std::string_view program,
                                        const std::vector<std::string>& args) {
  // TRY hands a start or wait error back as the failure before any exit status is read.
  const auto outcome = TRY(run_process(with_extended_path(std::string(program), args)));
  if (!outcome.status.success()) {
    // On failure only standard error counts here, reduced to its last 30 lines that carry words.
    return fail(failure_output(store::utf8_lossy(outcome.err), kFailedRunLines));
  }
  return trimmed(store::utf8_lossy(outcome.out));
}

Result<std::string> run_shell_command(std::string_view line,
                                      std::optional<std::chrono::seconds> limit) {
  RunOptions options;
  if (limit) {
    options.limit = *limit;
  }
  const auto outcome =
      TRY(run_process(with_extended_path("bash", {"-c", std::string(line)}), options));
  if (outcome.timed_out) {
    return fail(fmt::format("Command timed out after {} seconds", limit->count()));
  }
  if (!outcome.status.success()) {
    std::string err = failure_output(store::utf8_lossy(outcome.err), kFailedRunLines);
    if (!err.empty()) {
      return fail(std::move(err));
    }
    // This is the fallback when standard error had no word-bearing line; for example, a shell
    // exiting with status 2 and blank stderr reports code_text's form of 2.
    return fail(fmt::format("Command failed with exit code: {}", outcome.status.code_text()));
  }
  return trimmed(store::utf8_lossy(outcome.out));
}

}  // namespace runner
