#pragma once
// Starting child processes: the one place where the manager spawns, waits for and kills
// the programs it runs to completion, and starts the detached ones it leaves running.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace runner {

/// What to start: the program, its arguments, variables set on top of the
/// manager's own environment (a later pair wins) and an optional working folder.
struct PreparedCommand {
  std::string program;  // a path, or a bare name looked up in the child's PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> cwd;
};

enum class Stdin { null_device, inherit };

/// What is kept of each output stream; the rest is read and dropped.
inline constexpr std::size_t kOutputCap = 16u << 20;

/// Whether standard output and error are read into the result or left as the manager's own.
enum class Output { capture, inherit };

struct RunOptions {
  Stdin stdin_mode = Stdin::null_device;
  Output output = Output::capture;
  /// The child is killed with SIGKILL once this much time has passed since its start. A
  /// limited child leads a process group of its own, and the whole group is killed with it
  /// (unless the child inherits the terminal that has the manager in its foreground: it then
  /// stays in the manager's group, where it can read that terminal and gets its signals).
  std::optional<std::chrono::milliseconds> limit{};
  /// Bytes kept of each stream; beyond them the stream is still drained to its end.
  std::size_t output_cap = kOutputCap;
};

/// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;

  bool success() const { return code && *code == 0; }
  /// "Some(2)" for an exit code, "None" for a signal.
  std::string code_text() const;
};

struct ProcessOutput {
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  ExitStatus status;
  /// Bytes read past the cap and dropped, per stream.
  std::size_t out_dropped = 0;
  std::size_t err_dropped = 0;
  /// The limit passed and the child was killed. When the final wait for the killed
  /// child failed, `out` and `err` are left empty.
  bool timed_out = false;
};

/// The program `command` runs: a path as given, a bare name as found in the child's PATH
/// (the command's PATH, else the manager's). Fails with the os error text.
Result<std::string> resolve_program(const PreparedCommand& command);

/// Runs the command to its end with both output streams captured (the first `output_cap`
/// bytes of each kept, a cut logged; unless the options leave them to the manager) and only
/// its three standard streams inherited. Returns as soon as the child has ended and its pipes
/// are drained; pipes that processes started by the child keep open are given up
/// about 2 s after the child's end. Fails with the operating-system error text when
/// the child cannot be started, or when waiting for it fails (it is then killed and reaped).
Result<ProcessOutput> run_process(const PreparedCommand& command, const RunOptions& options = {});

/// Where a detached child's standard output and error go: an open descriptor, or -1 for
/// the manager's own.
struct DetachedOutput {
  int out_fd = -1;
  int err_fd = -1;
};

/// Starts the command in a session of its own that outlives the manager: standard input
/// inherited, output and error into `output`, nothing else inherited; never waited for
/// nor stopped. A reaper thread collects it when it ends, so it never lingers as a zombie.
/// Fails with the operating-system error text when it cannot be started.
Result<pid_t> spawn_detached(const PreparedCommand& command, DetachedOutput output = {});

/// A child whose three standard streams are pipes held by the manager.
struct PipedChild {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end, close-on-exec
  int stdout_fd = -1;  // read end, close-on-exec
  int stderr_fd = -1;  // read end, close-on-exec
};

/// Starts the command with its standard input, output and error on pipes, nothing else
/// inherited and signals at their defaults. The caller owns the descriptors and must reap the
/// pid. Fails with the operating-system error text when it cannot be started.
Result<PipedChild> spawn_piped(const PreparedCommand& command);

/// Starts the command for the manager to hold as long as it wants it: in a process group of
/// its own (which the caller may signal whole), its standard streams on /dev/null, nothing else
/// inherited, signals at their defaults (SIGINT and SIGTERM too). The caller reaps it. Fails
/// with the operating-system error text when it cannot be started.
Result<pid_t> spawn_held(const PreparedCommand& command);

/// For a pid that spawn_detached started: whether its reaper has seen it end. None for
/// other pids (or when no reaper could be started).
std::optional<bool> detached_child_ended(pid_t pid);

}  // namespace runner
