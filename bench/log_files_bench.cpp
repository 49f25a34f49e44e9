// The log readers against file size: the newest page of a 1 GB log against a 1 MB one,
// and get_logs' gathering over the five fixed files.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "logs/log_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Real log text (no holes), so every byte the reader could touch is on disk.
void write_log(const fs::path& path, std::uint64_t bytes) {
  std::string block;
  for (int i = 0; block.size() < 1024 * 1024; ++i) {
    block += fmt::format("[2026-05-07 10:{:02}:{:02}] [服务] 第{}行 gateway ready on 127.0.0.1:18789\n",
                         i / 60 % 60, i % 60, i);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t written = 0; written < bytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void BM_NewestPage(benchmark::State& state) {
  testing_support::TempDir folder;
  const fs::path file = folder.path() / "gateway.log";
  write_log(file, static_cast<std::uint64_t>(state.range(0)) * 1024 * 1024);
  for (auto _ : state) {
    auto page = logs::read_log_page(file, 200, std::nullopt);
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(fmt::format("{} MiB file", state.range(0)));
}
BENCHMARK(BM_NewestPage)->Arg(1)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_GatherFiveFiles(benchmark::State& state) {
  testing_support::TempDir folder;
  const std::string dir = folder.path().string();
  fs::create_directories(folder.path() / "logs");
  for (const char* name : {"logs/manager.log", "logs/gateway.log", "logs/gateway.err.log", "stderr.log",
                           "stdout.log"}) {
    write_log(folder.path() / name, 8 * 1024 * 1024);
  }
  const auto files = logs::list_log_file_entries(dir, folder.path() / "no-runtime-logs");
  for (auto _ : state) {
    auto lines = logs::gather_log_lines(files, static_cast<std::uint64_t>(state.range(0)));
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel(fmt::format("{} lines a file", state.range(0)));
}
BENCHMARK(BM_GatherFiveFiles)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
