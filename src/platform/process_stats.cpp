/*
 * Turns the text of /proc/<pid>/stat, /proc/<pid>/statm and /proc/uptime into a process's resident
 * size, processor share and age. read_process_stats reads the three files, and each parser takes
 * its fields from the first line of its text. compute_process_stats then combines them with the
 * clock tick rate and page size from sysconf. Any file that cannot be read or field that does not
 * parse yields nothing, never a partial figure.
 */
#include "platform/process_stats.h"

#include <unistd.h>

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "platform/proc_files.h"

namespace platform {
namespace {

// Positions counted from the state, the first field after the command name.
constexpr std::size_t kSessionField = 3;
// Counted from the state, like kSessionField, so index 0 is the state letter and the other indices
// land on the ticks that ps adds up.
constexpr std::size_t kUtimeField = 11;
constexpr std::size_t kStimeField = 12;
constexpr std::size_t kStartTimeField = 19;

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // The last ')' ends the command name even when the name holds ')' itself: for "42 (a) b) S 1 …"
  // the fields start at "S".
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  const auto fields = proc_fields(first_line(text.substr(close + 1)));
  // Index 19 must exist, so fewer than 20 fields means a cut or foreign line.
  if (fields.size() <= kStartTimeField) {
    return std::nullopt;
  }
  const auto session = proc_number(fields[kSessionField]);
  const auto utime = proc_number(fields[kUtimeField]);
  const auto stime = proc_number(fields[kStimeField]);
  const auto start = proc_number(fields[kStartTimeField]);
  // The session is narrowed to 32 bits below, so a larger value is refused rather than truncated.
  if (!session || *session > 0xFFFFFFFFu || !utime || !stime || !start) {
    return std::nullopt;
  }
  const char state = fields[0].empty() ? '?' : fields[0].front();
  return ProcStat{*utime + *stime, *start, static_cast<std::uint32_t>(*session), state};
}

std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  const auto fields = proc_fields(first_line(text));
  if (fields.size() < 2) {
    return std::nullopt;
  }
  return proc_number(fields[1]);
}

std::optional<double> parse_uptime_seconds(std::string_view text) {
  const auto fields = proc_fields(first_line(text));
  if (fields.empty()) {
    return std::nullopt;
  }
  double value = 0;
  const std::string_view field = fields[0];
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || !(value >= 0)) {
    return std::nullopt;
  }
  return value;
}

ProcessStats compute_process_stats(const ProcStat& stat, std::uint64_t resident_pages,
                                   double uptime_seconds, long ticks_per_second, long page_size) {
  ProcessStats out;
  // sysconf answers -1 when it fails, so a non-positive rate falls back to 100 ticks per second.
  const auto hz = static_cast<std::uint64_t>(ticks_per_second > 0 ? ticks_per_second : 100);
  // Multiplied before dividing so no page is lost to rounding: 2500 pages of 4096 bytes give 10000
  // KiB.
  out.rss_kib = resident_pages * static_cast<std::uint64_t>(page_size > 0 ? page_size : 4096) / 1024;
  // ps: the process's life in seconds since its start tick; whole seconds for its age.
  const double started = static_cast<double>(stat.start_ticks) / static_cast<double>(hz);
  // When the start tick lies after the uptime reading, the age is clamped to zero.
  const double elapsed = uptime_seconds > started ? uptime_seconds - started : 0;
  out.elapsed_seconds = static_cast<std::uint64_t>(elapsed);
  // ps: tenths of a percent, cut; above 99.9 only whole percents.
  std::uint64_t tenths = 0;
  if (elapsed > 0) {
    // CPU milliseconds over elapsed seconds give tenths of a percent: 250 ticks at 100 Hz over 10
    // s give 2500 / 10 = 250, printed as 25.0.
    tenths = static_cast<std::uint64_t>(static_cast<double>(stat.cpu_ticks * 1000 / hz) / elapsed);
  }
  // Above 999 tenths the tenths are cut away, so 1234 becomes 123, not 123.4.
  out.cpu_percent = tenths > 999 ? static_cast<double>(tenths / 10) : static_cast<double>(tenths) / 10.0;
  return out;
}

std::optional<ProcessStats> read_process_stats(std::uint32_t pid) {
  const auto stat_text = read_proc_file(fmt::format("/proc/{}/stat", pid).c_str());
  const auto statm_text = read_proc_file(fmt::format("/proc/{}/statm", pid).c_str());
  const auto uptime_text = read_proc_file("/proc/uptime");
  if (!stat_text || !statm_text || !uptime_text) {
    return std::nullopt;
  }
  const auto stat = parse_proc_stat(*stat_text);
  const auto resident = parse_statm_resident(*statm_text);
  const auto uptime = parse_uptime_seconds(*uptime_text);
  if (!stat || !resident || !uptime) {
    return std::nullopt;
  }
  return compute_process_stats(*stat, *resident, *uptime, ::sysconf(_SC_CLK_TCK), ::sysconf(_SC_PAGESIZE));
}

}  // namespace platform
