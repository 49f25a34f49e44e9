#pragma once
// Where scripts/setup installed the real OpenClaw peer (Node.js 22 and openclaw), and
// the ways tests lay it out and run it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace testing_support {

class ChildProcess;

struct Peer {
  std::filesystem::path node_bin;       // folder holding `node`
  std::filesystem::path openclaw_bin;   // the `openclaw` command
  std::filesystem::path openclaw_pkg;   // node_modules/openclaw
  std::filesystem::path node_modules;   // its sibling packages
};

/// The installed peer, or nothing when setup has not installed it.
std::optional<Peer> find_peer();

/// Sets the variables every test that runs the peer sets (CI, no auto-update, no
/// tracking, no Bonjour).
void set_peer_test_environment();

/// The managed layout as the installer leaves it, built from the peer: `openclaw` in `home`
/// holds the package (openclaw.mjs and the rest) with its sibling packages in a node_modules
/// beside it, and .runtime/node/bin/node. The package is copied, never hard-linked: OpenClaw
/// refuses hard-linked files of its own.
void build_managed_layout(const Peer& peer, const std::filesystem::path& home);

/// Writes an executable `openclaw` into `dir` that runs the peer with its own Node.js
/// (the package's own launcher would take the first `node` on PATH); its path.
std::filesystem::path write_openclaw_command(const Peer& peer, const std::filesystem::path& dir);

/// Whether some process holds an inotify watch on `file` as it is now (its inode): a gateway's
/// configuration reloader once it is armed, which it is again after each in-process restart.
bool file_is_watched(const std::filesystem::path& file);

/// Waits until file_is_watched(`file`), at most `timeout_ms` stretched while the machine is busy;
/// whether it came.
bool wait_file_watched(const std::filesystem::path& file, int timeout_ms = 60000);

/// Whether a gateway's output (colours and all) tells an in-process restart that has finished:
/// "[gateway] ready" after the last "gateway restarting".
bool log_shows_restart_done(std::string_view log);

/// Waits until log_shows_restart_done(read_log()), at most `timeout_ms` stretched while the
/// machine is busy; whether it came.
bool wait_restart_done(const std::function<std::string()>& read_log, int timeout_ms = 60000);

/// A test configuration whose agents' default model is `model_id` of the given `models.providers`
/// entry (named "stub"), with update checks and mDNS off.
nlohmann::json stub_model_config(const nlohmann::json& provider_entry, const std::string& model_id);

/// Runs one `openclaw agent --local --agent main` turn of the peer with `message`, in the current
/// environment with `cwd` as working folder; "" when it succeeded, else what went wrong.
std::string run_local_agent_turn(const Peer& peer, const std::filesystem::path& cwd, const std::string& message);

/// Starts `openclaw gateway --port {port}` of the peer in the current environment, its
/// output into `log_file`, and waits up to `timeout_ms` (stretched while the machine is busy)
/// for it to answer HTTP. A gateway that ends during its start is started again (up to four
/// tries). False when it never answered (it is then stopped).
bool start_peer_gateway(ChildProcess& gateway, const Peer& peer, int port,
                        const std::filesystem::path& log_file, int timeout_ms = 30000);

}  // namespace testing_support
