#pragma once
// Running the manager's own executable as root for one privileged request. Linux asks polkit
// through pkexec; the macOS forms (an osascript administrator prompt, and the chflags, chown
// and chmod runs of the lock steps) are kept as builders, tested as data.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// pkexec <executable> <flag> <request>: an argument list, no shell line in between.
std::vector<std::string> pkexec_argv(const std::string& executable, std::string_view flag,
                                     const std::string& request_path);

/// macOS: the text between single quotes, each single quote in it written as '"'"'.
std::string shell_single_quote(std::string_view text);

/// macOS: the text as the body of an AppleScript string literal ("\" and double quotes escaped).
std::string applescript_string_body(std::string_view text);

/// macOS: osascript -e 'do shell script "<quoted line>" with administrator privileges'.
std::vector<std::string> osascript_admin_argv(const std::string& executable, std::string_view flag,
                                              const std::string& request_path);

/// macOS: one lock tool run with its two arguments, e.g. {"chflags", "uchg", path}.
std::vector<std::string> lock_tool_argv(std::string_view program, std::string_view first,
                                        const std::string& path);

}  // namespace platform
