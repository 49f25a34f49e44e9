// The settings page's storage section on the real app in a seeded home: the items listed, the
// download cache cleared after the shell's native confirmation, and two media files deleted
// from the media dialog.

#include <gtest/gtest.h>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "store/store_fixture.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;
using store_testing::read_file;
using store_testing::write_file;
using e2e_testing::answer_shell_dialog;
using e2e_testing::eventually;

// Every lookup in the test is scoped under this selector, so a list item or button with the same
// label elsewhere on the settings page cannot match.
constexpr const char* kSection = "section[aria-label=\"存储清理\"]";

// The text comes back JSON-dumped, which means quoted and escaped. It serves only as the message
// for a failed assertion.
std::string page_text(AppSession& app) { return app.execute("return document.body.innerText;").dump(); }

// json(text).dump() turns the wanted text, quotes and Chinese included, into a valid JavaScript
// string literal. The script is then polled until innerText contains it or timeout_ms runs out.
bool page_has(AppSession& app, const std::string& text, int timeout_ms = 30000) {
  return app.wait_for("return document.body.innerText.includes(" + json(text).dump() + ");", timeout_ms);
}

/// Clicks the enabled button with `text` inside `scope` once there is one. The click happens
/// after the script has returned, so a confirmation it opens does not cut the script short.
bool click_later(AppSession& app, const std::string& scope, const std::string& text) {
  // The button is retried for up to 10 s. The result is compared with true, so a null or failed
  // script counts as not found yet rather than as a click.
  return eventually(
      [&] {
        return app.execute("const root = document.querySelector(arguments[0]); if (!root) return false;"
                           "const b = [...root.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[1]);"
                           "if (!b || b.disabled) return false; setTimeout(() => b.click(), 300); return true;",
                           json::array({scope, text})) == true;
      },
      10000);
}

TEST(E2EStorage, ClearsTheDownloadCacheAndDeletesMediaFiles) {
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path cache = state / "cache" / "packages";
  const fs::path media = state / "media";
  write_file(state / "openclaw.json", e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}}}})
                                          .dump(2));
  // A 2048-byte log gives the 运行日志 item something to list.
  write_file(state / "logs" / "gateway.log", std::string(2048, 'g'));
  // The cache holds a 4096-byte archive plus two partial downloads of 1024 and 512 bytes. That is
  // 5632 B, which is 5.5 KB, the figure checked below.
  write_file(cache / "node.zip", std::string(4096, 'n'));
  write_file(cache / "node.zip.download-3f2a", std::string(1024, 'p'));
  write_file(cache / "OpenClaw.zip.download-77aa", std::string(512, 'q'));
  // The two media files selected later come to 3000 + 6000 = 9000 B. Divided by 1024 that is about
  // 8.79, shown as 8.8 KB. One of them sits in a subfolder to show nested files are listed by
  // relative path.
  write_file(media / "photo.png", std::string(3000, 'i'));
  write_file(media / "chat" / "clip.mp4", std::string(6000, 'v'));
  // This file is never selected. After the delete it must be the one file of 4 B that remains.
  write_file(media / "keep.txt", "keep");

  // XDG_CACHE_HOME points into the temporary home rather than the runner's own cache.
  AppSession app(home.path(), {{"XDG_CACHE_HOME", (home.path() / ".cache").string()},
                               {"CI", "true"},
                               {"OPENCLAW_NO_AUTO_UPDATE", "1"},
                               {"DO_NOT_TRACK", "1"}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "系统设置"));
  // The native window is needed later: answer_shell_dialog sends keys to it to answer the shell's
  // confirmations.
  const auto main_window = testing_support::find_visible_window(app.display(), 10000);
  ASSERT_TRUE(main_window.has_value());

  // The section lists what the home holds.
  ASSERT_TRUE(app.wait_for(std::string("const s = document.querySelector('") + kSection +
                               "'); return !!s && !!s.querySelector('li[aria-label=\"下载缓存\"]');",
                           30000))
      << page_text(app);
  for (const char* title : {"运行日志", "下载缓存", "残留下载临时文件", "媒体文件", "Workspace 占用"}) {
    SCOPED_TRACE(title);
    EXPECT_EQ(app.execute("return !!document.querySelector(arguments[0] + ' li[aria-label=\"' + arguments[1] + '\"]');",
                          json::array({kSection, title})),
              true);
  }
  // The 1 s timeout is enough because the list is already rendered.
  EXPECT_TRUE(page_has(app, "5.5 KB", 1000)) << page_text(app);  // the cache with its leftovers
  // The section is scrolled into the frame before the screenshot is written.
  app.execute("document.querySelector(arguments[0]).scrollIntoView(); return true;", json::array({kSection}));
  testing_support::write_screenshot_artifact(app, "storage-section.png");

  // Clearing the download cache, confirmed in the shell's own box.
  ASSERT_TRUE(click_later(app, std::string(kSection) + " li[aria-label=\"下载缓存\"]", "立即清理"));
  // The alert's text is the confirmation question. Only its start is checked.
  const auto question = app.wait_for_alert(10000);
  ASSERT_TRUE(question.has_value()) << page_text(app);
  EXPECT_TRUE(question->starts_with("确定要清理“下载缓存”吗？")) << *question;
  ASSERT_TRUE(answer_shell_dialog(app, *main_window, "Return"));
  ASSERT_TRUE(page_has(app, "已清理“下载缓存”，建议回到仪表盘点一次“重启”让运行态更干净。 已清理下载缓存"))
      << page_text(app);
  // The cache folder itself stays but is emptied, both partial downloads included.
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));

  // Two media files chosen in the dialog and deleted.
  ASSERT_TRUE(e2e_testing::click_button(app, std::string(kSection) + " li[aria-label=\"媒体文件\"]", "查看文件"));
  // Waiting for the nested file's checkbox shows that the dialog has listed the files, subfolders
  // included.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('input[aria-label=\"选择 chat/clip.mp4\"]');", 30000))
      << page_text(app);
  for (const char* path : {"chat/clip.mp4", "photo.png"}) {
    // Each checkbox is clicked in the page and must report checked at once.
    EXPECT_EQ(app.execute("const c = document.querySelector('input[aria-label=\"选择 ' + arguments[0] + '\"]');"
                          "c.click(); return c.checked;",
                          json::array({path})),
              true);
  }
  // The total is 3000 + 6000 B, which shows as 8.8 KB.
  ASSERT_TRUE(page_has(app, "已选择 2 个文件，占用 8.8 KB。", 10000)) << page_text(app);
  testing_support::write_screenshot_artifact(app, "storage-media-dialog.png");
  // The button's label carries the selection count. The delete raises a native confirmation, so
  // the click is deferred again.
  ASSERT_TRUE(click_later(app, "[role=\"dialog\"]", "删除选中 (2)"));
  ASSERT_TRUE(app.wait_for_alert(10000).has_value());
  ASSERT_TRUE(answer_shell_dialog(app, *main_window, "Return"));
  ASSERT_TRUE(page_has(app, "已删除 2 个媒体文件。媒体文件不会参与一键清理，后续仍需手动选择。")) << page_text(app);
  EXPECT_FALSE(fs::exists(media / "photo.png"));
  EXPECT_FALSE(fs::exists(media / "chat" / "clip.mp4"));
  // keep.txt must be untouched, with its content intact.
  EXPECT_EQ(read_file(media / "keep.txt"), "keep");
  // After the delete the dialog's summary drops to the remaining 4-byte file.
  EXPECT_TRUE(page_has(app, "共 1 个文件，占用 4 B。", 10000)) << page_text(app);
}

}  // namespace
