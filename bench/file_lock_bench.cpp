#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "store/file_lock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 200;  // 100,000 files in all

/// A state folder of 100,000 files in 500 agent-like folders; every tenth holds an AGENTS.md
/// and a SOUL.md. Made once for the whole run.
class Tree {
 public:
  Tree() {
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = m_root.path() / fmt::format("agents/a{:03}/sessions", f);
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        std::string name = fmt::format("s{:03}.jsonl", i);
        if (f % 10 == 0 && i == 0) name = "AGENTS.md";
        if (f % 10 == 0 && i == 1) name = "SOUL.md";
        std::ofstream(folder / name) << "x";
      }
    }
    ::setenv("OPENCLAW_STATE_DIR", m_root.path().c_str(), 1);
    ::unsetenv("OPENCLAW_CONFIG_PATH");
  }
  const fs::path& root() const { return m_root.path(); }

 private:
  testing_support::TempDir m_root;
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// The built-in names resolved as start-up and every save do: one walk for all of them.
void BM_ResolveBuiltinNames(benchmark::State& state) {
  tree();
  const json view = {{"meta", {{"manager", {{"fileLocks", {{"enabled", true}}}}}}}};
  for (auto _ : state) {
    auto targets = store::resolve_file_lock_targets(view);
    if (!targets || targets->size() != 100) {
      state.SkipWithError(targets ? "wrong number of targets" : targets.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(targets);
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
}
BENCHMARK(BM_ResolveBuiltinNames)->Unit(benchmark::kMillisecond);

// For comparison: one walk per built-in name, seven in all.
void BM_OneWalkPerName(benchmark::State& state) {
  const fs::path root = tree().root();
  for (auto _ : state) {
    std::vector<fs::path> found;
    for (auto name : store::kBuiltinProtectedNames) {
      if (auto walked = store::find_files_named_under(root, name, found); !walked) {
        state.SkipWithError(walked.error().c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_OneWalkPerName)->Unit(benchmark::kMillisecond);

}  // namespace
