// Client updates on the real app: the frame's banner offered by a loopback client-information
// service, the package downloaded into the temporary home's download folder, the About page's
// check, and the settings page's uninstall dialog removing a small managed install.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "store/store_fixture.h"
#include "support/client_info_server.h"
#include "support/download_server.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

// JSON-encodes the text, giving a double-quoted JavaScript string literal with quotes and
// backslashes escaped, for splicing into scripts.
std::string quoted(const std::string& text) { return json(text).dump(); }

// Returns the element's innerText, or an empty string when no element matches.
std::string text_of(AppSession& app, const std::string& selector) {
  const json text = app.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;",
                                json::array({selector}));
  return text.is_string() ? text.get<std::string>() : "";
}

bool wait_text(AppSession& app, const std::string& selector, const std::string& part, int timeout_ms) {
  return app.wait_for("const e = document.querySelector(" + quoted(selector) + ");"
                      "return !!e && e.innerText.includes(" + quoted(part) + ");",
                      timeout_ms);
}

// The assertions here only leave this helper on failure. The calling test carries on after it,
// with the failure recorded.
void open_page(AppSession& app, const std::string& label, const std::string& page) {
  ASSERT_TRUE(e2e_testing::open_page(app, label)) << label;
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-page=\"" + page + "\"]');", 15000)) << page;
}

/// The app's environment: the client-information service at `base`, reached without a proxy.
std::map<std::string, std::string> client_info_env(const std::string& base) {
  // The proxy variables are emptied so the app's requests to the loopback service go to it
  // directly.
  return {{"VEXLAN_CLIENT_INFO_BASE", base}, {"http_proxy", ""}, {"https_proxy", ""},
          {"HTTPS_PROXY", ""},               {"all_proxy", ""},  {"ALL_PROXY", ""}};
}

void screenshot(AppSession& app, const std::string& name) {
  testing_support::write_screenshot_artifact(app, name);
}

// The fixed seed gives the same bytes on every run. Each draw is masked to one byte.
std::string random_bytes(std::size_t size) {
  std::mt19937 random(20261214);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// A missing or unreadable folder gives an empty set rather than an error, because the error code
// stops the loop.
std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

/// A small managed install: the fake openclaw as its Node.js and as the launcher, a stand-in
/// npm that notes its arguments, and a state folder with a note to keep.
void seed_managed_install(const fs::path& home) {
  const fs::path root = home / "openclaw";
  store_testing::write_file(root / "openclaw.mjs", "// entry\n");
  store_testing::write_file(root / "dist" / "index.js", "x");
  fs::create_directories(root / ".runtime" / "node" / "bin");
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, root / ".runtime" / "node" / "bin" / "node");
  fs::create_directories(home / ".local" / "bin");
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, home / ".local" / "bin" / "openclaw");
  const fs::path npm = home / ".local" / "bin" / "npm";
  store_testing::write_file(npm, "#!/bin/bash\necho \"args: $*\" >> \"$HOME/npm-calls.txt\"\n");
  fs::permissions(npm, fs::perms::owner_all);
  // The stop frees the configured port: never the default one of a real gateway here.
  store_testing::write_file(home / ".openclaw" / "openclaw.json",
                            json{{"gateway", {{"port", testing_support::closed_port()}}},
                                 {"update", {{"checkOnStart", false}}},
                                 {"discovery", {{"mdns", {{"mode", "off"}}}}}}
                                .dump(2));
  // A file in the state folder that the uninstall is expected to leave untouched.
  store_testing::write_file(home / ".openclaw" / "keep.txt", "state");
}

