// check_environment and get_system_info after the first call, in an empty home (nothing
// installed) and in a home with the managed runtime built from the real peer; and save_config
// of an unchanged and of a changed configuration without a gateway.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bench_commands.h"
#include "bench_peer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bench_support::call_command;
using nlohmann::json;

// A HOME for the scenario: 0 an empty one, 1 one with the managed runtime.
struct Home {
  explicit Home(std::int64_t kind)
      : ready(kind == 0 || bench_support::lay_out_managed_peer(dir.path())),
        env({{"HOME", dir.path().string()},
             {"PATH", "/usr/bin:/bin"},
             {"OPENCLAW_STATE_DIR", std::nullopt},
             {"OPENCLAW_CONFIG_PATH", std::nullopt}}) {}
  testing_support::TempDir dir;
  bool ready;
  bench_support::ScopedEnv env;
};

void run_after_first_call(benchmark::State& state, const char* command) {
  Home home(state.range(0));
  if (!home.ready) {
    state.SkipWithError("the OpenClaw peer is not installed");
    return;
  }
  const auto first = call_command(command);
  if (!first.ok) {
    state.SkipWithError(first.text.c_str());
    return;
  }
  state.SetLabel(first.text.substr(0, 120));
  for (auto _ : state) {
    benchmark::DoNotOptimize(call_command(command));
  }
}

void BM_CheckEnvironment(benchmark::State& state) { run_after_first_call(state, "check_environment"); }
BENCHMARK(BM_CheckEnvironment)->ArgName("managed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetSystemInfo(benchmark::State& state) { run_after_first_call(state, "get_system_info"); }
BENCHMARK(BM_GetSystemInfo)->ArgName("managed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// save_config with the view get_config gives: 0 sends it back unchanged, 1 changes the time
// zone each time. No gateway runs.
void BM_SaveConfig(benchmark::State& state) {
  Home home(0);
  const auto loaded = call_command("get_config");
  if (!loaded.ok) {
    state.SkipWithError(loaded.text.c_str());
    return;
  }
  json view = json::parse(loaded.text);
  view["agents"]["defaults"]["userTimezone"] = "UTC";
  if (const auto first = call_command("save_config", {{"config", view}}); !first.ok) {
    state.SkipWithError(first.text.c_str());
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    if (state.range(0) == 1) {
      flip = !flip;
      view["agents"]["defaults"]["userTimezone"] = flip ? "Asia/Shanghai" : "UTC";
    }
    const auto answer = call_command("save_config", {{"config", view}});
    if (!answer.ok) {
      state.SkipWithError(answer.text.c_str());
      break;
    }
  }
}
BENCHMARK(BM_SaveConfig)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
