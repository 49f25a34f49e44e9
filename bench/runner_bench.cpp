// The command runner against a bare spawn of the same program: what the runner adds
// on top of starting a child, draining its output and reaping it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "runner/runner.h"
#include "runner/shell.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Spawns the program with both output streams on pipes, reads them to their end and
// reaps it: the least any runner has to do. `env` is the whole environment.
std::string spawn_directly(const std::vector<std::string>& argv_text, char** env = environ,
                           const char* cwd = nullptr) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (cwd != nullptr) {
    posix_spawn_file_actions_addchdir_np(&actions, cwd);
  }
  std::vector<char*> argv;
  for (const auto& a : argv_text) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  std::string text;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    ::poll(fds, 2, -1);
    for (auto& fd : fds) {
      if (fd.fd >= 0 && fd.revents != 0) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n > 0) {
          text.append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fd.fd);
          fd.fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A temporary HOME holding the managed layout built from the peer, so the runner takes
// its managed-runtime road; false when the peer is not installed.
bool peer_setup() {
  static testing_support::TempDir home;
  static const bool ready = [] {
    if (!bench_support::lay_out_managed_peer(home.path())) {
      return false;
    }
    const fs::path& temp = home.path();
    ::setenv("HOME", temp.c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", (temp / ".openclaw").c_str(), 1);
    ::setenv("OPENCLAW_CONFIG_PATH", (temp / ".openclaw" / "openclaw.json").c_str(), 1);
    for (const char* name : {"OPENCLAW_NO_AUTO_UPDATE", "DO_NOT_TRACK", "OPENCLAW_DISABLE_BONJOUR"}) {
      ::setenv(name, "1", 1);
    }
    ::setenv("CI", "true", 1);
    return true;
  }();
  return ready;
}

void BM_TrueSpawnedDirectly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(spawn_directly({"/bin/true"}));
  }
}
BENCHMARK(BM_TrueSpawnedDirectly)->Unit(benchmark::kMicrosecond);

// The process core alone: spawn, drain, reap.
void BM_TrueThroughRunProcess(benchmark::State& state) {
  const runner::PreparedCommand command{"/bin/true", {}, {}, {}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(runner::run_process(command));
  }
}
BENCHMARK(BM_TrueThroughRunProcess)->Unit(benchmark::kMicrosecond);

// A whole runner call: the extended PATH is built afresh for every run.
void BM_TrueThroughRunProgramCapture(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(runner::run_program_capture("/bin/true", {}));
  }
}
BENCHMARK(BM_TrueThroughRunProgramCapture)->Unit(benchmark::kMicrosecond);

// The command the runner would start, with its environment and working folder, built
// once and spawned bare: the difference to the runner is the runner's own cost.
void BM_OpenclawVersionSpawnedDirectly(benchmark::State& state) {
  if (!peer_setup()) {
    state.SkipWithError("the OpenClaw peer is not installed");
    return;
  }
  const auto command = runner::build_openclaw_command({"--version"});
  if (!command) {
    state.SkipWithError(command.error().c_str());
    return;
  }
  std::vector<std::string> argv = {command->program};
  argv.insert(argv.end(), command->args.begin(), command->args.end());
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : command->env) {
      replaced = replaced || key == name;
    }
    if (!replaced) {
      env_text.push_back(entry);
    }
  }
  for (const auto& [key, value] : command->env) {
    env_text.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  const std::string cwd = command->cwd ? command->cwd->string() : std::string(".");
  for (auto _ : state) {
    benchmark::DoNotOptimize(spawn_directly(argv, envp.data(), cwd.c_str()));
  }
}
BENCHMARK(BM_OpenclawVersionSpawnedDirectly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The managed runtime road: locate, build the environment, spawn, drain, reap.
void BM_OpenclawVersionThroughRunOpenclaw(benchmark::State& state) {
  if (!peer_setup()) {
    state.SkipWithError("the OpenClaw peer is not installed");
    return;
  }
  for (auto _ : state) {
    auto version = runner::run_openclaw({"--version"});
    if (!version) {
      state.SkipWithError(version.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(version);
  }
}
BENCHMARK(BM_OpenclawVersionThroughRunOpenclaw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OpenclawVersionThroughTimedRunner(benchmark::State& state) {
  if (!peer_setup()) {
    state.SkipWithError("the OpenClaw peer is not installed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(runner::run_openclaw_with_timeout({"--version"}, 60));
  }
}
BENCHMARK(BM_OpenclawVersionThroughTimedRunner)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
