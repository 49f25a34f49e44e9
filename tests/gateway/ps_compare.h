#pragma once
// The /proc process figures beside what `ps -o rss=,%cpu=,etimes=` prints for the same
// process, read between two /proc readings so that a figure that moved meanwhile still counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "gateway/probes.h"
#include "runner/shell.h"

namespace gateway_testing {

/// `rss_slack_kib`: how far a live process's resident size may move beyond the two readings.
inline void expect_measures_as_ps(std::uint32_t pid, double rss_slack_kib = 0) {
  const auto before = gateway::process_measures(pid);
  const auto ps = runner::run_program_capture("ps", {"-o", "rss=,%cpu=,etimes=", "-p", std::to_string(pid)});
  const auto after = gateway::process_measures(pid);
  ASSERT_TRUE(ps) << ps.error();
  ASSERT_TRUE(before.memory_mb && before.cpu_percent && before.uptime_seconds);
  ASSERT_TRUE(after.memory_mb && after.cpu_percent && after.uptime_seconds);
  std::istringstream fields(*ps);
  double rss_kib = -1;
  double cpu = -1;
  std::uint64_t etimes = 0;
  fields >> rss_kib >> cpu >> etimes;
  ASSERT_FALSE(fields.fail()) << *ps;

  const auto [rss_low, rss_high] = std::minmax(*before.memory_mb * 1024, *after.memory_mb * 1024);
  EXPECT_GE(rss_kib, rss_low - rss_slack_kib) << *ps;
  EXPECT_LE(rss_kib, rss_high + rss_slack_kib) << *ps;
  // ps prints tenths: a reading on either side of a tick may differ by one.
  const auto [cpu_low, cpu_high] = std::minmax(*before.cpu_percent, *after.cpu_percent);
  EXPECT_GE(cpu, cpu_low - 0.1) << *ps;
  EXPECT_LE(cpu, cpu_high + 0.1) << *ps;
  EXPECT_GE(etimes, *before.uptime_seconds) << *ps;
  EXPECT_LE(etimes, *after.uptime_seconds) << *ps;
}

}  // namespace gateway_testing
