#pragma once
// Driving the pages in end-to-end tests.

#include <string>

#include <nlohmann/json.hpp>

#include "support/webdriver.h"

namespace e2e_testing {

/// Clicks the first enabled button inside `scope` (a CSS selector) whose text is `text`.
inline bool click_button(testing_support::AppSession& app, const std::string& scope, const std::string& text) {
  return app
      .execute("const root = document.querySelector(arguments[0]); if (!root) return false;"
               "const b = [...root.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[1]);"
               "if (!b || b.disabled) return false; b.click(); return true;",
               nlohmann::json::array({scope, text}))
      .get<bool>();
}

}  // namespace e2e_testing
