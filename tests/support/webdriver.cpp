/*
 * Runs the app under test for end-to-end tests. ChildProcess forks programs into their own process
 * groups with a chosen environment and log file. free_port and http_request give a small loopback
 * HTTP client over libcurl, and AppSession ties these together. An AppSession starts Xvfb, then
 * WebKitWebDriver under a private D-Bus session with a scrubbed environment that points HOME and
 * the XDG folders at the test's home, polls /status until the driver answers, and opens a
 * WebDriver session that launches the app binary. Each script, element, alert and screenshot
 * method posts one W3C WebDriver request on that session and reads the JSON answer, so ok() must
 * be checked before using them.
 */
#include "support/webdriver.h"

#include "support/load_limit.h"
#include "support/xdisplay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <curl/curl.h>

// Declared here because current_env_with walks the process environment directly.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// argv and env become null-terminated char* arrays pointing into the caller's strings, which live
// until exec copies them. It returns false only when fork fails, so a program that cannot be run
// shows up as exit status 127 from wait_exit rather than as a start failure.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& log_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Opened before fork so the child inherits it. O_APPEND lets several children share one log.
  // O_CLOEXEC closes this descriptor at exec, while the dup2 copies on 1 and 2 stay open. If the
  // open fails, the child keeps the parent's stdout and stderr.
  const int log_fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t pid = fork();
  if (pid < 0) {
    if (log_fd >= 0) ::close(log_fd);
    return false;
  }
  if (pid == 0) {
    // Both child and parent call setpgid, so the new group exists whichever side runs first;
    // stop() relies on it to signal the whole group through the negative pid.
    setpgid(0, 0);
    // Whatever happens to the test, what it started goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Standard input comes from /dev/null so the child never reads the test's terminal.
    int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (log_fd >= 0) {
      dup2(log_fd, 1);
      dup2(log_fd, 2);
    }
    execvpe(args[0], args.data(), envp.data());
    // Reached only if exec failed. _exit skips the atexit handlers and stdio buffers copied from
    // the parent, and 127, the shell's code for a command it cannot run, is what wait_exit then
    // reports.
    _exit(127);
  }
  setpgid(pid, pid);
  if (log_fd >= 0) ::close(log_fd);
  m_pid = pid;
  m_reaped = false;
  return true;
}

