/*
 * Divides the one-minute load average by the processors this process may use, clamped to 1…8.
 */
#include "support/load_limit.h"

#include <sched.h>

#include <algorithm>
#include <fstream>

namespace testing_support {

double load_stretch() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  // Example: load 6 on 4 processors gives 1.5; when affinity cannot be read, one processor is
  // assumed.
  return std::clamp(load / std::max(count, 1), 1.0, 8.0);
}

}  // namespace testing_support