// One session runs four steps in order: the banner offered by the signed service, its download,
// the About page's check, and the uninstall dialog against the seeded install.
TEST(E2EClientUpdate, BannerDownloadAboutPageAndUninstallDialog) {
  testing_support::TempDir home;
  seed_managed_install(home.path());

  testing_support::DownloadServer files;
  ASSERT_TRUE(files.ok());
  // 300 KiB of seeded random bytes, so a truncated or altered download fails the byte comparison.
  const std::string package = random_bytes(300 * 1024);
  // Also serves a .sha256 digest for the package, counted at that path below.
  files.set_with_digest("/dl/Vexlan-0.0.21-linux-x64.tar.gz", package);
  testing_support::ClientInfoServer service(VEXLAN_BUILT_SIGN_LABEL, VEXLAN_BUILT_SIGN_KEY);
  ASSERT_TRUE(service.ok());
  // Three records: an older 0.0.20, the linux-x64 0.0.21 with size, remark and date, and a macOS
  // 0.0.21. The banner is expected to offer only the linux-x64 0.0.21 against the current 0.0.19.
  service.answer_records({
      testing_support::client_record("0.0.20", "linux-x64", files.base_url() + "/dl/Vexlan-0.0.20-linux-x64.tar.gz"),
      testing_support::client_record(
          "0.0.21", "linux-x64", files.base_url() + "/dl/Vexlan-0.0.21-linux-x64.tar.gz",
          R"("size":)" + std::to_string(package.size()) +
              R"(,"remark":"修复若干问题","createTime":"2026-12-10 09:30:00","isMandatoryUpdate":0)"),
      testing_support::client_record("0.0.21", "macos-arm64", files.base_url() + "/dl/Vexlan-0.0.21-universal.dmg"),
  });

  AppSession app(home.path(), client_info_env(service.base_url()));
  ASSERT_TRUE(app.ok()) << app.error();

  const std::string banner = "[role=\"status\"][aria-label=\"客户端更新\"]";
  ASSERT_TRUE(wait_text(app, banner, "检测到客户端新版本 0.0.21，当前版本 0.0.19，是否更新？", 30000))
      << text_of(app, "body");
  // good_requests counts requests that carried a valid signature for the built label and key.
  EXPECT_GE(service.good_requests(), 1u) << "the app's request carried the service's signature";
  EXPECT_NE(text_of(app, banner).find("下载完成后请退出应用，自行卸载当前版本，再安装最新版。"), std::string::npos);
  screenshot(app, "client-update-banner.png");

  // The frame banner's download lands in the home's download folder, checked and whole.
  ASSERT_TRUE(e2e_testing::click_button(app, banner, "下载最新版"));
  const fs::path target = home.path() / "Downloads" / "Vexlan-0.0.21-linux-x64.tar.gz";
  ASSERT_TRUE(wait_text(app, banner,
                        "客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版：" + target.string(), 60000))
      << text_of(app, banner);
  EXPECT_EQ(store_testing::read_file(target), package);
  EXPECT_EQ(testing_support::sha256_file_hex(target), testing_support::sha256_hex(package));
  EXPECT_EQ(files.count("/dl/Vexlan-0.0.21-linux-x64.tar.gz.sha256"), 1u) << "the published digest was asked for";
  // The download folder must hold only the finished package, with no partial or extra files beside
  // it.
  EXPECT_EQ(entries_of(home.path() / "Downloads"), std::set<std::string>{target.filename().string()});
  screenshot(app, "client-update-banner-downloaded.png");

  // The About page checks by itself and shows the offered package.
  open_page(app, "关于", "about");
  ASSERT_TRUE(wait_text(app, "[aria-label=\"客户端信息\"]", "0.0.19", 15000));
  ASSERT_TRUE(e2e_testing::click_button(app, "[aria-label=\"客户端信息\"]", "检查更新"));
  ASSERT_TRUE(wait_text(app, "[aria-label=\"客户端信息\"]", "检测到新版本，请通过上方横幅完成更新", 30000))
      << text_of(app, "[aria-label=\"客户端信息\"]");
  // The offered package is shown as platform | date | remark, taken from the 0.0.21 linux-x64
  // record.
  EXPECT_NE(text_of(app, "[aria-label=\"客户端信息\"]").find("linux-x64 | 2026-12-10 09:30:00 | 修复若干问题"),
            std::string::npos);
  EXPECT_TRUE(wait_text(app, "[aria-label=\"新版本\"]", "检测到客户端新版本 0.0.21，当前版本 0.0.19，是否更新？", 5000));
  screenshot(app, "client-update-about.png");

  // The uninstall dialog with both boxes unchecked runs the real uninstall.
  open_page(app, "系统设置", "settings");
  ASSERT_TRUE(e2e_testing::click_button(app, "[aria-label=\"危险操作\"]", "卸载程序"));
  ASSERT_TRUE(wait_text(app, "[role=\"dialog\"]", "确定要卸载 OpenClaw 吗？此操作将：", 10000));
  // Both boxes start unchecked, so the runtime and the ~/.openclaw data are kept.
  EXPECT_EQ(app.execute("return [...document.querySelectorAll('[role=\"dialog\"] input[type=\"checkbox\"]')]"
                        ".map(b => b.checked);"),
            json::array({false, false}));
  screenshot(app, "uninstall-dialog.png");
  ASSERT_TRUE(e2e_testing::click_button(app, "[role=\"dialog\"]", "确定卸载"));
  const std::string summary = "OpenClaw Core 已卸载，内置 Node Runtime 已保留，~/.openclaw 数据已保留";
  ASSERT_TRUE(wait_text(app, "[role=\"dialog\"]", summary, 60000)) << text_of(app, "[role=\"dialog\"]");
  // The summary paragraph must match exactly and be drawn in green.
  EXPECT_EQ(app.execute("const p = [...document.querySelectorAll('[role=\"dialog\"] p')].find(p => p.textContent === "
                        "arguments[0]); return !!p && p.classList.contains('text-green-600');",
                        json::array({summary})),
            true);
  screenshot(app, "uninstall-dialog-done.png");
  EXPECT_TRUE(app.wait_for("return !document.querySelector('[role=\"dialog\"]');", 15000))
      << "the dialog closes by itself after a success";

  // Only .runtime is left in the install folder. symlink_status is used so that a dangling
  // launcher link would still count as present. npm was called once to uninstall the global
  // package, and the kept note is intact.
  EXPECT_EQ(entries_of(home.path() / "openclaw"), std::set<std::string>{".runtime"});
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / ".local" / "bin" / "openclaw")));
  EXPECT_EQ(store_testing::read_file(home.path() / "npm-calls.txt"), "args: uninstall -g openclaw\n");
  EXPECT_EQ(store_testing::read_file(home.path() / ".openclaw" / "keep.txt"), "state");
}

