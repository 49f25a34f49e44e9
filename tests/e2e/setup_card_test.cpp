// The dashboard's setup card in the real window: an empty home, the loopback download server
// serving the release made from the peer, both components installed from their buttons.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "e2e/log_centre.h"
#include "e2e/page_helpers.h"
#include "support/download_server.h"
#include "support/memory_folder.h"
#include "support/openclaw_archive.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

using nlohmann::json;
using testing_support::AppSession;

namespace {

// The setup card's section; every button lookup below is limited to it.
const char* const kCard = "main section[aria-label=\"环境与依赖\"]";

// The status cell of a row, one entry per line.
std::string row_status(AppSession& app, const std::string& name) {
  // Finds the table row in main whose header equals `name` and reads its first data cell:
  // paragraph texts joined by newlines, or the cell's whole text when it has none. A missing row
  // or a non-string result gives "".
  json text = app.execute(
      "const r = [...document.querySelectorAll('main tr')].find(r => r.querySelector('th')?.textContent === arguments[0]);"
      "if (!r) return '';"
      "const cell = r.querySelectorAll('td')[0];"
      "const lines = [...cell.querySelectorAll('p')].map(p => p.textContent);"
      "return lines.length ? lines.join('\\n') : cell.textContent;",
      json::array({name}));
  return text.is_string() ? text.get<std::string>() : "";
}

bool row_status_matches(AppSession& app, const std::string& name, const std::string& pattern, int timeout_ms) {
  // Reads the same text inside the page and tests it with a multiline RegExp, so ^ and $ match at
  // each line; a pattern such as "^✓ v22\\." checks the first line. The `||` falls back to the
  // cell text when the joined paragraphs are empty.
  return app.wait_for(
      "const r = [...document.querySelectorAll('main tr')].find(r => r.querySelector('th')?.textContent === " +
          json(name).dump() + ");" + "return !!r && new RegExp(" + json(pattern).dump() +
          ", 'm').test([...r.querySelectorAll('td')[0].querySelectorAll('p')].map(p => p.textContent).join('\\n') ||"
          " r.querySelectorAll('td')[0].textContent);",
      timeout_ms);
}

// With `enabled` the button must also be enabled; the checks near the end pass a timeout of 0 to
// confirm that a button is absent.
bool button_in_card(AppSession& app, const std::string& label, int timeout_ms, bool enabled = false) {
  return app.wait_for("const c = document.querySelector(" + json(kCard).dump() + ");" +
                          "return !!c && [...c.querySelectorAll('button')].some(b => b.textContent.trim() === " +
                          json(label).dump() + (enabled ? " && !b.disabled" : "") + ");",
                      timeout_ms);
}

// The text of the status element in main, or "" when there is none.
std::string status_message(AppSession& app) {
  json text = app.execute("const s = document.querySelector('main [role=status]'); return s ? s.textContent : '';");
  return text.is_string() ? text.get<std::string>() : "";
}

// Takes the start time at construction; `phase` prints whole seconds elapsed since then.
class Clock {
 public:
  void phase(const char* what) const {
    std::cout << what << " after "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_began).count()
              << " s\n";
  }

 private:
  std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
};

}  // namespace

