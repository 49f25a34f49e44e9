/*
 * Runs the openclaw command line as a blocking child process and turns the outcome into either its
 * output text or a failure text. Both runners log the arguments through format_args_for_log, which
 * masks secrets, and build the command with build_openclaw_command. They then hand the outcome to
 * collect_openclaw_output, which judges success by exit status alone. The timed runner also
 * appends extra environment pairs and sets a time limit, and it handles a timed-out child itself
 * before that hand-off.
 */
#include "runner/runner.h"

#include <fmt/format.h>

#include "base/log.h"
#include "runner/locate.h"
#include "runner/shell.h"
#include "runner/text.h"
#include "store/text.h"

namespace runner {
namespace {

// Timed-out runs carry fewer lines than kFailedRunLines: each stream is cut to five lines, and
// then the joined text is cut to five again.
constexpr std::size_t kTimedOutRunLines = 5;

// Past this a limit cannot be told from none, and the conversion to milliseconds stays safe.
constexpr std::uint64_t kLongestLimitSecs = 100ULL * 365 * 24 * 3600;

// Converts a seconds limit into run_process's form, where nullopt means no limit. For example, 30
// gives 30000 ms, and anything above 3,153,600,000 seconds (100 years) gives no limit, so secs *
// 1000 stays far inside int64.
std::optional<std::chrono::milliseconds> limit_of(std::uint64_t secs) {
  if (secs > kLongestLimitSecs) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(secs) * 1000);
}

}  // namespace

Result<std::string> collect_openclaw_output(const Result<ProcessOutput>& outcome) {
  auto log = logs::get(logs::kShell);
  if (!outcome) {
    log->warn("[Shell] 执行 openclaw 失败: {}", outcome.error());
    return fail(fmt::format("执行 openclaw 失败: {}", outcome.error()));
  }
  std::string out = store::utf8_lossy(outcome->out);
  const std::string err = store::utf8_lossy(outcome->err);
  log->debug("[Shell] 命令退出码: {}", outcome->status.code_text());
  if (!outcome->status.success()) {
    log->debug("[Shell] 命令执行失败, stderr: {}", err);
    // A non-zero status joins both streams so that a cause printed on either one shows up;
    // failure_output keeps the last 30 lines that carry words, while successful output is returned
    // untrimmed.
    return fail(failure_output(out + "\n" + err, kFailedRunLines));
  }
  log->debug("[Shell] 命令执行成功, stdout 长度: {}", out.size());
  return out;
}

Result<std::string> run_openclaw(const std::vector<std::string>& args) {
  logs::get(logs::kShell)->debug("[Shell] 执行 openclaw 命令: {}", format_args_for_log(args));
  const PreparedCommand command = TRY(build_openclaw_command(args));
  // Standard input is the null device, so the child reads end of input instead of waiting on the
  // caller's terminal.
  return collect_openclaw_output(run_process(command, {.stdin_mode = Stdin::null_device}));
}

Result<std::string> run_openclaw_with_timeout(const std::vector<std::string>& args,
                                              std::uint64_t timeout_secs, Stdin stdin_mode,
                                              const std::vector<std::pair<std::string, std::string>>& env) {
  logs::get(logs::kShell)->debug("[Shell] 执行带超时的 openclaw 命令: {}, timeout={}s",
                                 format_args_for_log(args), timeout_secs);
  PreparedCommand command = TRY(build_openclaw_command(args));
  // The caller's pairs are appended after the command's own entries.
  command.env.insert(command.env.end(), env.begin(), env.end());
  auto outcome = run_process(command, {.stdin_mode = stdin_mode, .limit = limit_of(timeout_secs)});
  if (!outcome) {
    return fail(fmt::format("执行 openclaw 失败: {}", outcome.error()));
  }
  // A killed child's status says nothing useful, so this case is reported before
  // collect_openclaw_output looks at success.
  if (outcome->timed_out) {
    // Each stream on its own: an unfinished document on one must not take the other's lines.
    const auto cut = [](const std::string& stream) {
      return failure_output(store::utf8_lossy(stream), kTimedOutRunLines, OutputEnd::cut_short);
    };
    // With OutputEnd::cut_short, each stream first loses an unfinished JSON document from its
    // opening line on. The second pass caps the joined text: five stdout lines plus three stderr
    // lines keep the last two stdout lines and all three stderr lines.
    const std::string partial = failure_output(cut(outcome->out) + "\n" + cut(outcome->err), kTimedOutRunLines);
    // The text is empty when neither stream had a line with a letter, digit or non-ASCII
    // character, so the message gives only the seconds.
    if (partial.empty()) {
      return fail(fmt::format("执行 openclaw 超时（{}秒）", timeout_secs));
    }
    return fail(fmt::format("执行 openclaw 超时（{}秒）: {}", timeout_secs, partial));
  }
  return collect_openclaw_output(outcome);
}

}  // namespace runner
