#pragma once
// Who a running process is, read straight from /proc: its program, arguments and owner, its
// session and what its environment holds.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcessIdentity {
  /// The executable's file name ("node"); the kernel's short name when the executable cannot
  /// be read (another user's process).
  std::string program;
  std::filesystem::path executable;  // empty when it cannot be read
  std::vector<std::string> argv;     // empty when it cannot be read
  std::filesystem::path cwd;         // its working folder; empty when it cannot be read
  uid_t uid = 0;                     // the real user id
};

/// The identity of `pid` from /proc/<pid>/{exe,cmdline,cwd,status}; none when the process is gone
/// or its status cannot be read.
std::optional<ProcessIdentity> identify_process(std::uint32_t pid);

/// The session `pid` runs in, from /proc/<pid>/stat; none when the process is gone.
std::optional<std::uint32_t> process_session(std::uint32_t pid);

/// Whether `entry` ("NAME=value") is one of the environment the process was started with, from
/// /proc/<pid>/environ; false when that cannot be read (the process gone, or another user's).
bool process_environment_has(std::uint32_t pid, std::string_view entry);

/// The value of `name` in the environment the process was started with; none when it holds
/// none or /proc/<pid>/environ cannot be read.
std::optional<std::string> process_environment_value(std::uint32_t pid, std::string_view name);

/// Whether the process has ended and awaits its reaping (state Z in /proc/<pid>/stat): a signal
/// still reaches it, but it runs no more. False when it is gone or cannot be read.
bool process_is_zombie(std::uint32_t pid);

/// The processes of this user, other than this one, that have not ended (a process awaiting
/// its reaping does not count) and were started with `entry` ("NAME=value") in their
/// environment.
std::vector<std::uint32_t> processes_with_environment(std::string_view entry);

}  // namespace platform
