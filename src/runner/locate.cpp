/*
 * Decides how OpenClaw commands are launched and what environment they get. build_openclaw_command
 * prefers the managed runtime, which is the managed Node binary running openclaw.mjs. Otherwise it
 * uses find_openclaw_binary, which tries the user launcher, fixed candidate paths, the bare name
 * on the manager's PATH, and finally a shell that sources the user's start-up files. That shell's
 * answer is cached in mutex-guarded process-wide state, keyed on the variables and files the shell
 * reads. add_openclaw_env attaches PATH, config and state locations, managed-home settings, and a
 * gateway token read from the config or its env file.
 */
#include "runner/locate.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "runner/child_path.h"
#include "runner/shell.h"
#include "store/env_file.h"
#include "store/file_stamp.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace runner {
namespace fs = std::filesystem;

namespace {

// The user's shell start-up files may change PATH; they get this long before the
// shell is killed, since a start-up file that waits on something would hold the search.
constexpr std::chrono::seconds kShellSearchLimit(10);

// .bashrc is sourced only when sourcing .zshrc fails, and errors from both are discarded, so only
// what `which` prints is the answer.
constexpr std::string_view kShellSearchLine =
    "source ~/.zshrc 2>/dev/null || source ~/.bashrc 2>/dev/null; which openclaw 2>/dev/null";

std::string text_of(const fs::path& path) {
  return store::path_to_display(path);
}

// The trimmed string at gateway.auth.<member>; nothing when any step is missing or of another type.
std::optional<std::string> gateway_auth_text(const nlohmann::json& document, const char* member) {
  const nlohmann::json* node = &document;
  for (const char* key : {"gateway", "auth", member}) {
    if (!node->is_object()) {
      return std::nullopt;
    }
    const auto it = node->find(key);
    if (it == node->end()) {
      return std::nullopt;
    }
    node = &*it;
  }
  if (!node->is_string()) {
    return std::nullopt;
  }
  // The value is trimmed, so "  abc " gives "abc"; a blank string gives an empty string rather
  // than nothing.
  return std::string(store::trim_white_space(node->get_ref<const std::string&>()));
}

// The shell search's answer for one state of what the shell reads: its start-up files and the
// variables it starts from. The search spawns a shell, and the status poll asks every 3 s.
struct ShellSearchSources {
  // Holds HOME, PATH and BASH_ENV in that order, then stamps of .zshrc and .bashrc. An unset
  // variable or a missing file is recorded as nothing, so when either appears or disappears the
  // cache also stops matching.
  std::vector<std::optional<std::string>> variables;
  std::vector<std::optional<store::FileStamp>> files;
  bool operator==(const ShellSearchSources&) const = default;
};
struct ShellSearch {
  ShellSearchSources sources;
  std::optional<std::string> found;
};
// The lock is held only while the cache is read or written, never during the shell run. Callers
// that miss at the same time may each spawn a shell, and the last one to finish writes the cache.
std::mutex g_shell_search_mutex;
std::optional<ShellSearch> g_shell_search;

ShellSearchSources shell_search_sources() {
  ShellSearchSources sources;
  for (const char* variable : {"HOME", "PATH", "BASH_ENV"}) {
    const char* value = std::getenv(variable);
    sources.variables.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  const auto home = store::home_dir();
  for (const char* file : {".zshrc", ".bashrc"}) {
    sources.files.push_back(home ? store::file_stamp(*home / file) : std::nullopt);
  }
  return sources;
}

std::optional<std::string> shell_search() {
  auto sources = shell_search_sources();
  {
    std::lock_guard lock(g_shell_search_mutex);
    // A found command still counts while `which` would still find it there.
    if (g_shell_search && g_shell_search->sources == sources &&
        (!g_shell_search->found || ::access(g_shell_search->found->c_str(), X_OK) == 0)) {
      return g_shell_search->found;
    }
  }
  std::optional<std::string> found;
  // A shell that fails or times out, empty output, or a printed path that does not exist all leave
  // found empty. That miss is cached too, so no shell is spawned again until the sources change.
  if (auto out = run_shell_command(kShellSearchLine, kShellSearchLimit)) {
    if (!out->empty() && store::path_exists(*out)) {
      found = std::move(*out);
    }
  }
  std::lock_guard lock(g_shell_search_mutex);
  g_shell_search = ShellSearch{std::move(sources), found};
  return found;
}

}  // namespace

// The managed working folder and OPENCLAW_HOME are set only for a complete managed runtime; the
// token variable is added only when one resolves.
void add_openclaw_env(PreparedCommand& command, std::string extended_path, bool managed_complete) {
  command.env.emplace_back("PATH", std::move(extended_path));
  command.env.emplace_back("OPENCLAW_CONFIG_PATH", store::openclaw_config_path());
  command.env.emplace_back("OPENCLAW_STATE_DIR", store::openclaw_state_dir());
  if (managed_complete) {
    const fs::path root = store::managed_openclaw_root();
    command.env.emplace_back("OPENCLAW_HOME", text_of(root));
    command.cwd = root;
  }
  if (auto token = resolve_gateway_token_for_child()) {
    command.env.emplace_back("OPENCLAW_GATEWAY_TOKEN", std::move(*token));
  }
}

fs::path managed_entry_path() {
  return store::managed_openclaw_root() / "openclaw.mjs";
}

// The entry is checked before the node binary, so when both are missing the message names the
// entry.
std::optional<std::string> check_managed_runtime() {
  const fs::path entry = managed_entry_path();
  if (!store::path_exists(entry)) {
    return fmt::format("托管 OpenClaw 入口不存在: {}", text_of(entry));
  }
  const fs::path node = store::managed_node_binary_path();
  if (!store::path_exists(node)) {
    return fmt::format("托管 Node Runtime 不存在: {}", text_of(node));
  }
  return std::nullopt;
}

Result<std::optional<PreparedCommand>> build_managed_runtime_command(
    const std::vector<std::string>& args) {
  // An incomplete runtime gives an empty result rather than a failure, so the caller falls back to
  // searching for an installed openclaw.
  if (check_managed_runtime()) {
    return std::nullopt;
  }
  // Either file may have gone since the check; say which.
  const fs::path node = store::managed_node_binary_path();
  if (!store::path_exists(node)) {
    return fail(fmt::format("托管 Node Runtime 不存在: {}", text_of(node)));
  }
  const fs::path entry = managed_entry_path();
  if (!store::path_exists(entry)) {
    return fail(fmt::format("托管 OpenClaw 入口不存在: {}", text_of(entry)));
  }
  PreparedCommand command;
  command.program = text_of(node);
  // The entry script goes first, then the caller's args, so {"status"} runs node with openclaw.mjs
  // and then status.
  command.args.reserve(args.size() + 1);
  command.args.push_back(text_of(entry));
  command.args.insert(command.args.end(), args.begin(), args.end());
  add_openclaw_env(command, build_extended_path(), true);
  return command;
}

// The three system paths are returned even without a home. Only installed nvm versions are
// filtered by existence here; find_openclaw_binary checks the other candidates.
std::vector<std::string> openclaw_candidate_paths() {
  std::vector<std::string> candidates = {"/usr/local/bin/openclaw", "/opt/homebrew/bin/openclaw",
                                         "/usr/bin/openclaw"};
  const auto home = store::home_dir();
  if (!home) {
    return candidates;
  }
  const std::string h = text_of(*home);
  candidates.push_back(h + "/.npm-global/bin/openclaw");
  if (auto version = nvm_default_version(*home)) {
    candidates.push_back(fmt::format("{}/.nvm/versions/node/{}/bin/openclaw", h, *version));
  }
  for (const fs::path& dir : installed_nvm_versions(*home)) {
    const fs::path bin = dir / "bin" / "openclaw";
    if (store::path_exists(bin)) {
      candidates.push_back(text_of(bin));
    }
  }
  for (std::string_view version : kPreferredNodeVersions) {
    candidates.push_back(fmt::format("{}/.nvm/versions/node/{}/bin/openclaw", h, version));
  }
  for (std::string_view rest :
       {"/.fnm/aliases/default/bin/openclaw", "/.volta/bin/openclaw", "/.pnpm/bin/openclaw",
        "/Library/pnpm/openclaw", "/.asdf/shims/openclaw", "/.local/share/mise/shims/openclaw",
        "/.yarn/bin/openclaw", "/.config/yarn/global/node_modules/.bin/openclaw"}) {
    candidates.push_back(h + std::string(rest));
  }
  return candidates;
}

std::optional<std::string> find_openclaw_binary() {
  auto log = logs::get(logs::kShell);
  const fs::path launcher = store::user_openclaw_entry_path();
  if (store::path_exists(launcher)) {
    // The launcher only execs the managed runtime; without it the launcher cannot work.
    if (!check_managed_runtime()) {
      log->info("[Shell] 在用户入口找到 openclaw: {}", text_of(launcher));
      return text_of(launcher);
    }
    log->warn("[Shell] 检测到 openclaw 包装器，但托管运行时缺失，跳过该入口: {}", text_of(launcher));
  }

  // Candidates are tried in list order, and the first that exists wins.
  for (const std::string& candidate : openclaw_candidate_paths()) {
    if (store::path_exists(candidate)) {
      log->info("[Shell] 在 {} 找到 openclaw", candidate);
      return candidate;
    }
  }

  // What `which` would find on the manager's own PATH.
  if (resolve_program(PreparedCommand{"openclaw", {}, {}, {}})) {
    // The bare name is returned, not the path that resolve_program found.
    return std::string("openclaw");
  }

  if (auto found = shell_search()) {
    log->info("[Shell] 通过用户 shell 找到 openclaw: {}", *found);
    return found;
  }
  return std::nullopt;
}

Result<PreparedCommand> build_openclaw_command(const std::vector<std::string>& args) {
  auto log = logs::get(logs::kShell);
  // A failure from the managed build is returned to the caller; an empty result falls through to
  // the binary search.
  if (auto managed = TRY(build_managed_runtime_command(args))) {
    log->debug("[Shell] 托管运行时: 直接执行 node openclaw.mjs");
    return std::move(*managed);
  }
  auto found = find_openclaw_binary();
  if (!found) {
    log->warn("[Shell] 找不到 openclaw 命令");
    return fail(std::string(kOpenclawNotFound));
  }
  log->debug("[Shell] openclaw 路径: {}", *found);
  // The extended PATH goes to the found binary too, so a script it starts can reach the Node.js
  // folders.
  std::string extended_path = build_extended_path();
  log->debug("[Shell] 扩展 PATH: {}", extended_path);
  PreparedCommand command;
  command.program = std::move(*found);
  command.args = args;
  // The runtime may have been completed since the search started.
  add_openclaw_env(command, std::move(extended_path), !check_managed_runtime());
  return command;
}

// A missing or unreadable config gives nothing. A mode that is missing or not "token" also gives
// nothing, even when a token is configured.
std::optional<std::string> resolve_gateway_token_for_child() {
  const auto read = store::read_json_file(store::openclaw_config_path());
  if (!read || !*read) {
    return std::nullopt;
  }
  const nlohmann::json& document = **read;
  const auto mode = gateway_auth_text(document, "mode");
  if (mode != "token") {
    return std::nullopt;
  }
  auto token = gateway_auth_text(document, "token");
  // A configured token that trims to empty counts as absent and falls through to the env file.
  if (token && !token->empty()) {
    return token;
  }
  auto from_env = store::get_env_file_value(store::openclaw_env_file_path(), "OPENCLAW_GATEWAY_TOKEN");
  if (!from_env) {
    return std::nullopt;
  }
  // The env file's value is trimmed too; a blank value gives nothing.
  std::string value(store::trim_white_space(*from_env));
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace runner
