#include "install/version_probes.h"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runner/locate.h"
#include "runner/process.h"
#include "runner/runner.h"
#include "runner/shell.h"
#include "store/file_stamp.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using Stamps = std::vector<store::FileStamp>;

// Node.js 22 is the oldest line OpenClaw runs on.
constexpr std::uint32_t kNewestUnsupportedMajor = 21;

// A version printed by a program, kept for the state of the files it came from: a probe
// spawns only when one of them changed.
class VersionCache {
 public:
  std::optional<std::string> find(const Stamps& sources) {
    std::lock_guard lock(m_mutex);
    if (m_sources && *m_sources == sources) {
      return m_version;
    }
    return std::nullopt;
  }
  void keep(Stamps sources, std::string version) {
    std::lock_guard lock(m_mutex);
    m_sources = std::move(sources);
    m_version = std::move(version);
  }

 private:
  std::mutex m_mutex;
  std::optional<Stamps> m_sources;
  std::string m_version;
};

VersionCache g_node_versions;
VersionCache g_openclaw_versions;

/// The files `openclaw --version` answers from: the script with the package.json beside it and
/// the Node.js that runs it. Nothing for a program whose package cannot be told (a wrapper
/// script, a version manager's shim): that one is asked every time.
std::optional<Stamps> openclaw_version_sources(const runner::PreparedCommand& command,
                                               const std::optional<fs::path>& managed_entry) {
  const auto program = runner::resolve_program(command);
  if (!program) {
    return std::nullopt;
  }
  auto program_stamp = store::file_stamp(*program);
  if (!program_stamp) {
    return std::nullopt;
  }
  Stamps sources;
  fs::path script = program_stamp->path;
  if (managed_entry) {
    auto entry = store::file_stamp(*managed_entry);
    if (!entry) {
      return std::nullopt;
    }
    script = entry->path;
    sources.push_back(std::move(*entry));
  } else if (auto node = runner::resolve_program({"node", {}, command.env, std::nullopt})) {
    // "#!/usr/bin/env node" finds the first node on the child's PATH.
    if (auto stamp = store::file_stamp(*node)) {
      sources.push_back(std::move(*stamp));
    }
  }
  auto package = store::file_stamp(script.parent_path() / "package.json");
  if (!package) {
    return std::nullopt;
  }
  sources.push_back(std::move(*program_stamp));
  sources.push_back(std::move(*package));
  return sources;
}

}  // namespace

bool managed_node_present() {
  return store::path_exists(store::managed_node_binary_path());
}

std::optional<std::string> managed_node_version() {
  const fs::path binary = store::managed_node_binary_path();
  auto stamp = store::file_stamp(binary);
  if (!stamp) {
    return std::nullopt;
  }
  Stamps sources{std::move(*stamp)};
  if (auto known = g_node_versions.find(sources)) {
    return known;
  }
  auto out = runner::run_program_capture(binary.string(), {"--version"});
  if (!out) {
    return std::nullopt;
  }
  std::string version(store::trim_white_space(*out));
  if (version.empty()) {
    return std::nullopt;
  }
  g_node_versions.keep(std::move(sources), version);
  return version;
}

std::optional<std::string> openclaw_cli_version() {
  const std::vector<std::string> args{"--version"};
  auto managed = runner::build_managed_runtime_command(args);
  if (!managed) {
    return std::nullopt;
  }
  std::optional<fs::path> managed_entry;
  if (*managed) {
    managed_entry = runner::managed_entry_path();
  }
  auto command = *managed ? Result<runner::PreparedCommand>(std::move(**managed))
                          : runner::build_openclaw_command(args);
  if (!command) {
    return std::nullopt;
  }
  auto sources = openclaw_version_sources(*command, managed_entry);
  if (sources) {
    if (auto known = g_openclaw_versions.find(*sources)) {
      return known;
    }
  }
  auto out = runner::collect_openclaw_output(
      runner::run_process(*command, {.stdin_mode = runner::Stdin::null_device}));
  if (!out) {
    return std::nullopt;
  }
  std::string version(store::trim_white_space(*out));
  if (sources) {
    g_openclaw_versions.keep(std::move(*sources), version);
  }
  return version;
}

bool node_version_supported(std::optional<std::string_view> version) {
  if (!version) {
    return false;
  }
  std::string_view text = *version;
  while (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  text = text.substr(0, text.find('.'));
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint32_t major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  // from_chars stops at the first non-digit; the whole piece must be the number.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  return major > kNewestUnsupportedMajor;
}

}  // namespace install
