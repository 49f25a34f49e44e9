// The security page on the real app: a configuration OpenClaw wrote, the scan on open, and
// the two fixes written to disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "runner/process.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

// Reads the whole file through its stream buffer; a file that cannot be opened gives an empty
// string.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The state of one finding's row: "missing", or its aria-checked value and badge texts.
std::string row_state(AppSession& app, const std::string& id) {
  // Builds the string in the page: an unchecked row with two badges gives "false a,b", a checked
  // row with one badge gives "true a", and a missing row gives "missing".
  return app
      .execute("const row = document.querySelector(`[data-issue-id=\"${arguments[0]}\"]`);"
               "if (!row) return 'missing';"
               "const badges = [...row.querySelectorAll('span.rounded-full')].map(s => s.textContent);"
               "return row.getAttribute('aria-checked') + ' ' + badges.join(',');",
               json::array({id}))
      .get<std::string>();
}

// Has the peer write a risky configuration into a temporary home, opens the security page, checks
// which findings are preselected, fixes them, and checks the files on disk.
TEST(E2ESecurity, ScanListsPeerWrittenRisksAndFixesTheSelected) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  // The quiet settings are seeded before the peer writes, so the final check on the mdns mode
  // shows that both the peer and the fix left the rest of the file alone.
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  fs::create_directories(state);
  std::ofstream(config) << R"({"discovery":{"mdns":{"mode":"off"}},"update":{"checkOnStart":false}})";
  // Two dotted-path settings applied in one batch call; the scan's gateway rows are checked
  // against them below.
  const json sets = json::array({{{"path", "gateway.bind"}, {"value", "lan"}},
                                 {{"path", "gateway.auth.mode"}, {"value", "password"}}});
  // Runs the peer's `config set` with its own Node.js first on PATH and every state path pointing
  // into the temporary home, with a two-minute limit.
  const auto written = runner::run_process(
      {peer->openclaw_bin.string(),
       {"config", "set", "--batch-json", sets.dump()},
       {{"PATH", peer->node_bin.string() + ":/usr/bin:/bin"},
        {"HOME", home.path().string()},
        {"OPENCLAW_STATE_DIR", state.string()},
        {"OPENCLAW_CONFIG_PATH", config.string()},
        {"CI", "true"},
        {"OPENCLAW_NO_AUTO_UPDATE", "1"},
        {"DO_NOT_TRACK", "1"},
        {"OPENCLAW_DISABLE_BONJOUR", "1"}},
       home.path()},
      {.limit = std::chrono::seconds(120)});
  // On failure, prints the process's error output when it ran, or the launch error when it did
  // not.
  ASSERT_TRUE(written && written->status.success()) << (written ? written->err : written.error());
  // The env file is created world-readable as mode 0644; the fix is expected to leave it at 0600.
  std::ofstream(state / "env") << "export OPENAI_API_KEY=\"sk-e2e\"\n";
  ASSERT_EQ(::chmod((state / "env").c_str(), 0644), 0);

  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  // Opens the security page by its navigation button; the click returns false when the button is
  // missing.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  ASSERT_EQ(app.execute("const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
                        "const b = [...nav.querySelectorAll('button')].find(b => b.textContent.trim() === '安全扫描');"
                        "if (!b) return false; b.click(); return true;"),
            true);
  // The `no_https` row is used as the sign that the scan has listed its findings; the scan may
  // take up to a minute.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-issue-id=\"no_https\"]');", 60000))
      << "the scan did not list its findings";

  // The bind finding stays unchecked with a manual-handling badge, so only the other two rows
  // count toward the fix button's total of 2.
  EXPECT_EQ(row_state(app, "port_bind_all"), "false 高风险,需手动处理");
  EXPECT_EQ(row_state(app, "no_gateway_token"), "true 高风险");
  EXPECT_EQ(row_state(app, "env_file_perms"), "true 中风险");
  const std::string fix_button =
      "return [...document.querySelectorAll('button')].find(b => b.textContent.startsWith('修复选中项'))";
  EXPECT_EQ(app.execute(fix_button + "?.textContent ?? null;"), "修复选中项 (2)");
  testing_support::write_screenshot_artifact(app, "security-before-fix.png");

  // Fixes the two preselected findings.
  app.execute(fix_button + ".click();");
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('成功修复 2 个安全问题');", 30000))
      << app.execute("return document.body.innerText;").dump();
  EXPECT_EQ(row_state(app, "no_gateway_token"), "true 已修复");
  EXPECT_EQ(row_state(app, "env_file_perms"), "true 已修复");
  EXPECT_EQ(row_state(app, "port_bind_all"), "false 高风险,需手动处理");
  // Once nothing selected is left to fix, the button is gone and the script returns null.
  EXPECT_EQ(app.execute(fix_button + "?.textContent ?? null;"), nullptr);
  testing_support::write_screenshot_artifact(app, "security-after-fix.png");

  // Only the permission bits are compared, so the file type bits in `st_mode` do not matter.
  struct stat st {};
  ASSERT_EQ(::stat((state / "env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The bind value is kept as the peer wrote it, the auth mode moves from password to token with a
  // 48-digit lowercase hex token, and the seeded discovery setting survives.
  const json document = json::parse(read(config));
  EXPECT_EQ(document["gateway"]["bind"], "lan");
  EXPECT_EQ(document["gateway"]["auth"]["mode"], "token");
  EXPECT_TRUE(std::regex_match(document["gateway"]["auth"].value("token", ""), std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(document["discovery"]["mdns"]["mode"], "off");
}

}  // namespace
