#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "install/file_ops.h"
#include "proc_status.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 1500;
constexpr int kFilesPerPackage = 30;  // 45,000 files in all
constexpr std::size_t kSmallFile = 5 * 1024;
constexpr std::size_t kLargeFile = 600 * 1024;  // one file in a hundred: about 500 MB in all

/// A tree shaped like the OpenClaw package with its dependencies, zipped with stored entries
/// under one top folder. Made once for the whole run, in a HOME of its own.
class Package {
 public:
  Package() {
    ::setenv("HOME", (m_root.path() / "home").c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("OPENCLAW_STATE_DIR");
    const fs::path tree = m_root.path() / "tree";
    std::string small(kSmallFile, 'x');
    std::string large(kLargeFile, 'y');
    int n = 0;
    for (int p = 0; p < kPackages; ++p) {
      const fs::path folder = tree / "node_modules" / fmt::format("pkg{}", p) / "lib";
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerPackage; ++f, ++n) {
        std::ofstream out(folder / fmt::format("f{}.js", f), std::ios::binary);
        const std::string& body = n % 100 == 0 ? large : small;
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
      }
    }
    std::ofstream(tree / "openclaw.mjs") << "// entry\n";
    fs::create_directories(tree / "dist");
    m_zip = m_root.path() / "OpenClaw.zip";
    const std::string error = testing_support::zip_folder_tree(tree, "openclaw", m_zip, true);
    if (!error.empty()) {
      throw std::runtime_error(error);
    }
    fs::remove_all(tree);
  }
  const fs::path& root() const { return m_root.path(); }
  const fs::path& zip() const { return m_zip; }

 private:
  testing_support::TempDir m_root;
  fs::path m_zip;
};

// Unpacking the package and copying it into a staging folder with progress, as a deployment does.
void BM_UnpackAndStageCopy(benchmark::State& state) {
  static Package package;
  // Peak memory from here on: the tree and zip made above do not count.
  bench_support::reset_peak_rss();
  const long rss_before = bench_support::status_kib("VmRSS:");
  for (auto _ : state) {
    const fs::path work = package.root() / "work";
    auto found = install::extract_archive({package.zip(), "openclaw"}, work, install::kOpenclawDeploy);
    if (!found) {
      state.SkipWithError(found.error().c_str());
      return;
    }
    const std::uint64_t total = install::count_files_recursive(*found).value_or(1);
    std::uint64_t done = 0;
    std::uint8_t last = 0;
    auto copied = install::copy_tree_with_progress(*found, package.root() / "stage", done, total,
                                                   install::kOpenclawWrite, last);
    if (!copied) {
      state.SkipWithError(copied.error().c_str());
      return;
    }
    state.PauseTiming();
    fs::remove_all(work);
    fs::remove_all(package.root() / "stage");
    state.ResumeTiming();
  }
  state.counters["rss_before_MiB"] = static_cast<double>(rss_before) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_support::status_kib("VmHWM:")) / 1024.0;
  state.counters["zip_MiB"] = static_cast<double>(fs::file_size(package.zip())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UnpackAndStageCopy)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
