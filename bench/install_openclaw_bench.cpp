// install_openclaw from a loopback download server holding the real release archive (the
// OpenClaw peer as npm laid it out), beside `unzip` and `cp -a` of the same archive. Needs the
// peer that scripts/setup installs; skipped without it.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/install_commands.h"
#include "install/openclaw_deploy.h"
#include "net/http.h"
#include "support/download_server.h"
#include "support/openclaw_archive.h"
#include "support/temp_dir.h"
#include "proc_status.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// The served release and a HOME of its own, made once for the run.
class Release {
 public:
  Release() {
    // The peer is found from the real HOME, before it moves.
    m_archive = testing_support::peer_openclaw_archive();
    if (!m_archive || !testing_support::serve_peer_release(m_server, "/base")) {
      return;
    }
    m_root.emplace();
    ::setenv("HOME", (root() / "home").c_str(), 1);
    fs::create_directories(root() / "home");
    for (const char* name : {"XDG_CACHE_HOME", "OPENCLAW_STATE_DIR", "OPENCLAW_CONFIG_PATH", "http_proxy",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : {std::pair{"CI", "true"}, {"OPENCLAW_NO_AUTO_UPDATE", "1"},
                                      {"DO_NOT_TRACK", "1"}, {"OPENCLAW_DISABLE_BONJOUR", "1"}}) {
      ::setenv(name, value, 1);
    }
    ::setenv("VEXLAN_DOWNLOAD_BASE", (m_server.base_url() + "/base").c_str(), 1);
    net::init_http();
  }
  bool ready() const { return m_root.has_value(); }
  const fs::path& root() const { return m_root->path(); }
  const fs::path& archive() const { return *m_archive; }

 private:
  testing_support::DownloadServer m_server;
  std::optional<fs::path> m_archive;
  std::optional<testing_support::TempDir> m_root;
};

Release& release() {
  static Release r;
  return r;
}

/// Runs argv to its end; its peak resident size in KiB, or nothing when it failed.
std::optional<long> run_measured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return usage.ru_maxrss;
}

// The manager's own process: its peak resident size is what the install adds to it; the
// `openclaw` runs it starts (config set, --version) are children, reported apart.
void BM_InstallOpenclawFromLoopback(benchmark::State& state) {
  Release& r = release();
  if (!r.ready()) {
    state.SkipWithError("setup has not installed the OpenClaw peer");
    return;
  }
  // The runtime is deployed once beforehand: the figure is OpenClaw's own install.
  if (const auto node = install::install_nodejs_body(); !node.success) {
    state.SkipWithError(node.error.value_or(node.message).c_str());
    return;
  }
  bench_support::reset_peak_rss();
  const long rss_before = bench_support::status_kib("VmRSS:");
  for (auto _ : state) {
    const auto installed = install::install_openclaw_silently();
    if (!installed.success) {
      state.SkipWithError(installed.error.value_or(installed.message).c_str());
      return;
    }
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["rss_before_MiB"] = static_cast<double>(rss_before) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_support::status_kib("VmHWM:")) / 1024.0;
  state.counters["child_peak_rss_MiB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
  state.counters["zip_MiB"] = static_cast<double>(fs::file_size(r.archive())) / (1024.0 * 1024.0);
}

// The same archive unpacked by `unzip` and copied by `cp -a`: the floor for the file work.
void BM_UnzipAndCpA(benchmark::State& state) {
  Release& r = release();
  if (!r.ready()) {
    state.SkipWithError("setup has not installed the OpenClaw peer");
    return;
  }
  const fs::path unzipped = r.root() / "unzipped";
  const fs::path copied = r.root() / "copied";
  long unzip_peak = 0;
  long cp_peak = 0;
  for (auto _ : state) {
    const auto unzip = run_measured({"unzip", "-q", "-o", r.archive().string(), "-d", unzipped.string()});
    const auto cp = unzip ? run_measured({"cp", "-a", (unzipped / "openclaw").string(), copied.string()})
                          : std::nullopt;
    if (!unzip || !cp) {
      state.SkipWithError("unzip or cp -a failed (is unzip installed?)");
      return;
    }
    unzip_peak = std::max(unzip_peak, *unzip);
    cp_peak = std::max(cp_peak, *cp);
    state.PauseTiming();
    fs::remove_all(unzipped);
    fs::remove_all(copied);
    state.ResumeTiming();
  }
  state.counters["unzip_peak_rss_MiB"] = static_cast<double>(unzip_peak) / 1024.0;
  state.counters["cp_peak_rss_MiB"] = static_cast<double>(cp_peak) / 1024.0;
}

BENCHMARK(BM_UnzipAndCpA)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InstallOpenclawFromLoopback)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
