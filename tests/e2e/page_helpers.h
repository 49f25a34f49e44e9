#pragma once
// Driving the pages in end-to-end tests.

#include <map>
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

/// The app's environment in window tests that run the real OpenClaw (no updates, tracking or Bonjour).
inline std::map<std::string, std::string> peer_app_env() {
  return {{"CI", "true"}, {"OPENCLAW_NO_AUTO_UPDATE", "1"}, {"DO_NOT_TRACK", "1"}, {"OPENCLAW_DISABLE_BONJOUR", "1"}};
}

/// Waits for the main navigation and opens the page it lists as `label`; false when either never shows.
inline bool open_page(testing_support::AppSession& app, const std::string& label) {
  return app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000) &&
         click_button(app, "nav[aria-label=\"主导航\"]", label);
}

}  // namespace e2e_testing
