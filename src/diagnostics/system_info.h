#pragma once
// The machine and the OpenClaw installation in one record.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace diagnostics {

struct SystemInfo {
  std::string os;
  std::string os_version;  // "unknown" when it cannot be read
  std::string arch;        // the architecture this program was built for
  bool openclaw_installed = false;
  std::optional<std::string> openclaw_version;
  std::optional<std::string> node_version;  // the managed runtime's only
  std::string config_dir;                   // the OpenClaw state directory
};

/// Reads the system version and runs the environment detection. Never fails.
SystemInfo get_system_info();

/// The record with its keys in declared order.
nlohmann::ordered_json to_json(const SystemInfo& info);

}  // namespace diagnostics
