/*
 * Runs the platform's open command for a folder path as a child process that shares this process's
 * standard input and output. It waits for the child, then turns a blank path, a launch failure or
 * an unsuccessful exit into a failure message.
 */
#include "diagnostics/open_folder.h"

#include <fmt/format.h>

#include "platform/system_handler.h"
#include "runner/process.h"
#include "store/text.h"

namespace diagnostics {

Status open_path(const std::string& path) {
  if (store::trim_white_space(path).empty()) {
    return fail("目录路径不能为空");
  }
  std::vector<std::string> argv = platform::open_argv(path);
  runner::PreparedCommand command{argv.front(), {argv.begin() + 1, argv.end()}, {}, {}};
  runner::RunOptions options;
  options.stdin_mode = runner::Stdin::inherit;
  options.output = runner::Output::inherit;
  const auto outcome = runner::run_process(command, options);
  if (!outcome) {
    return fail(fmt::format("打开目录失败: {}", outcome.error()));
  }
  if (!outcome->status.success()) {
    const auto& code = outcome->status.code;
    // A status with no exit code is reported with a placeholder word instead of a number.
    return fail(fmt::format("打开目录失败，退出码: {}", code ? std::to_string(*code) : "无"));
  }
  return {};
}

}  // namespace diagnostics
