// One status query with a listener on the port (lsof, then ps) and with the port closed
// (lsof, then two connects with the 300 ms pause between them).

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gateway/status.h"

namespace {

namespace fs = std::filesystem;

// A state folder of its own whose configuration names `port`.
struct State {
  explicit State(int port) {
    std::string pattern = (fs::temp_directory_path() / "vexlan-bench-status-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::ofstream(dir / "openclaw.json") << "{\"gateway\": {\"port\": " << port << "}}";
    ::setenv("OPENCLAW_STATE_DIR", dir.c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", (dir / "openclaw.json").c_str(), 1);
  }
  ~State() {
    ::unsetenv("OPENCLAW_STATE_DIR");
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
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

void BM_StatusQueryRunning(benchmark::State& state) {
  int port = 0;
  const int fd = listen_loopback(port);
  State config(port);
  for (auto _ : state) {
    auto status = gateway::query_service_status();
    if (!status.running || !status.pid) {
      state.SkipWithError("the listener was not found");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_StatusQueryRunning)->Unit(benchmark::kMillisecond);

void BM_StatusQueryStopped(benchmark::State& state) {
  int port = 0;
  ::close(listen_loopback(port));
  State config(port);
  for (auto _ : state) {
    auto status = gateway::query_service_status();
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_StatusQueryStopped)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
