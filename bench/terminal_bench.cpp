// Output through a terminal session (reader, snapshot, emitter, event payloads) against
// reading the same output from a bare pseudo-terminal: what a session adds per byte,
// and how many events a fast stream becomes.

#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/events.h"
#include "terminal/terminal.h"

namespace {

// 64 MiB, 67,108,864 bytes: head -c cuts the producer at exactly this count, and both benchmarks
// report this figure per run rather than the bytes actually read, which the terminal's "\r\n"
// makes larger.
constexpr long long kBytes = 64LL * 1024 * 1024;

// Lines of Chinese and ASCII text; the terminal turns each "\n" into "\r\n".
std::string producer() {
  return "yes '你好世界 Vexlan 终端输出' | head -c " + std::to_string(kBytes);
}

// Shared between the sink callback and the benchmark loop; each field is read and written only
// under mutex.
struct Counter {
  std::mutex mutex;
  std::condition_variable ended;
  long long events = 0;
  long long payload_bytes = 0;
  bool exited = false;
};

void BM_TerminalSession(benchmark::State& state) {
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("PS1", "", 1);
  Counter counter;
  events::add_listener("terminal:data");
  events::add_listener("terminal:exit");
  // Any event that is not terminal:exit counts as data, adding one event and its payload's text
  // length; the exit event sets exited and wakes the waiting loop.
  events::set_sink([&](std::string_view name, const JsonText& payload) {
    std::lock_guard lock(counter.mutex);
    if (name == "terminal:exit") {
      counter.exited = true;
      counter.ended.notify_all();
    } else {
      ++counter.events;
      counter.payload_bytes += static_cast<long long>(payload.text.size());
    }
  });
  long long events_total = 0;
  int run = 0;
  for (auto _ : state) {
    // Session creation, turning echo off and the 300 ms pause stay outside the timed part; each
    // run gets a new id, bench-0, bench-1 and so on, and the counters are reset under the lock
    // first.
    state.PauseTiming();
    const std::string id = "bench-" + std::to_string(run++);
    {
      std::lock_guard lock(counter.mutex);
      counter.events = 0;
      counter.payload_bytes = 0;
      counter.exited = false;
    }
    if (!terminal::terminal_create_session(id, 120, 40) ||
        !terminal::terminal_run_command(id, "stty -echo")) {
      state.SkipWithError("session did not start");
      break;
    }
    ::usleep(300'000);
    state.ResumeTiming();
    (void)terminal::terminal_run_command(id, producer() + "; exit");
    std::unique_lock lock(counter.mutex);
    // The predicate form returns at once if the exit event came before the wait began, and ignores
    // spurious wakeups.
    counter.ended.wait(lock, [&] { return counter.exited; });
    events_total += counter.events;
  }
  events::set_sink(nullptr);
  state.SetBytesProcessed(state.iterations() * kBytes);
  // Average data events per run, e.g. 3 runs totalling 3,000 events give 1,000.
  state.counters["events_per_run"] =
      benchmark::Counter(static_cast<double>(events_total) / static_cast<double>(state.iterations()));
}

void BM_BarePseudoTerminal(benchmark::State& state) {
  const std::string line = producer();
  for (auto _ : state) {
    int master = -1;
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 120;
    // Same 120 by 40 size as the session; the child runs the producer line through sh and exits
    // 127 if exec fails.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      ::execl("/bin/sh", "/bin/sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    char buffer[4096];
    long long read_bytes = 0;
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      // Zero or an error, such as the one Linux returns once the child's side of the terminal
      // closes, ends the read loop.
      if (n <= 0) {
        break;
      }
      read_bytes += n;
    }
    benchmark::DoNotOptimize(read_bytes);
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_TerminalSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePseudoTerminal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
