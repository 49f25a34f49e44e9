// The storage overview over a default workspace of 100,000 small files (100 folders of
// 1,000), the measurement walking every entry once; and the media listing of 10,000 files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "diagnostics/storage_cleanup.h"
#include "diagnostics/storage_media.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Points HOME at a fresh temporary folder and unsets the state, config and XDG cache variables so
// none of them overrides it; the folder lives as long as the struct.
struct Home {
  Home() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::unsetenv("OPENCLAW_STATE_DIR");
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    ::unsetenv("XDG_CACHE_HOME");
  }
  const fs::path& path() const { return dir.path(); }
  testing_support::TempDir dir;
};

// Makes `folders` subfolders d000, d001… each holding files_each five-byte files f0000.md…; e.g.
// 100 and 1000 give 100,000 files, and the zero padding keeps names in numeric order up to 1,000
// each.
void fill(const fs::path& root, int folders, int files_each) {
  for (int d = 0; d < folders; ++d) {
    const fs::path folder = root / fmt::format("d{:03}", d);
    fs::create_directories(folder);
    for (int f = 0; f < files_each; ++f) {
      const std::string file = (folder / fmt::format("f{:04}.md", f)).string();
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      (void)!::write(fd, "note\n", 5);
      ::close(fd);
    }
  }
}

// The tree is filled before the loop, so only the overview call is timed, and every iteration
// walks the same 100,000 files again.
void BM_OverviewOfLargeWorkspace(benchmark::State& state) {
  Home home;
  fill(home.path() / ".openclaw" / "workspace", 100, 1000);
  for (auto _ : state) {
    auto overview = diagnostics::get_storage_cleanup_overview();
    benchmark::DoNotOptimize(overview);
  }
  state.SetLabel("100,000 files in the workspace");
}
BENCHMARK(BM_OverviewOfLargeWorkspace)->Unit(benchmark::kMillisecond);

void BM_MediaListing(benchmark::State& state) {
  Home home;
  // 10 folders of 1,000 files give the 10,000 media files named in the label.
  fill(home.path() / ".openclaw" / "media", 10, 1000);
  for (auto _ : state) {
    auto overview = diagnostics::get_storage_media_overview();
    benchmark::DoNotOptimize(overview);
  }
  state.SetLabel("10,000 media files");
}
BENCHMARK(BM_MediaListing)->Unit(benchmark::kMillisecond);

}  // namespace
