#pragma once
// The /proc process figures beside what `ps -o rss=,%cpu=,etimes=` prints for the same
// process, read between two /proc readings so that a figure that moved meanwhile still counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "gateway/probes.h"
#include "runner/shell.h"

namespace gateway_testing {

/// `rss_slack_kib`: how far a live process's resident size may move beyond the two readings.
inline void expect_measures_as_ps(std::uint32_t pid, double rss_slack_kib = 0) {
  const auto began = std::chrono::steady_clock::now();
  const auto before = gateway::process_measures(pid);
  const auto ps = runner::run_program_capture("ps", {"-o", "rss=,%cpu=,etimes=", "-p", std::to_string(pid)});
  const auto after = gateway::process_measures(pid);
  const std::chrono::duration<double> spread = std::chrono::steady_clock::now() - began;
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
  // ps prints tenths: a reading on either side of a tick may differ by one. The share is CPU
  // time over the process's age, and both move while ps runs: a busy young process's share may
  // step past the two readings by the part of its age that went by between them.
  const auto [cpu_low, cpu_high] = std::minmax(*before.cpu_percent, *after.cpu_percent);
  const double age = std::max<double>(1, static_cast<double>(*before.uptime_seconds));
  const double cpu_slack = 0.1 + cpu_high * spread.count() / age;
  EXPECT_GE(cpu, cpu_low - cpu_slack) << *ps;
  EXPECT_LE(cpu, cpu_high + cpu_slack) << *ps;
  EXPECT_GE(etimes, *before.uptime_seconds) << *ps;
  EXPECT_LE(etimes, *after.uptime_seconds) << *ps;
}

}  // namespace gateway_testing
