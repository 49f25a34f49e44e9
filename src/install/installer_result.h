#pragma once
// The outcome every install, update, uninstall and initialisation answers with.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace install {

struct InstallerResult {
  bool success = false;
  std::string message;               // the outcome, in Chinese
  std::optional<std::string> error;  // the cause when success is false
};

InstallerResult installer_success(std::string message);
InstallerResult installer_failure(std::string message, std::string error);

/// {success, message, error} in that order; links in the error are hidden (redact_links).
nlohmann::ordered_json to_json(const InstallerResult& result);

}  // namespace install
