// Steps the log centre's window tests share.
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "support/webdriver.h"

namespace log_centre {

/// Clicks the first button whose text is `text`; false when there is none.
inline bool click_button(testing_support::AppSession& app, const std::string& text) {
  return app
      .execute("const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);"
               "if (!b) return false; b.click(); return true;",
               nlohmann::json::array({text}))
      .get<bool>();
}

/// Types into the keyword field the way React sees it, then presses Enter.
inline void commit_keyword(testing_support::AppSession& app, const std::string& text) {
  app.execute("const input = document.querySelector('input[aria-label=\"关键词\"]');"
              "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);"
              "input.dispatchEvent(new Event('input', {bubbles: true}));"
              "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));",
              nlohmann::json::array({text}));
}

/// Waits for the window's navigation and opens "日志中心"; false when either never shows.
inline bool open_log_centre(testing_support::AppSession& app) {
  return app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000) &&
         app.execute("const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
                     "const b = [...nav.querySelectorAll('button')].find(b => b.textContent.trim() === '日志中心');"
                     "if (!b) return false; b.click(); return true;")
             .get<bool>();
}

/// The current UTC date as YYYY-MM-DD (the exports' file names).
inline std::string utc_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace log_centre
