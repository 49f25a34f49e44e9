#pragma once
// Driving the pages in end-to-end tests.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/e2e_files.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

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

/// The app's environment in window tests that run the real OpenClaw (no updates, tracking or
/// Bonjour), with `extra` on top.
/// Writes the window as "{name}-light.png" and "{name}-dark.png": the root element's class is
/// what the theme switch sets. The light theme is put back.
inline void screenshots_in_both_themes(testing_support::AppSession& app, const std::string& name) {
  for (const char* theme : {"light", "dark"}) {
    app.execute("document.documentElement.classList.toggle('dark', arguments[0] === 'dark'); return true;",
                nlohmann::json::array({theme}));
    testing_support::write_screenshot_artifact(app, name + "-" + theme + ".png");
  }
  app.execute("document.documentElement.classList.remove('dark'); return true;");
}

inline std::map<std::string, std::string> peer_app_env(std::map<std::string, std::string> extra = {}) {
  extra.merge(std::map<std::string, std::string>{
      {"CI", "true"}, {"OPENCLAW_NO_AUTO_UPDATE", "1"}, {"DO_NOT_TRACK", "1"}, {"OPENCLAW_DISABLE_BONJOUR", "1"}});
  return extra;
}

/// An openclaw.json for a window test: no Bonjour discovery and no update check, then the
/// members of `extra`.
inline nlohmann::json quiet_config(const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json config = {{"discovery", {{"mdns", {{"mode", "off"}}}}}, {"update", {{"checkOnStart", false}}}};
  config.update(extra);
  return config;
}

/// The app process that runs with this HOME (tests run side by side); -1 when there is none.
inline pid_t app_pid(const std::filesystem::path& home) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) != std::filesystem::path(VEXLAN_BINARY)) continue;
    const std::string env = store_testing::read_file(entry.path() / "environ");
    if (env.find(std::string("HOME=") + home.string() + '\0') != std::string::npos) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

/// Waits for the main navigation and opens the page it lists as `label`; false when either never shows.
inline bool open_page(testing_support::AppSession& app, const std::string& label) {
  return app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000) &&
         click_button(app, "nav[aria-label=\"主导航\"]", label);
}

/// Answers the shell's own window for a browser alert or confirmation, the app's window other
/// than `main_window`, with a key ("Return" accepts); true once the page no longer waits on it.
inline bool answer_shell_dialog(testing_support::AppSession& app, unsigned long main_window, const std::string& key) {
  return eventually(
      [&] {
        std::istringstream ids(
            testing_support::xdotool(app.display(), {"search", "--onlyvisible", "--classname", "^vexlan$"}));
        for (unsigned long id = 0; ids >> id;) {
          if (id != main_window) {
            testing_support::press_keys(app.display(), id, key);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return !app.alert_text().has_value();
      },
      10000);
}

/// The whole window's text as a JSON string, for failure messages.
inline std::string page_text(testing_support::AppSession& app) {
  return app.execute("return document.body.innerText;").dump();
}

/// The first piece of `text` a user should never read in a failure: an English network-library
/// phrase, an address with its scheme, a terminal escape or a lone brace; "" when there is none.
inline std::string raw_failure_fragment(const std::string& text) {
  for (const char* raw : {"error sending request", "Failed to", "Couldn't", "Could not", "after 0 ms", "http://",
                          "https://", "\x1b", "[?2004", "ECONNREFUSED", "\n{", "\n}"}) {
    if (text.find(raw) != std::string::npos) {
      return raw;
    }
  }
  const bool ends_in_brace = !text.empty() && (text.back() == '{' || text.back() == '[');
  return ends_in_brace ? text.substr(text.size() - 1) : "";
}

/// Waits up to `timeout_ms` until the page `data-page="{page}"` shows `text`.
inline bool page_shows(testing_support::AppSession& app, const std::string& page, const std::string& text,
                       int timeout_ms) {
  return app.wait_for("return document.querySelector('[data-page=\"" + page + "\"]')?.innerText.includes(" +
                          nlohmann::json(text).dump() + ") ?? false;",
                      timeout_ms);
}

/// What zbarimg reads from the image: one line per code found.
inline std::string decode_qr(const std::filesystem::path& png) {
  const std::string command = "zbarimg -q --raw '" + png.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
      out += chunk.data();
    }
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

}  // namespace e2e_testing
