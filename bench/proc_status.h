#pragma once
// Memory figures of this process for the benchmarks' counters.

#include <fstream>
#include <string>
#include <string_view>

namespace bench_support {

/// A "Vm…:" figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when absent.
inline long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) {
      return std::stol(line.substr(key.size()));
    }
  }
  return 0;
}

/// Starts the peak resident size ("VmHWM:") afresh from the current size.
inline void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench_support
