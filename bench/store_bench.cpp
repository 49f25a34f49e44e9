/*
 * Times reading, writing and loading-with-normalising one large configuration file. Each benchmark
 * builds a Fixture, which points the state directory at a fresh temporary folder, writes the
 * document from large_config there once and records the file's size. The benchmark then repeats a
 * single store call and reports throughput as iterations times that size. A call that returns an
 * error stops the benchmark with the error text as its message.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "store/config_document.h"
#include "store/json_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/// A configuration of about 1 MB: many providers, each with model entries.
json large_config() {
  // The fixed sections are parsed from text; the loop below adds every provider under
  // models.providers, which this text does not contain.
  json doc = json::parse(R"({"gateway": {"port": 18789, "auth": {"mode": "token"}},
      "plugins": {"allow": ["feishu"], "bundledDiscovery": "compat"},
      "agents": {"defaults": {"workspace": "~/.openclaw/workspace"}, "list": []}})");
  // 144 providers with 20 models each give 2,880 model entries; the {:03} pad names them
  // provider-000 to provider-143, so their keys sort in numeric order.
  for (int p = 0; p < 144; ++p) {
    json provider = {{"baseUrl", fmt::format("https://api.example-{}.com/v1", p)},
                     {"apiKey", std::string(48, 'k')},
                     {"api", "openai-completions"}};
    // provider["models"] starts as null, and the first push_back turns it into an array.
    for (int m = 0; m < 20; ++m) {
      provider["models"].push_back({{"id", fmt::format("model-{}-{}", p, m)},
                                    {"name", fmt::format("模型 {} {}", p, m)},
                                    {"contextWindow", 128000},
                                    {"maxTokens", 8192},
                                    {"input", {"text", "image"}},
                                    {"cost", {{"input", 0.5}, {"output", 1.5}}}});
    }
    // The models and providers objects are created on this first assignment; the move avoids
    // copying each provider's 20 entries.
    doc["models"]["providers"][fmt::format("provider-{:03}", p)] = std::move(provider);
  }
  return doc;
}

/// Points the state directory at a fresh folder holding the large configuration.
class Fixture {
 public:
  // The state directory is set and the config-path variable unset before the write, so the file
  // lands in m_root, where the size is read; fs::file_size throws if it is missing there.
  Fixture() {
    ::setenv("OPENCLAW_STATE_DIR", m_root.path().c_str(), 1);
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    m_doc = large_config();
    (void)store::write_openclaw_config(m_doc);
    m_bytes = fs::file_size(m_root.path() / "openclaw.json");
  }
  const json& doc() const { return m_doc; }
  std::uintmax_t bytes() const { return m_bytes; }

 private:
  testing_support::TempDir m_root;
  json m_doc;
  std::uintmax_t m_bytes = 0;
};

void BM_ReadConfig(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    auto doc = store::read_openclaw_config();
    if (!doc) {
      state.SkipWithError(doc.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  // Throughput counts the whole file once per iteration, e.g. 100 iterations of a 1,000,000-byte
  // file give 100,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes()));
  state.counters["file_bytes"] = static_cast<double>(fixture.bytes());
}
BENCHMARK(BM_ReadConfig)->Unit(benchmark::kMillisecond);

// The whole write: serialise, temporary file, fsync, rename.
void BM_WriteConfig(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    // The same document is written each time, so every iteration writes the bytes measured by the
    // fixture.
    auto written = store::write_openclaw_config(fixture.doc());
    if (!written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes()));
}
BENCHMARK(BM_WriteConfig)->Unit(benchmark::kMillisecond);

// What get_config does apart from logging: read, settings, merge, normalise.
void BM_LoadConfigView(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    auto view = store::load_config_with_manager_settings();
    if (!view) {
      state.SkipWithError(view.error().c_str());
      break;
    }
    // Normalising changes the loaded view in place and is part of the timed work.
    store::normalize_openclaw_config(*view);
    benchmark::DoNotOptimize(view);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes()));
}
BENCHMARK(BM_LoadConfigView)->Unit(benchmark::kMillisecond);

}  // namespace
