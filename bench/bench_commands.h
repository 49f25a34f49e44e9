#pragma once
// Calling the app's commands by name as the window does, on the calling thread, and the
// environment a benchmark scenario runs in.

#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "dispatch/dispatch.h"

namespace bench_support {

struct Answer {
  bool ok = false;
  std::string text;
};

/// Runs the command's body with `payload` as its arguments; a name not in the table fails.
inline Answer call_command(std::string_view name, nlohmann::json payload = nlohmann::json::object()) {
  Answer answer{false, "no command row"};
  for (const auto& row : app::command_table()) {
    if (row.name == name) {
      dispatch::Call call{std::string(name), dispatch::Payload(std::move(payload)),
                          [&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; }};
      dispatch::run_command(row, call);
      break;
    }
  }
  return answer;
}

/// Sets variables (none unsets) for its scope and puts the earlier values back after.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      m_old[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : m_old) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> m_old;
};

}  // namespace bench_support
