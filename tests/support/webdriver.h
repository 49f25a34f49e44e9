#pragma once
// A small W3C WebDriver client and a harness that runs the real app under Xvfb,
// driven by WebKitWebDriver.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

/// A child process in its own process group, stopped (TERM, then KILL) by the destructor.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  /// Starts argv with `env` (the whole environment); stdout and stderr go to `log_file`.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& log_file);
  /// Stops the whole group: TERM, then KILL after `grace_ms`.
  void stop(int grace_ms = 3000);
  /// Waits for the child to end; its exit status, or none on time-out.
  std::optional<int> wait_exit(int timeout_ms);
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

/// What the app adds to its environment in end-to-end tests: in the sanitizer build, the
/// leak checker's suppressions for leaks inside the desktop's own libraries.
std::map<std::string, std::string> app_test_env();

/// A free TCP port on 127.0.0.1.
int free_port();

struct HttpResponse {
  long status = 0;
  std::string body;
};
HttpResponse http_request(const std::string& method, const std::string& url,
                          const std::string& body = {});

/// The app under WebKitWebDriver, in a temporary HOME.
class AppSession {
 public:
  /// Starts Xvfb + WebKitWebDriver and opens a session on build/vexlan.
  /// `extra_env` is added to the app's environment.
  explicit AppSession(const std::filesystem::path& home,
                      std::map<std::string, std::string> extra_env = {});
  ~AppSession();

  bool ok() const { return !m_session.empty(); }
  const std::string& error() const { return m_error; }

  /// Runs a synchronous script; its return value.
  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Runs an async script whose last argument is the callback.
  nlohmann::json execute_async(const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());
  /// Polls `condition_script` (returns a boolean) until true or the time-out, which grows
  /// while the machine is busy (LoadLimit); so do the other waits of the harness.
  bool wait_for(const std::string& condition_script, int timeout_ms);
  /// Types `text` into the first element matching the CSS selector, as the keyboard
  /// would (WebDriver "Element Send Keys"; "\uE007" is Enter). False when it failed.
  bool send_keys(const std::string& css_selector, const std::string& text);
  /// The text of the open browser dialog (alert, confirm); none while none is open.
  std::optional<std::string> alert_text();
  /// Polls for a browser dialog for up to `timeout_ms`; its text, or none.
  std::optional<std::string> wait_for_alert(int timeout_ms);
  /// The window as PNG bytes.
  std::string screenshot_png();
  /// Calls window.__VEXLAN__.invoke; {"ok": bool, "value": …}.
  nlohmann::json invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

  const std::string& display() const { return m_display; }
  const std::filesystem::path& log_file() const { return m_log; }

 private:
  std::string url(const std::string& path) const;

  ChildProcess m_xvfb;
  ChildProcess m_driver;
  std::string m_display;
  int m_port = 0;
  std::string m_session;
  std::string m_error;
  std::filesystem::path m_log;
};

/// Where tests put screenshots and other artefacts: <source>/test-artifacts.
std::filesystem::path artifact_dir();

/// Writes the window, once fonts and two frames have settled, to artifact_dir()/name.
void write_screenshot_artifact(AppSession& app, const std::string& name);

}  // namespace testing_support
