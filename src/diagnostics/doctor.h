#pragma once
// The doctor: the installation's checks as pass or fail items, ending with OpenClaw's own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace diagnostics {

/// `openclaw doctor` takes over a minute on an idle machine and may wait on a gateway that
/// does not answer; past this it is killed so that it cannot hold a worker for good.
inline constexpr std::uint64_t kOpenclawDoctorLimitSecs = 600;

struct DoctorCheck {
  std::string name;
  bool passed = false;
  std::string message;
  std::optional<std::string> suggestion;  // what to do; only for a failed check
};

/// Four items, or five when an `openclaw` is found: installation, Node.js, configuration
/// file, environment file and `openclaw doctor`. Never fails.
std::vector<DoctorCheck> run_doctor(std::uint64_t doctor_limit_secs = kOpenclawDoctorLimitSecs);

/// The list with each item's keys in declared order.
nlohmann::ordered_json to_json(const std::vector<DoctorCheck>& checks);

}  // namespace diagnostics
