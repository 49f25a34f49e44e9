#pragma once
// Text helpers of the command runner: terminal escapes and the argument dump of its log lines.

#include <string>
#include <string_view>
#include <vector>

namespace runner {

/// The text without terminal escape sequences: ESC "[" up to and including the next
/// ASCII letter (to the end when none follows), and every other lone ESC.
std::string strip_ansi_escapes(std::string_view text);

/// An argument list as a log line shows it: ["a", "b"], each argument quoted and escaped.
/// Secrets never appear: the pairing code of "pairing approve", the value of
/// "config set <path> <value>", and the argument after an option whose name contains
/// token, key, secret or password (or the part after "=" of such an option) are replaced.
std::string format_args_for_log(const std::vector<std::string>& args);

}  // namespace runner
