/*
 * Measures the dispatcher on a one-row command table, first argument decoding alone and then a
 * whole dispatch through a worker pool, where the benchmark thread spins until the answer callback
 * has run.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dispatch/dispatch.h"
#include "dispatch/worker_pool.h"

using namespace dispatch;
using nlohmann::json;

namespace {

const std::vector<Command>& rows() {
  static const std::vector<Command> table = [] {
    std::vector<Command> r;
    r.push_back({"terminal_create_session",
                 {{"sessionId", ArgType::Text}, {"cols", ArgType::OptU16}, {"rows", ArgType::OptU16}},
                 [](const Args& a) -> Result<JsonText> { return JsonText(json(a.text(0))); }});
    return r;
  }();
  return table;
}

// Decoding alone, in-process.
void BM_DecodeArgs(benchmark::State& state) {
  const Payload payload(json{{"sessionId", "s-1"}, {"cols", 120}, {"rows", 40}});
  for (auto _ : state) {
    auto args = decode_args("terminal_create_session", rows()[0].args, payload);
    benchmark::DoNotOptimize(args);
  }
}
BENCHMARK(BM_DecodeArgs);

// One whole dispatch: lookup, hand-off to the pool, decoding, body, answer.
void BM_DispatchRoundTrip(benchmark::State& state) {
  // Static, so the index and the pool with its workers are built once and live across every run of
  // this benchmark rather than per iteration.
  static const CommandIndex index(rows());
  static WorkerPool pool({.core_workers = 4, .max_workers = 16,
                          .idle_timeout = std::chrono::seconds(30)});
  for (auto _ : state) {
    // A fresh flag each iteration; the release store in the callback pairs with the acquire load
    // below, so an iteration ends only after a pool thread has answered.
    std::atomic<bool> answered{false};
    dispatch_with(index, pool,
                  Call{"terminal_create_session",
                       Payload(json{{"sessionId", "s-1"}, {"cols", 120}, {"rows", 40}}),
                       [&](bool, std::string) { answered.store(true, std::memory_order_release); }});
    while (!answered.load(std::memory_order_acquire)) {
      std::this_thread::yield();
    }
  }
}
// Real time, because the decoding and the body run on pool threads that this thread's CPU time
// would not count.
BENCHMARK(BM_DispatchRoundTrip)->UseRealTime();

}  // namespace