// The update service cannot be reached: the About page's check fails visibly with a retry, and
// never reads "已是最新版".
TEST(E2EClientUpdate, AboutPageShowsAnUnreachableService) {
  testing_support::TempDir home;
  seed_managed_install(home.path());
  // A port with nothing listening on it, so every request to the service fails to connect.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing_support::free_port());
  AppSession app(home.path(), client_info_env(unreachable));
  ASSERT_TRUE(app.ok()) << app.error();
  open_page(app, "关于", "about");
  const std::string section = "[aria-label=\"客户端信息\"]";
  ASSERT_TRUE(wait_text(app, section, "0.0.19", 15000)) << text_of(app, section);
  ASSERT_TRUE(e2e_testing::click_button(app, section, "检查更新"));
  ASSERT_TRUE(wait_text(app, section, "检查更新失败: ", 60000)) << text_of(app, section);
  EXPECT_EQ(text_of(app, section).find("已是最新版"), std::string::npos) << text_of(app, section);
  // In plain words, the host named without the address.
  EXPECT_EQ(e2e_testing::raw_failure_fragment(text_of(app, section)), "") << text_of(app, section);
  EXPECT_NE(text_of(app, section).find("无法连接到 127.0.0.1:"), std::string::npos) << text_of(app, section);
  screenshot(app, "client-update-unreachable.png");
  // The retry is expected to fail the same way, showing the failure text again.
  ASSERT_TRUE(e2e_testing::click_button(app, section, "重试"));
  ASSERT_TRUE(wait_text(app, section, "检查更新失败: ", 60000)) << text_of(app, section);
}

}  // namespace
