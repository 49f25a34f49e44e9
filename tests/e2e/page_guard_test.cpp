/*
 * Starts the app in a real window through AppSession and checks the page guard. Its content policy
 * refuses an injected inline script, eval and a frame, yet the built page's own files load. Page
 * script errors, unhandled rejections and failed file loads reach the app's log. A message nested
 * too deeply is refused while the app keeps answering. A killed web process is restarted and the
 * page reloaded. Helpers poll the app's log file and scan /proc for the app's child processes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/page_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::AppSession;
using testing_support::TempDir;
using e2e_testing::app_pid;

// The page counts as rendered once the bridge object and the main navigation both exist.
const char* const kRendered =
    "return !!window.__VEXLAN__ && !!document.querySelector('nav[aria-label=\"主导航\"]');";

std::string read_text(const fs::path& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// Waits until the app's log holds `needle`.
bool log_shows(const AppSession& app, const std::string& needle, int timeout_ms = 10000) {
  // Rereads the whole file every 100 ms. The timeout is counted in sleep steps, so file reads add
  // to the real wait.
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    if (read_text(app.log_file()).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

/// Pids of processes whose parent is `parent` and whose name starts with `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename().string();
    // Only numeric /proc entries are processes.
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream stat(read_text(entry.path() / "stat"));
    std::string pid, comm, state;
    pid_t ppid = 0;
    // Reads pid, "(comm)", state and ppid in order. This assumes the name has no spaces. A process
    // that exits mid-scan leaves ppid 0 and is skipped.
    stat >> pid >> comm >> state >> ppid;
    // rfind at position 0 is a prefix test on "(" plus the name. Linux truncates comm to 15
    // characters, which is why callers pass a truncated name.
    if (ppid == parent && comm.rfind("(" + name, 0) == 0) found.push_back(std::stoi(pid_text));
  }
  return found;
}

TEST(E2EPageGuard, PolicyRefusesInjectedScriptsAndFramesButTheBuiltPageLoads) {
  TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for(kRendered, 30000)) << "the page did not render";
  // All four files loaded: the script ran, the style sheet applied, the logo decoded.
  EXPECT_EQ(app.execute("return document.styleSheets.length >= 2 &&"
                        " getComputedStyle(document.body).margin === '0px';"),
            true);
  // Resolves true only when the logo actually decodes to a nonzero width.
  EXPECT_EQ(app.execute("return new Promise(done => { const img = new Image();"
                        " img.onload = () => done(img.naturalWidth > 0); img.onerror = () => done(false);"
                        " img.src = '/logo.png'; });"),
            true);

  // Injects an inline script, an eval and a same-origin frame, then reports after 500 ms, which
  // gives the violation events and the frame time to settle.
  json outcome = app.execute_async(
      "const done = arguments[0]; const seen = [];"
      "document.addEventListener('securitypolicyviolation', e => seen.push(e.violatedDirective));"
      "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
      "document.head.appendChild(s);"
      "let evalResult; try { evalResult = eval('1 + 1'); } catch (e) { evalResult = e.name; }"
      "const f = document.createElement('iframe'); f.src = '/index.html';"
      "document.body.appendChild(f);"
      "setTimeout(() => done({inline: window.__inlineRan === true, evalResult, seen,"
      " framed: !!(f.contentDocument && f.contentDocument.getElementById('root'))}), 500);");
  EXPECT_EQ(outcome["inline"], false) << outcome;
  EXPECT_EQ(outcome["evalResult"], "EvalError") << outcome;
  // Under the policy, the frame either has no accessible document or no root element.
  EXPECT_EQ(outcome["framed"], false) << outcome;
  EXPECT_TRUE(log_shows(app, "[error] 页面内容被安全策略拒绝: script-src")) << read_text(app.log_file());
  EXPECT_TRUE(log_shows(app, "[error] 页面内容被安全策略拒绝: frame-src")) << read_text(app.log_file());
  // Nothing the built page itself needs was refused before the injections.
  const std::string log = read_text(app.log_file());
  EXPECT_EQ(log.find("页面内容被安全策略拒绝: style-src"), std::string::npos) << log;
  EXPECT_EQ(log.find("页面文件加载失败"), std::string::npos) << log;
  EXPECT_EQ(log.find("页面脚本错误"), std::string::npos) << log;
}

TEST(E2EPageGuard, PageFailuresReachTheLogAndDeepMessagesAreAnswered) {
  TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for(kRendered, 30000)) << "the page did not render";

  // Triggers three kinds of failure at once: a thrown error, a rejected promise and a missing
  // image.
  app.execute("setTimeout(() => { throw new Error('boom-from-e2e'); }, 0);"
              "Promise.reject(new Error('rejected-from-e2e'));"
              "const img = document.createElement('img'); img.src = '/no-such-image.png';"
              "document.body.appendChild(img);");
  EXPECT_TRUE(log_shows(app, "[error] 页面脚本错误: Error: boom-from-e2e"));
  EXPECT_TRUE(log_shows(app, "[error] 页面中有未处理的 Promise 拒绝: Error: rejected-from-e2e"));
  EXPECT_TRUE(log_shows(app, "[error] 页面文件加载失败: vexlan://localhost/no-such-image.png"))
      << read_text(app.log_file());

  // A message nested far beyond the limit is refused; the app lives and answers.
  app.execute("window.webkit.messageHandlers.vexlan.postMessage("
              "'{\"id\":4242,\"cmd\":\"plugin:dialog|open\",\"args\":{\"options\":' +"
              " '['.repeat(200000) + ']'.repeat(200000) + '}}');");
  EXPECT_TRUE(log_shows(app, "无法解析页面调用"));
  // A normal call answered after the refusal shows the app survived.
  EXPECT_EQ(app.invoke("plugin:app|version"), (json{{"ok", true}, {"value", "0.0.19"}}));
}

TEST(E2EPageGuard, CrashedWebProcessIsRestartedAndThePageReloaded) {
  TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for(kRendered, 30000)) << "the page did not render";

  const pid_t pid = app_pid(home.path());
  ASSERT_GT(pid, 0);
  // Exactly one web process must be a child of the app before the kill.
  const auto web = children_named(pid, "WebKitWebProces");
  ASSERT_EQ(web.size(), 1u);
  // SIGKILL gives the web process no chance to shut down cleanly.
  ASSERT_EQ(::kill(web.front(), SIGKILL), 0);

  EXPECT_TRUE(log_shows(app, "[error] 网页进程已崩溃")) << read_text(app.log_file());
  EXPECT_TRUE(log_shows(app, "重新启动网页进程并重新加载页面"));
  // The driver's session ends with the web process it drove, so the log tells the rest.
  EXPECT_TRUE(log_shows(app, "[info] 页面已在新的网页进程中重新加载", 30000))
      << read_text(app.log_file());
  // Afterwards there is again exactly one web process, with a new pid. kill with signal 0 only
  // checks that the app is still alive.
  const auto restarted = children_named(pid, "WebKitWebProces");
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_NE(restarted.front(), web.front());
  EXPECT_EQ(::kill(pid, 0), 0) << "the app ended";
}

}  // namespace
