#pragma once
// Waiting on the files the app writes in end-to-end tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/store_fixture.h"
#include "support/load_limit.h"

namespace e2e_testing {

/// The file's JSON, or an empty object while it is missing or unreadable.
inline nlohmann::json read_json(const std::filesystem::path& path) {
  nlohmann::json value = nlohmann::json::parse(store_testing::read_file(path), nullptr, false);
  return value.is_discarded() ? nlohmann::json::object() : value;
}

/// Polls `check` every 100 ms for up to `timeout_ms`, stretched while the machine is busy.
inline bool eventually(const std::function<bool()>& check, int timeout_ms) {
  for (const testing_support::LoadLimit limit(timeout_ms); !limit.passed();) {
    if (check()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

}  // namespace e2e_testing
