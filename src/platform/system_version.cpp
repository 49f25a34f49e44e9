/*
 * Finds the operating system's version and the architecture of this build. os_version reads the
 * first os-release file that opens and hands its text to os_release_version_id. That function
 * scans the text line by line for VERSION_ID and unquotes the value as a shell would.
 */
#include "platform/system_version.h"

#include <fstream>
#include <sstream>

#include "store/text.h"

namespace platform {
namespace {

// A value as a shell reads it: quotes dropped, a backslash keeps the character after it.
std::string unquote(std::string_view value) {
  std::string out;
  // Holds the opening quote character while inside quotes, 0 outside them.
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> macos_product_version_argv() { return {"sw_vers", "-productVersion"}; }

std::optional<std::string> os_release_version_id(std::string_view text) {
  constexpr std::string_view kKey = "VERSION_ID=";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = store::trim_white_space(text.substr(start, end - start));
    // Past the last line this becomes size + 1, which ends the loop.
    start = end + 1;
    if (!line.starts_with(kKey)) {
      continue;
    }
    std::string value = store::utf8_lossy(unquote(line.substr(kKey.size())));
    std::string trimmed(store::trim_white_space(value));
    // An empty value ends the search, so later VERSION_ID lines are never looked at.
    if (trimmed.empty()) {
      return std::nullopt;
    }
    return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> os_version() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a failed read moves on to the second file. A file that was read but names no VERSION_ID
    // returns nothing at once.
    if (in.bad()) {
      continue;
    }
    return os_release_version_id(text.str());
  }
  return std::nullopt;
}

// Chosen at compile time from the compiler's predefined macros.
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

}  // namespace platform