// Polls waitpid with WNOHANG every 20 ms instead of blocking, so the timeout can be kept; a
// timeout of 0 checks exactly once, which callers use as an "is it dead" test. Death by signal is
// folded into 128 plus the signal number, as a shell does: SIGKILL (9) gives 137.
std::optional<int> ChildProcess::wait_exit(int timeout_ms) {
  if (m_pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A waitpid error, for example a child that is already reaped, ends the wait the same way as a
    // timeout.
    if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// TERM goes to the group and to the pid itself. If the child has not exited within grace_ms, KILL
// follows, with up to 5 s more to reap it. A child already reaped by wait_exit goes straight to
// the final group kill, and setting m_pid to -1 makes a second call, such as the destructor's, do
// nothing.
void ChildProcess::stop(int grace_ms) {
  if (m_pid <= 0) return;
  if (!m_reaped) {
    kill(-m_pid, SIGTERM);
    kill(m_pid, SIGTERM);
    if (!wait_exit(grace_ms)) {
      kill(-m_pid, SIGKILL);
      kill(m_pid, SIGKILL);
      wait_exit(5000);
    }
  }
  // Whatever else the group left behind.
  kill(-m_pid, SIGKILL);
  m_pid = -1;
}

// Binding port 0 makes the kernel choose an unused port, which getsockname reads back. The socket
// is closed before returning, so the port is only known free at that moment, which is why
// AppSession checks that its own driver is the one answering.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

namespace {

// libcurl write callback that appends each chunk to the std::string given as WRITEDATA. Returning
// the full size*n tells curl every byte was taken; any other count aborts the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Copies this process's environment into a map, so each key appears once and the output is sorted
// by key, then lets overrides replace or add entries. Entries without '=' are dropped.
std::vector<std::string> current_env_with(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string key = kv.substr(0, eq);
    // The app under test sees nothing of the caller's own OpenClaw or settings.
    if (key.rfind("OPENCLAW_", 0) == 0 || key.rfind("VEXLAN_", 0) == 0) continue;
    env[key] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Accumulates 6 bits per alphabet character and emits a byte whenever at least 8 are held;
// starting bits at -8 makes the first byte come out after the second character. For four
// characters, bits runs -8, -2, 4 (byte, then -4), 2 (byte, then -6), 0 (byte, then -8), giving
// three bytes. Characters outside the alphabet, padding '=' and line breaks included, are skipped.
std::string base64_decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : in) {
    auto pos = chars.find(static_cast<char>(c));
    if (pos == std::string::npos) continue;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

// Sends one request with a JSON content type and collects the body. The status stays 0 when the
// transfer itself fails (refused connection, 120 s timeout), and callers treat that like any
// non-200 answer. The header list and the handle are freed on every path.
HttpResponse http_request(const std::string& method, const std::string& url,
                          const std::string& body) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // No proxy is used for any host, so a proxy set in the environment never intercepts the loopback
  // driver.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  if (method == "POST") {
    // libcurl keeps this pointer rather than a copy; body outlives curl_easy_perform below.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

// The suppressions path is spliced into the value by string-literal concatenation at compile time;
// without the macro nothing is added.
std::map<std::string, std::string> app_test_env() {
#ifdef VEXLAN_LSAN_SUPPRESSIONS
  return {{"LSAN_OPTIONS", "suppressions=" VEXLAN_LSAN_SUPPRESSIONS ":print_suppressions=0"}};
#else
  return {};
#endif
}

// Uses the non-throwing overload, so an existing folder is not an error.
fs::path artifact_dir() {
  fs::path dir = fs::path(VEXLAN_SOURCE_DIR) / "test-artifacts";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// Runs an async script that waits for web fonts and then two animation frames, so layout and
// painting have caught up before the capture. The PNG bytes are written in binary mode, and an
// empty screenshot gives an empty file.
void write_screenshot_artifact(AppSession& app, const std::string& name) {
  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  std::ofstream(artifact_dir() / name, std::ios::binary) << app.screenshot_png();
}

// Each step that fails sets m_error and returns with m_session empty, so ok() is false; any child
// already started is stopped later by the destructor.
AppSession::AppSession(const fs::path& home, std::map<std::string, std::string> extra_env) {
  m_log = home / "e2e.log";
  m_display = start_xvfb(m_xvfb, m_log);
  if (m_display.empty()) {
    m_error = "Xvfb did not start";
    return;
  }
  m_port = free_port();
  std::map<std::string, std::string> env_over = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_RUNTIME_DIR", (home / ".runtime").string()},
      {"OPENCLAW_STATE_DIR", (home / ".openclaw").string()},
      {"OPENCLAW_CONFIG_PATH", (home / ".openclaw" / "openclaw.json").string()},
      {"DISPLAY", m_display},
      {"VEXLAN_AUTOMATION", "1"},
      {"VEXLAN_LOG_STYLE", "never"},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
      // The dashboard checks for OpenClaw updates whenever one is installed: never the real
      // download server (a closed loopback port) unless the test serves one.
      {"VEXLAN_DOWNLOAD_BASE", "http://127.0.0.1:9/base"},
  };
  // XDG_RUNTIME_DIR must exist and be private to its owner, hence mode 0700.
  fs::create_directories(home / ".runtime");
  fs::permissions(home / ".runtime", fs::perms::owner_all);
  // std::map::merge leaves keys already present in env_over untouched, while extra_env below
  // overwrites anything.
  env_over.merge(app_test_env());
  for (auto& [k, v] : extra_env) env_over[k] = v;
  // dbus-run-session gives the driver, and the app it launches, a private session bus that ends
  // with it.
  if (!m_driver.start({"dbus-run-session", "--", "WebKitWebDriver",
                       "--port=" + std::to_string(m_port), "--host=127.0.0.1"},
                      current_env_with(env_over), m_log)) {
    m_error = "WebKitWebDriver did not start";
    return;
  }
  bool ready = false;
  // Polls /status every 50 ms for up to LoadLimit's 10 s, which grows while the machine is busy.
  for (const LoadLimit limit(10000); !ready && !limit.passed();) {
    auto r = http_request("GET", url("/status"));
    ready = r.status == 200;
    if (!ready) std::this_thread::sleep_for(50ms);
  }
  // Our own driver must be the one answering (another may hold a reused port).
  if (ready && m_driver.wait_exit(0)) {
    ready = false;
  }
  if (!ready) {
    m_error = "WebKitWebDriver not ready";
    return;
  }
  // The driver launches the app binary with no arguments.
  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions", {{"binary", VEXLAN_BINARY}, {"args", json::array()}}}}}}}};
  auto r = http_request("POST", url("/session"), caps.dump());
  // Parses without exceptions; a non-JSON or empty body counts as failure below.
  json body = json::parse(r.body, nullptr, false);
  if (r.status != 200 || body.is_discarded() || !body.contains("value") ||
      !body["value"].contains("sessionId")) {
    m_error = "session not created: " + r.body;
    return;
  }
  m_session = body["value"]["sessionId"].get<std::string>();
}

// The session is deleted first, while the driver still runs. The driver, whose app needs the
// display, is stopped before Xvfb.
AppSession::~AppSession() {
  if (!m_session.empty()) {
    http_request("DELETE", url("/session/" + m_session));
  }
  m_driver.stop();
  m_xvfb.stop();
}

std::string AppSession::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// There are three outcomes. The result is null when the reply is not JSON, including when no reply
// came at all, and an object with webdriver_error holding the driver's reply on a non-200 status.
// Otherwise it is the script's return value, which may itself be null.
json AppSession::execute(const std::string& script, const json& args) {
  auto r = http_request("POST", url("/session/" + m_session + "/execute/sync"),
                        json{{"script", script}, {"args", args}}.dump());
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return nullptr;
  if (r.status != 200) return json{{"webdriver_error", body}};
  return body["value"];
}

// Same outcomes as execute; the driver appends a callback as the script's last argument and waits
// for it to be called.
json AppSession::execute_async(const std::string& script, const json& args) {
  auto r = http_request("POST", url("/session/" + m_session + "/execute/async"),
                        json{{"script", script}, {"args", args}}.dump());
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return nullptr;
  if (r.status != 200) return json{{"webdriver_error", body}};
  return body["value"];
}

// Only a JSON boolean true ends the wait; script errors, null and other values count as "not yet".
bool AppSession::wait_for(const std::string& condition_script, int timeout_ms) {
  for (const LoadLimit limit(timeout_ms); !limit.passed();) {
    json v = execute(condition_script);
    if (v.is_boolean() && v.get<bool>()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Finds the first match with Find Element. The reply's value is an element reference object with
// one member, and that member's value is taken as the element id without checking its key.
bool AppSession::send_keys(const std::string& css_selector, const std::string& text) {
  auto found = http_request("POST", url("/session/" + m_session + "/element"),
                            json{{"using", "css selector"}, {"value", css_selector}}.dump());
  json body = json::parse(found.body, nullptr, false);
  if (found.status != 200 || body.is_discarded() || !body["value"].is_object() ||
      body["value"].empty()) {
    return false;
  }
  const std::string element = body["value"].begin().value().get<std::string>();
  auto typed = http_request("POST", url("/session/" + m_session + "/element/" + element + "/value"),
                            json{{"text", text}}.dump());
  return typed.status == 200;
}

// A non-200 answer, which the driver gives while no dialog is open, becomes none.
std::optional<std::string> AppSession::alert_text() {
  auto r = http_request("GET", url("/session/" + m_session + "/alert/text"));
  json body = json::parse(r.body, nullptr, false);
  if (r.status != 200 || body.is_discarded() || !body["value"].is_string()) return std::nullopt;
  return body["value"].get<std::string>();
}

// Asks at least once, even with a zero timeout, before checking the limit.
std::optional<std::string> AppSession::wait_for_alert(int timeout_ms) {
  for (const LoadLimit limit(timeout_ms);;) {
    if (auto text = alert_text()) return text;
    if (limit.passed()) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

// The driver returns the PNG base64-encoded; any failure gives an empty string.
std::string AppSession::screenshot_png() {
  auto r = http_request("GET", url("/session/" + m_session + "/screenshot"));
  json body = json::parse(r.body, nullptr, false);
  if (r.status != 200 || body.is_discarded() || !body["value"].is_string()) return {};
  return base64_decode(body["value"].get<std::string>());
}

// Name and args become arguments[0] and [1], and the driver's callback is last. The bridge's
// promise is turned into {ok, value}, with a rejection's reason as the value.
json AppSession::invoke(const std::string& name, const json& args) {
  return execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__VEXLAN__.invoke(arguments[0], arguments[1])"
      "  .then(v => done({ok: true, value: v}), e => done({ok: false, value: e}));",
      json::array({name, args}));
}

}  // namespace testing_support
