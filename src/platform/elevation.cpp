/*
 * Builds the argument lists for running the executable with a flag and a request file as root,
 * plus the quoting the macOS prompt needs; nothing here starts a process.
 */
#include "platform/elevation.h"

namespace platform {

std::vector<std::string> pkexec_argv(const std::string& executable, std::string_view flag,
                                     const std::string& request_path) {
  return {"pkexec", executable, std::string(flag), request_path};
}

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds a single quote inside double quotes, and reopens: it's becomes
      // 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string applescript_string_body(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::vector<std::string> osascript_admin_argv(const std::string& executable, std::string_view flag,
                                              const std::string& request_path) {
  // Shell quoting comes first and AppleScript escaping second, since AppleScript undoes its
  // escapes before do shell script hands the line to a shell.
  const std::string line = shell_single_quote(executable) + " " + shell_single_quote(flag) + " " +
                           shell_single_quote(request_path);
  return {"osascript", "-e",
          "do shell script \"" + applescript_string_body(line) + "\" with administrator privileges"};
}

std::vector<std::string> lock_tool_argv(std::string_view program, std::string_view first,
                                        const std::string& path) {
  return {std::string(program), std::string(first), path};
}

}  // namespace platform
