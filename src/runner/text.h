#pragma once
// Text helpers of the command runner: terminal escapes and the argument dump of its log lines.

#include <string>
#include <string_view>
#include <vector>

namespace runner {

/// The text without terminal escape sequences: ESC "[" up to and including the next
/// ASCII letter (to the end when none follows), and every other lone ESC.
std::string strip_ansi_escapes(std::string_view text);

/// Which output a failure carries: a run that ended on its own, or one cut short by its limit.
enum class OutputEnd { complete, cut_short };

/// Command output as a failure text carries it: terminal escapes and control characters
/// removed, blank lines and lines of mere punctuation dropped, then the last `max_lines`
/// lines, cut at a line boundary, at most kFailureOutputTail bytes (a last line longer than
/// that keeps its end). Output cut short also loses an unfinished JSON document at its end
/// (from its opening line on).
std::string failure_output(std::string_view text, std::size_t max_lines, OutputEnd end = OutputEnd::complete);

/// An argument list as a log line shows it: ["a", "b"], each argument quoted and escaped.
/// Secrets never appear, wherever options stand: every operand after the path of
/// "config set", the pairing code of "pairing approve" (the operand that is not the channel),
/// the value of an option whose name contains token, key, secret or password, and the part
/// after "=" of any NAME=value argument whose name does.
std::string format_args_for_log(const std::vector<std::string>& args);

/// Failure texts keep at most this much of a child's output: its end, where the cause stands.
inline constexpr std::size_t kFailureOutputTail = 4096;

/// The last kFailureOutputTail bytes of UTF-8 text (all of it when shorter), never starting
/// inside a character.
std::string_view failure_output_tail(std::string_view text);

/// One word for a POSIX shell line: the text in single quotes, each "'" written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace runner
