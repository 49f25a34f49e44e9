// The log search against `grep -F` for the same keyword on the same generated log (ASCII and
// Chinese lines, stack traces), both timed in one run with a warm page cache.
// VEXLAN_BENCH_SEARCH_MB sets the file size (default 1024).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "logs/log_search.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyword = "econnreset";

class GeneratedLog {
 public:
  GeneratedLog() {
    m_file = m_dir.path() / "gateway.log";
    const char* mb = std::getenv("VEXLAN_BENCH_SEARCH_MB");
    const std::uint64_t target = (mb ? std::strtoull(mb, nullptr, 10) : 1024) * 1024 * 1024;
    // One 4 MiB block of varied entries, written over and over.
    std::mt19937 rng(42);
    std::string block;
    for (int i = 0; block.size() < 4 * 1024 * 1024; ++i) {
      const auto stamp = fmt::format("2026-05-07T10:{:02}:{:02}.{:03}+08:00", i / 60 % 60, i % 60, i % 1000);
      switch (rng() % 10) {
        case 0:
          block += fmt::format("{} [gateway] 请求失败：连接被对端重置，正在重试第 {} 次（渠道 飞书）\n", stamp, i % 7);
          break;
        case 1:
          block += fmt::format("[2026-05-07 10:{:02}:{:02}] [服务] ✓ 网关已就绪，端口 18789，耗时 {} 毫秒\n",
                               i / 60 % 60, i % 60, i % 997);
          break;
        case 2: {
          block += fmt::format("{} [agent] Error: request failed{}\n", stamp,
                               rng() % 50 == 0 ? " (ECONNRESET)" : "");
          for (int f = 0; f < 12; ++f) {
            block += fmt::format("    at handler{} (/usr/lib/node_modules/openclaw/dist/chunk-{}.js:{}:{})\n", f,
                                 rng() % 9000, rng() % 4000, rng() % 80);
          }
          break;
        }
        default:
          block += fmt::format("{} [ws] <- res ok method=chat.send id={} session=agent:main:main dur={}ms\n", stamp,
                               rng(), rng() % 3000);
      }
    }
    std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
    for (m_size = 0; m_size < target; m_size += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const fs::path& file() const { return m_file; }
  std::uint64_t size() const { return m_size; }

 private:
  testing_support::TempDir m_dir;
  fs::path m_file;
  std::uint64_t m_size = 0;
};

const GeneratedLog& generated_log() {
  static const GeneratedLog log;
  return log;
}

void BM_SearchLogFile(benchmark::State& state) {
  const auto& log = generated_log();
  std::uint64_t matches = 0;
  for (auto _ : state) {
    auto found = logs::scan_log_file(log.file(), kKeyword, 200);
    if (!found) {
      state.SkipWithError(found.error().c_str());
      return;
    }
    matches = found->total_matches;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(log.size() * state.iterations()));
  state.counters["matches"] = static_cast<double>(matches);
}

void run_grep(benchmark::State& state, const char* flags) {
  const auto& log = generated_log();
  // The upper-case form, as it stands in the file: grep -F is case-sensitive.
  // Not to /dev/null: GNU grep then stops at the first match.
  const std::string command = fmt::format("grep {} -c ECONNRESET '{}' > '{}.count'", flags,
                                          log.file().string(), log.file().string());
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      state.SkipWithError("grep failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(log.size() * state.iterations()));
}

void BM_GrepFixed(benchmark::State& state) { run_grep(state, "-F"); }
void BM_GrepFixedIgnoreCase(benchmark::State& state) { run_grep(state, "-F -i"); }

// Grep first, so the file is in the page cache for every measured run.
// Wall time for all three: grep's work is done in a child process.
BENCHMARK(BM_GrepFixed)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseRealTime();
BENCHMARK(BM_SearchLogFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseRealTime();
BENCHMARK(BM_GrepFixedIgnoreCase)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseRealTime();

}  // namespace
