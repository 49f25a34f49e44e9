#include "gateway/launch.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/paths.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;

bool is_node_program(std::string_view program) {
  return program == "node" || program == "nodejs" || (program.starts_with("node") &&
         program.find_first_not_of("0123456789.", 4) == std::string_view::npos);
}

// The title OpenClaw's command line gives its process ("openclaw", "openclaw-gateway"), which
// replaces the arguments Node.js was started with.
bool is_openclaw_title(std::string_view arg) {
  if (arg == "openclaw") {
    return true;
  }
  if (!arg.starts_with("openclaw-") || arg.size() == 9) {
    return false;
  }
  return std::all_of(arg.begin() + 9, arg.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// The script Node.js runs: its first argument that is neither an option nor an option's value.
// Nothing for code given on the command line.
std::optional<std::string> node_script_argument(const std::vector<std::string>& argv) {
  static constexpr std::string_view kWithValue[] = {"-r", "--require", "--import", "--loader",
                                                     "--experimental-loader", "--title"};
  static constexpr std::string_view kInlineCode[] = {"-e", "--eval", "-p", "--print"};
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (std::find(std::begin(kInlineCode), std::end(kInlineCode), arg) != std::end(kInlineCode)) {
      return std::nullopt;
    }
    if (std::find(std::begin(kWithValue), std::end(kWithValue), arg) != std::end(kWithValue)) {
      ++i;
      continue;
    }
    if (arg == "--") {
      return i + 1 < argv.size() ? std::optional(argv[i + 1]) : std::nullopt;
    }
    if (!arg.starts_with('-')) {
      return argv[i];
    }
  }
  return std::nullopt;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  auto it = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) {
      continue;  // the trailing separator's empty part
    }
    if (it == path.end() || *it != part) {
      return false;
    }
    ++it;
  }
  return it != path.end();
}

// OpenClaw's own entry: `…/openclaw/openclaw.mjs`, anything in `…/node_modules/openclaw/`,
// anything in the managed install folder, or the `openclaw` command npm links to its entry.
bool is_openclaw_entry(const fs::path& script, const fs::path& managed_root) {
  if (script.filename() == "openclaw" ||
      (script.filename() == "openclaw.mjs" && script.parent_path().filename() == "openclaw")) {
    return true;
  }
  const std::vector<fs::path> parts(script.begin(), script.end());
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i] == "node_modules" && parts[i + 1] == "openclaw") {
      return true;
    }
  }
  return !managed_root.empty() && lies_within(script, managed_root.lexically_normal());
}

}  // namespace

bool runs_openclaw(const platform::ProcessIdentity& who, const fs::path& managed_root) {
  if (who.program == "openclaw") {
    return true;
  }
  if (!is_node_program(who.program)) {
    return false;
  }
  if (!who.argv.empty() && is_openclaw_title(who.argv.front())) {
    return true;
  }
  const auto script = node_script_argument(who.argv);
  if (!script) {
    return false;
  }
  fs::path path = *script;
  if (path.is_relative()) {
    if (who.cwd.empty()) {
      return false;
    }
    path = who.cwd / path;
  }
  path = path.lexically_normal();
  if (is_openclaw_entry(path, managed_root)) {
    return true;
  }
  // A link (npm's `openclaw`, a launcher's copy) is judged by what it leads to.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return !ec && real != path && is_openclaw_entry(real, managed_root);
}

std::optional<std::string> gateway_launch_of(std::uint32_t pid) {
  const auto value = platform::process_environment_value(pid, kLaunchVariable);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return fmt::format("{}={}", kLaunchVariable, *value);
}

std::vector<std::uint32_t> gateway_launch_processes(const std::string& launch) {
  // What the gateway runs of other programs (a tool, a browser it opened) inherits the mark too.
  std::vector<std::uint32_t> gateways;
  const fs::path managed_root = store::managed_openclaw_root();
  for (std::uint32_t pid : platform::processes_with_environment(launch)) {
    if (const auto who = platform::identify_process(pid); who && runs_openclaw(*who, managed_root)) {
      gateways.push_back(pid);
    }
  }
  return gateways;
}

}  // namespace gateway
