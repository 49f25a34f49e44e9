#pragma once
// A process's resident size, processor share and age from /proc, the figures
// `ps -o rss,%cpu,etimes` prints, without a child process.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct ProcessStats {
  std::uint64_t rss_kib = 0;
  /// Processor time over the process's life, in percent, cut to tenths as ps prints it.
  double cpu_percent = 0;
  std::uint64_t elapsed_seconds = 0;
};

/// The fields of /proc/<pid>/stat the figures need, in clock ticks, and the process's session.
struct ProcStat {
  std::uint64_t cpu_ticks = 0;  ///< user and system time
  std::uint64_t start_ticks = 0;  ///< since boot
  std::uint32_t session = 0;  ///< the id of its session (its leader's pid)
  char state = 'R';  ///< its state letter: 'Z' for a process that ended and awaits its reaping
};

/// Reads a /proc/<pid>/stat line (the command name may hold blanks and parentheses).
std::optional<ProcStat> parse_proc_stat(std::string_view text);

/// The resident pages of a /proc/<pid>/statm line (its second field).
std::optional<std::uint64_t> parse_statm_resident(std::string_view text);

/// The seconds since boot of a /proc/uptime line (its first field).
std::optional<double> parse_uptime_seconds(std::string_view text);

/// The figures as ps computes them from the same readings.
ProcessStats compute_process_stats(const ProcStat& stat, std::uint64_t resident_pages,
                                   double uptime_seconds, long ticks_per_second, long page_size);

/// The figures of a running process; nothing when it is gone or /proc cannot be read.
std::optional<ProcessStats> read_process_stats(std::uint32_t pid);

}  // namespace platform
