/*
 * Builds the result records that install steps return, and turns one into ordered JSON. A success
 * carries no error and a failure always carries one. The error passes through redact_links before
 * it is written.
 */
#include "install/installer_result.h"

#include "install/installer_log.h"

namespace install {

InstallerResult installer_success(std::string message) {
  return InstallerResult{true, std::move(message), std::nullopt};
}

InstallerResult installer_failure(std::string message, std::string error) {
  return InstallerResult{false, std::move(message), std::move(error)};
}

nlohmann::ordered_json to_json(const InstallerResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["message"] = result.message;
  // An absent error becomes JSON null, so the "error" key appears in every output.
  out["error"] = result.error ? nlohmann::ordered_json(redact_links(*result.error))
                              : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace install
