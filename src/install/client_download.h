#pragma once
// Fetching the package the client update check offers into the user's download folder, under
// a name no file there has yet. The archive is handed over as it is: nothing is unpacked,
// made executable or run.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace install {

struct ClientDownloadResult {
  bool success = false;
  std::string message;
  std::optional<std::string> file_path;
  std::optional<std::string> error;
};

/// {success, message, file_path, error} in that order.
nlohmann::ordered_json to_json(const ClientDownloadResult& result);

/// `name` unless it is no single file name ("", "." or ".."), then "Vexlan-update".
std::string client_package_file_name(std::string_view name);

/// Runs the check again and downloads its package, checked against the record's size and the
/// digest published beside it. Never fails: the outcome is in the result.
ClientDownloadResult download_client_update();

}  // namespace install
