#pragma once
// The security scan: seven read-only checks of the local OpenClaw installation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "skills/list.h"

namespace security {

struct SecurityIssue {
  std::string id;
  std::string title;
  std::string description;
  std::string severity;  // "high", "medium" or "low"
  bool fixable = false;
  bool fixed = false;
  std::string category;
  std::optional<std::string> detail;
};

/// The finding with its keys in declared order.
nlohmann::ordered_json to_json(const SecurityIssue& issue);

/// Lists the machine's interface addresses as text for the public-address check.
using AddressLister = std::function<Result<std::string>()>;

/// The port the texts name: the configured gateway port (read with the store's migrations),
/// else 18789, also when the configuration cannot be read.
std::uint16_t security_gateway_port();

/// Runs the checks in their order and gives the findings, `no_https` always last.
/// Never fails: a check whose input cannot be read is skipped, except the skills check, which
/// then gives `skills_check_incomplete`. Changes no file.
std::vector<SecurityIssue> run_security_scan(const AddressLister& list_addresses,
                                             std::uint64_t skills_limit_secs = skills::kSkillsListLimitSecs);

/// The scan with the platform's own address lister.
std::vector<SecurityIssue> run_security_scan();

}  // namespace security
