#pragma once
// A private X display and session bus for tests of the real window.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/webdriver.h"

namespace testing_support {

/// Starts Xvfb on a free display number; the display (":N"), or empty on failure.
std::string start_xvfb(ChildProcess& xvfb, const std::filesystem::path& log_file);

/// Runs xdotool against `display`; its standard output.
std::string xdotool(const std::string& display, const std::vector<std::string>& args);

/// The visible window of the app on `display` (found by its WM_CLASS instance, since
/// xdotool cannot match UTF-8 titles), waiting up to `timeout_ms`.
std::optional<unsigned long> find_visible_window(const std::string& display, int timeout_ms);

/// Focuses the window and types the key combination (xdotool syntax, e.g. "ctrl+q").
void press_keys(const std::string& display, unsigned long window, const std::string& keys);

class XSession {
 public:
  /// Starts Xvfb on a free display and a session bus; check ok().
  explicit XSession(const std::filesystem::path& log_file);
  ~XSession();

  bool ok() const { return !m_display.empty() && !m_bus_address.empty(); }
  const std::string& display() const { return m_display; }
  const std::string& bus_address() const { return m_bus_address; }

  std::optional<unsigned long> find_visible_window(int timeout_ms) {
    return testing_support::find_visible_window(m_display, timeout_ms);
  }
  /// True while the app's window is mapped.
  bool window_visible();
  /// Asks the window to close, as its close button does (WM_DELETE_WINDOW).
  bool request_close(unsigned long window);
  void press_keys(unsigned long window, const std::string& keys) {
    testing_support::press_keys(m_display, window, keys);
  }

 private:
  ChildProcess m_xvfb;
  ChildProcess m_bus;
  std::string m_display;
  std::string m_bus_address;
  std::filesystem::path m_log;
};

}  // namespace testing_support
