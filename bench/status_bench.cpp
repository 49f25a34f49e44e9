// The status query with a listener on the port and with the port closed, as the app answers
// it now (from /proc), beside the lsof and ps path measured in the same run.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_commands.h"
#include "gateway/probes.h"
#include "gateway/status.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A state folder of its own whose configuration names `port`.
struct State {
  explicit State(int port)
      : env({{"OPENCLAW_STATE_DIR", dir.path().string()},
             {"OPENCLAW_CONFIG_PATH", (dir.path() / "openclaw.json").string()}}) {
    std::ofstream(dir.path() / "openclaw.json") << "{\"gateway\": {\"port\": " << port << "}}";
  }
  testing_support::TempDir dir;
  bench_support::ScopedEnv env;
};

int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 64);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// get_service_status as the window calls it.
void BM_StatusQueryRunning(benchmark::State& state) {
  int port = 0;
  const int fd = listen_loopback(port);
  State config(port);
  for (auto _ : state) {
    const auto answer = bench_support::call_command("get_service_status");
    if (!answer.ok || answer.text.find("\"running\":true") == std::string::npos ||
        answer.text.find("\"pid\":null") != std::string::npos) {
      state.SkipWithError("the listener was not found");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_StatusQueryRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusQueryStopped(benchmark::State& state) {
  int port = 0;
  ::close(listen_loopback(port));
  State config(port);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench_support::call_command("get_service_status"));
  }
}
BENCHMARK(BM_StatusQueryStopped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two questions by the earlier road: lsof for the listener, ps for its figures.
void BM_LsofPsPathRunning(benchmark::State& state) {
  int port = 0;
  const int fd = listen_loopback(port);
  State config(port);
  for (auto _ : state) {
    const auto pids = gateway::lsof_port_listeners(gateway::configured_gateway_port());
    if (pids.empty()) {
      state.SkipWithError("lsof found no listener");
      break;
    }
    benchmark::DoNotOptimize(gateway::ps_process_measures(pids.front()));
  }
  ::close(fd);
}
BENCHMARK(BM_LsofPsPathRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

// lsof, then the two connects with the 300 ms pause between them.
void BM_LsofPathStopped(benchmark::State& state) {
  int port = 0;
  ::close(listen_loopback(port));
  State config(port);
  gateway::set_lsof_listeners_for_tests(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gateway::query_service_status());
  }
  gateway::set_lsof_listeners_for_tests(false);
}
BENCHMARK(BM_LsofPathStopped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
