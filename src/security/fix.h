#pragma once
// Repairs of the two findings the manager can fix by itself: the gateway token and the
// environment file's mode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace security {

struct SecurityFixResult {
  bool success = true;
  std::string message;
  std::vector<std::string> fixed_ids;
  std::vector<std::string> failed_ids;
  std::optional<std::string> manual_instructions;
};

/// The result with its keys in declared order.
nlohmann::ordered_json to_json(const SecurityFixResult& result);

/// The advice for what the manager cannot fix, naming the gateway port.
std::string manual_security_instructions(std::uint16_t port);

/// Handles each id in order: "no_gateway_token" writes a new token into openclaw.json,
/// "env_file_perms" restricts the env file to its owner, any other id fails. Per-id
/// failures land in `failed_ids`; the call itself never fails. The token is never logged.
SecurityFixResult fix_security_issues(const std::vector<std::string>& issue_ids);

}  // namespace security
