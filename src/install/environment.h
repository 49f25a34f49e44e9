#pragma once
// What is on the machine: the managed Node.js runtime, an OpenClaw command line and
// the OpenClaw state directory, found in one read-only pass.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace install {

struct EnvironmentStatus {
  bool node_installed = false;              // the managed Node.js binary exists
  std::optional<std::string> node_version;  // its --version, trimmed
  bool node_version_ok = false;             // major version 22 or higher
  bool openclaw_installed = false;          // `openclaw --version` ran, or an executable was found
  std::optional<std::string> openclaw_version;
  bool config_dir_exists = false;  // any file-system entry at the state directory
  bool ready = false;              // OpenClaw, the managed Node.js and its version all present
  std::string os;
};

/// Runs the two version probes and looks up the paths. Never fails; writes nothing.
EnvironmentStatus detect_environment();

/// The record with its keys in declared order.
nlohmann::ordered_json to_json(const EnvironmentStatus& status);

}  // namespace install