// From an empty home, installs the runtime and then the peer from the card's buttons, served by
// the loopback download server.
TEST(E2ESetupCard, InstallsTheRuntimeAndOpenClawFromTheCard) {
  testing_support::DownloadServer server;
  // Skips when the peer release cannot be served from the server's "/base" path.
  if (!testing_support::serve_peer_release(server, "/base")) {
    GTEST_SKIP() << "setup has not installed the OpenClaw peer";
  }
  // The home holds the whole install: in memory where the machine allows it.
  const char* tmpdir = std::getenv("TMPDIR");
  // TMPDIR points at /dev/shm only while the temporary home is created, then goes back to its old
  // value or is unset if it had none.
  const std::optional<std::string> saved_tmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  if (testing_support::memory_folder_usable()) {
    ::setenv("TMPDIR", "/dev/shm", 1);
  }
  testing_support::TempDir home;
  saved_tmpdir ? (void)::setenv("TMPDIR", saved_tmpdir->c_str(), 1) : (void)::unsetenv("TMPDIR");
  // Proxy variables are removed so the app's downloads from the loopback server go direct; the
  // app's PATH holds only system folders, so no runtime or peer is found.
  testing_support::set_peer_test_environment();
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }

  // Nothing of OpenClaw or a managed Node.js on this PATH or in the empty home.
  AppSession app(home.path(), {{"VEXLAN_DOWNLOAD_BASE", server.base_url() + "/base"},
                               {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
  ASSERT_TRUE(app.ok()) << app.error();
  const Clock clock;

  // The row text is printed if the button never shows, to explain why.
  ASSERT_TRUE(button_in_card(app, "一键处理", 30000)) << "Node.js row: " << row_status(app, "Node.js Runtime");
  EXPECT_EQ(row_status(app, "Node.js Runtime"), "⚠未安装");
  EXPECT_EQ(row_status(app, "OpenClaw Core"), "⚠ 未安装");
  ASSERT_TRUE(button_in_card(app, "一键安装", 1000));
  testing_support::write_screenshot_artifact(app, "setup-card-empty-home.png");

  // The runtime first.
  ASSERT_TRUE(e2e_testing::click_button(app, kCard, "一键处理"));
  // The install may finish before this check, so either the busy label or a finished row is
  // accepted.
  EXPECT_TRUE(button_in_card(app, "处理中...", 5000) || row_status(app, "Node.js Runtime").starts_with("✓"));
  testing_support::write_screenshot_artifact(app, "setup-card-installing-runtime.png");
  // Up to three minutes for a v22 runtime to show on the first line of the row.
  ASSERT_TRUE(row_status_matches(app, "Node.js Runtime", "^✓ v22\\.", 180000))
      << row_status(app, "Node.js Runtime") << "\nmessage: " << status_message(app);
  clock.phase("runtime installed");
  EXPECT_TRUE(status_message(app).starts_with("Node.js Runtime 已就绪")) << status_message(app);

  // Then OpenClaw, once the runtime's install has finished its refreshes.
  ASSERT_TRUE(button_in_card(app, "一键安装", 30000, true)) << status_message(app);
  ASSERT_TRUE(e2e_testing::click_button(app, kCard, "一键安装"));
  ASSERT_TRUE(button_in_card(app, "安装中...", 5000)) << status_message(app);
  EXPECT_EQ(status_message(app), "正在静默安装 OpenClaw，详细过程请查看日志中心");
  testing_support::write_screenshot_artifact(app, "setup-card-installing-openclaw.png");
  // Up to four minutes for the whole line to match, the `$` ruling out any trailing text.
  ASSERT_TRUE(row_status_matches(app, "OpenClaw Core", "^最新：2026\\.5\\.7（已是最新）$", 240000))
      << row_status(app, "OpenClaw Core") << "\nmessage: " << status_message(app);
  clock.phase("OpenClaw installed");
  const std::string openclaw = row_status(app, "OpenClaw Core");
  EXPECT_TRUE(openclaw.starts_with("当前：OpenClaw 2026.5.7")) << openclaw;
  EXPECT_TRUE(row_status(app, "Node.js Runtime").starts_with("✓ v22.")) << row_status(app, "Node.js Runtime");
  EXPECT_TRUE(status_message(app).starts_with("OpenClaw 安装成功：")) << status_message(app);
  // Once both are installed, neither action button may remain in the card.
  EXPECT_FALSE(button_in_card(app, "一键安装", 0));
  EXPECT_FALSE(button_in_card(app, "一键处理", 0));
  std::cout << "OpenClaw row:\n" << openclaw << "\n";
  // The system information was refreshed after the install as well.
  EXPECT_TRUE(app.wait_for("const t = document.querySelector('main [role=group][aria-label=\"OpenClaw\"]');"
                           "return !!t && t.textContent.includes('2026.5.7');",
                           30000));
  testing_support::write_screenshot_artifact(app, "setup-card-installed.png");

  // The installer's live lines in the log store and the log centre, progress lines among them.
  const json sources = app.execute(
      "const mine = window.logStore.getAll().filter(e => e.source === 'installer');"
      "return {count: mine.length, modules: [...new Set(mine.map(e => e.module))],"
      " progress: mine.filter(e => e.message.includes('[进度] openclaw-deploy|')).length,"
      " steps: mine.filter(e => e.message.includes('[安装]')).length};");
  // Installer lines must exist, all under the "Installer" module, including progress lines and
  // step lines.
  EXPECT_GT(sources["count"].get<int>(), 0) << sources.dump();
  EXPECT_EQ(sources["modules"], json::array({"Installer"}));
  EXPECT_GT(sources["progress"].get<int>(), 0) << sources.dump();
  EXPECT_GT(sources["steps"].get<int>(), 0) << sources.dump();

  // Opens the log centre and filters by the download progress prefix to find the runtime
  // download's 100 percent line.
  ASSERT_TRUE(log_centre::open_log_centre(app));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('input[aria-label=\"关键词\"]');", 15000));
  log_centre::commit_keyword(app, "[进度] node-download|100|");
  EXPECT_TRUE(app.wait_for("return [...document.querySelectorAll('li[data-log-id]')].some(li =>"
                           " li.textContent.includes('[Installer]') && li.textContent.includes('[进度] node-download|100|下载 Node Runtime'));",
                           15000));
  testing_support::write_screenshot_artifact(app, "setup-card-log-centre.png");
}

// A download server that never answers: the runtime's install fails with a short text naming
// the host, no network library's phrase or address, and the button comes back.
TEST(E2ESetupCard, AnUnreachableDownloadServerFailsInPlainWords) {
  // Both tests share the restricted PATH, so the runtime row always offers its install button.
  testing_support::TempDir home;
  // A loopback address on a port from `free_port`, with no server started on it.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing_support::free_port());
  AppSession app(home.path(), {{"VEXLAN_DOWNLOAD_BASE", unreachable + "/base"}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(button_in_card(app, "一键处理", 30000)) << "Node.js row: " << row_status(app, "Node.js Runtime");

  // A start first, which fails on the empty home; the install's failure then replaces it.
  const std::string service = "main section[aria-label=\"OpenClaw 核心引擎\"]";
  // A service start first, which fails in the empty home; its failure message must later be
  // replaced by the install's.
  ASSERT_TRUE(e2e_testing::click_button(app, service, "启动服务"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=dialog]');", 10000));
  ASSERT_TRUE(e2e_testing::click_button(app, "[role=dialog]", "继续启动"));
  ASSERT_TRUE(app.wait_for("return (document.querySelector('main [role=status]')?.textContent ?? '').startsWith('启动失败: ');",
                           60000))
      << status_message(app);

  ASSERT_TRUE(e2e_testing::click_button(app, kCard, "一键处理"));
  // Up to a minute for the failure naming the host to reach the status line.
  ASSERT_TRUE(app.wait_for("return (document.querySelector('main [role=status]')?.textContent ?? '').includes('127.0.0.1');",
                           60000))
      << status_message(app);
  // The install button must be enabled again after the failure.
  EXPECT_TRUE(button_in_card(app, "一键处理", 10000, true)) << status_message(app);
  const std::string message = status_message(app);
  EXPECT_NE(message.find("无法连接到 127.0.0.1:"), std::string::npos) << message;
  // The message must hold none of the raw fragments that `raw_failure_fragment` looks for.
  EXPECT_EQ(e2e_testing::raw_failure_fragment(message), "") << message;
  EXPECT_EQ(message.find("启动失败"), std::string::npos) << message;
  testing_support::write_screenshot_artifact(app, "setup-card-unreachable-download.png");
}
