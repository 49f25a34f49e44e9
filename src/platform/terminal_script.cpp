/*
 * Writes a script into the private scratch root and opens it in a terminal window of its own.
 * write_terminal_script checks that the name is one plain component, opens the root without
 * following a link and replaces the file there. open_terminal_script builds the terminal command,
 * resolves the program, adds the child environment and spawns it detached in the home folder.
 */
#include "platform/terminal_script.h"

#include <fcntl.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/scratch.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kScriptMode = 0700;
constexpr std::string_view kTerminalProgram = "x-terminal-emulator";

// Refuses "", ".", "..", any slash and any NUL, so the name cannot reach outside the opened
// folder.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Result<fs::path> write_script(std::string_view file_name, std::string_view text) {
  if (!plain_file_name(file_name)) {
    return fail(fmt::format("无效的脚本文件名: {}", file_name));
  }
  const fs::path root = TRY(store::private_scratch_root());
  // Opened without following a link, so the folder checked is the folder written.
  const UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    return fail(store::os_error_text(errno));
  }
  const std::string name(file_name);
  // Written relative to the opened descriptor, so a link swapped in at the root's path afterwards
  // is not followed.
  TRY(store::replace_file_at(dir.get(), name, text, kScriptMode));
  return root / name;
}

}  // namespace

Result<fs::path> write_terminal_script(std::string_view file_name, std::string_view text) {
  auto written = write_script(file_name, text);
  if (!written) {
    return fail(fmt::format("创建脚本失败: {}", written.error()));
  }
  return written;
}

std::vector<std::string> terminal_argv(const std::string& script) {
  return {std::string(kTerminalProgram), "-e", script};
}

Result<pid_t> open_terminal_script(const fs::path& script) {
  runner::PreparedCommand command;
  const auto argv = terminal_argv(script.string());
  command.program = argv.front();
  // The argv's first element is the program and the rest its arguments.
  command.args.assign(argv.begin() + 1, argv.end());
  // The terminal is a desktop program: the manager's own PATH names it; the extended PATH
  // (given to the script for its `openclaw`) is only the fallback.
  auto program = runner::resolve_program(command);
  runner::add_openclaw_env(command, runner::build_extended_path(),
                           !runner::check_managed_runtime());
  // The second lookup runs after add_openclaw_env, so it sees the extended PATH that the first
  // lookup did not.
  if (!program) {
    program = runner::resolve_program(command);
  }
  if (!program) {
    return fail(fmt::format("启动终端失败: {}: {}", kTerminalProgram, program.error()));
  }
  command.program = *program;
  // Cleared first, so when no home folder is known the terminal starts with no working folder set.
  command.cwd.reset();
  if (auto home = store::home_dir()) {
    command.cwd = *home;
  }
  auto pid = runner::spawn_detached(command);
  if (!pid) {
    return fail(fmt::format("启动终端失败: {}", pid.error()));
  }
  logs::get(logs::kShell)->info("[Shell] 已在新终端窗口中打开 {}", store::path_to_display(script));
  return pid;
}

}  // namespace platform
