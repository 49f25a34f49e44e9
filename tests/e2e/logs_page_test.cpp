// The logs page on the real app: a 10,000-line gateway.log paged backwards up to the window,
// a search older than the held pages, the export into the download folder, clearing, and the
// aggregated view of the front end's own log.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "store/store_fixture.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "e2e/log_centre.h"

namespace {

namespace fs = std::filesystem;
using log_centre::click_button;
using log_centre::commit_keyword;
using log_centre::utc_date;
using nlohmann::json;
using testing_support::AppSession;

int held_lines(AppSession& app) {
  const json v = app.execute("return Number(document.querySelector('[data-testid=\"log-scroll\"]').dataset.heldLines);");
  return v.is_number() ? v.get<int>() : -1;
}

// The text of the raw entry at the top edge of the scroll area, "" without one, or the script error.
std::string top_row(AppSession& app) {
  const json v = app.execute("const s = document.querySelector('[data-testid=\"log-scroll\"]').getBoundingClientRect();"
               "const row = [...document.querySelectorAll('[role=\"listitem\"]')]"
               ".find(r => r.getBoundingClientRect().bottom > s.top + 80);"
               "return row ? row.textContent.slice(0, 60) : '';");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

TEST(E2ELogsPage, RawViewPagesSearchesExportsAndClears) {
  testing_support::TempDir home;
  const fs::path logs = home.path() / ".openclaw" / "logs";
  fs::create_directories(logs);
  {
    // Coloured as OpenClaw writes it.
    std::ofstream out(logs / "gateway.log");
    for (int i = 1; i <= 10000; ++i) {
      out << fmt::format("\x1B[90m2026-05-07T10:{:02}:{:02}.000+08:00\x1B[39m \x1B[36m[gateway]\x1B[39m line {}",
                         i / 60 % 60, i % 60, i);
      if (i == 50) out << " needle-e2e 旧的错误";
      if (i % 1000 == 50 && i > 50) out << " needle-e2e";
      out << "\n";
    }
  }
  std::ofstream(logs / "manager.log") << "[2026-05-07 09:00:00] [服务] ✓ 网关已就绪\n";
  fs::create_directories(home.path() / "runtime-logs");
  AppSession app(home.path(), {{"VEXLAN_RUNTIME_LOG_DIR", (home.path() / "runtime-logs").string()}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(log_centre::open_log_centre(app));

  // The aggregated view: the core's seeded lines and the front end's own entries (the page
  // switch just made is the newest).
  ASSERT_TRUE(app.wait_for("const list = document.querySelector('[aria-label=\"聚合日志\"]');"
                           "return !!list && list.textContent.includes('网关已就绪') &&"
                           " list.textContent.includes('用户操作: 页面切换') && list.textContent.includes('前端');",
                           20000))
      << app.execute("const l = document.querySelector('[aria-label=\"聚合日志\"]');"
                     "return l ? l.textContent.slice(-1500) : '';").dump();
  testing_support::write_screenshot_artifact(app, "logs-aggregated.png");

  // The raw view opens gateway.log on its newest 200 lines.
  ASSERT_TRUE(click_button(app, "原始日志"));
  ASSERT_TRUE(app.wait_for("const rows = [...document.querySelectorAll('[role=\"listitem\"]')];"
                           "return rows.some(r => r.textContent.includes('line 10000'));",
                           20000))
      << app.execute("const s = document.querySelector('[data-testid=\"log-scroll\"]');"
                     "const rows = [...document.querySelectorAll('[role=\"listitem\"]')];"
                     "return {top: s.scrollTop, h: s.scrollHeight, ch: s.clientHeight, n: rows.length,"
                     " first: rows[0] && rows[0].textContent.slice(0, 80), last: rows.at(-1) && rows.at(-1).textContent.slice(0, 80),"
                     " text: s.textContent.slice(0, 100)};").dump()
      << app.execute("const s = document.querySelector('[data-testid=\"log-scroll\"]'); s.scrollTop = s.scrollHeight; return s.scrollTop;").dump()
      << app.execute("return document.querySelector('[data-testid=\"log-scroll\"]').scrollTop;").dump();
  EXPECT_TRUE(app.wait_for("return document.querySelector('[data-testid=\"log-scroll\"]').scrollTop > 0;", 5000))
      << "the view starts at its bottom";
  EXPECT_EQ(held_lines(app), 200);

  // Scrolled to the top: 200 more lines at a time, the entry in view staying in place, up to
  // 4000 held lines; then the window notice, and nothing more loads.
  for (int held = 400; held <= 4000; held += 200) {
    app.execute("document.querySelector('[data-testid=\"log-scroll\"]').scrollTop = 0;");
    ASSERT_TRUE(app.wait_for(fmt::format("return document.querySelector('[data-testid=\"log-scroll\"]')"
                                         ".dataset.heldLines === '{}';",
                                         held),
                             10000))
        << held << ": " << held_lines(app);
    // The lines that were at the top before the load stay about there once the new rows are
    // measured (until then they are drawn at an estimated height), the older ones above them.
    const int old_top = 10000 - held + 200 + 1;
    EXPECT_TRUE(app.wait_for(fmt::format("const s = document.querySelector('[data-testid=\"log-scroll\"]').getBoundingClientRect();"
                                         "const row = [...document.querySelectorAll('[role=\"listitem\"]')]"
                                         ".find(r => r.getBoundingClientRect().bottom > s.top + 80);"
                                         "const m = row && /line (\\d+)/.exec(row.textContent);"
                                         "return !!m && Number(m[1]) > {} && Number(m[1]) < {};",
                                         old_top - 5, old_top + 40),
                             5000))
        << held << ": " << top_row(app)
        << app.execute("const s = document.querySelector('[data-testid=\"log-scroll\"]');"
                       "const rows = [...document.querySelectorAll('[role=\"listitem\"]')];"
                       "return {top: s.scrollTop, h: s.scrollHeight, n: rows.length, st: s.getBoundingClientRect().top,"
                       " r0: rows[0] && [rows[0].getBoundingClientRect().top, rows[0].textContent.slice(0, 50)],"
                       " rl: rows.at(-1) && [rows.at(-1).getBoundingClientRect().top, rows.at(-1).textContent.slice(0, 50)]};").dump();
  }
  ASSERT_TRUE(app.wait_for("const n = document.querySelector('[role=\"note\"]');"
                           "return !!n && n.textContent.includes('当前原始日志浏览模式只保留最近一段窗口');",
                           5000));
  app.execute("document.querySelector('[data-testid=\"log-scroll\"]').scrollTop = 0;");
  // Given time to load again at the top, the page holds no more lines.
  EXPECT_FALSE(app.wait_for("return document.querySelector('[data-testid=\"log-scroll\"]').dataset.heldLines !== '4000';",
                            800))
      << held_lines(app);
  EXPECT_EQ(held_lines(app), 4000);
  ASSERT_TRUE(app.wait_for("const row = document.querySelector('[role=\"listitem\"][data-index=\"0\"]');"
                           "return !!row && row.textContent.endsWith('line 6001');",
                           5000))
      << "at the top the oldest held line shows: " << top_row(app);
  EXPECT_TRUE(app.execute("return document.querySelectorAll('[role=\"listitem\"]').length < 200;").get<bool>())
      << "only the entries near the viewport are drawn";
  testing_support::write_screenshot_artifact(app, "logs-raw.png");

  // A keyword committed with Enter finds an entry older than the held pages, and each of the
  // ten coloured lines holding it is an entry of its own.
  commit_keyword(app, "NEEDLE-E2E");
  ASSERT_TRUE(app.wait_for("const rows = [...document.querySelectorAll('[role=\"listitem\"]')];"
                           "return rows.length === 10 && rows[0].textContent.includes('needle-e2e 旧的错误');",
                           10000))
      << app.execute("return [...document.querySelectorAll('[role=\"listitem\"]')].map(r => r.textContent.slice(0, 80));")
             .dump();
  EXPECT_EQ(app.execute("return [...document.querySelectorAll('[role=\"listitem\"]')].at(-1).textContent"
                        ".startsWith('[2026-05-07 10:30:50] [gateway] line 9050 needle-e2e');"),
            true)
      << "shown without the colours";
  EXPECT_TRUE(app.execute("return document.querySelector('[role=\"listitem\"]').textContent"
                          ".startsWith('[2026-05-07 10:00:50] [gateway] line 50');")
                  .get<bool>())
      << "the time is shown rewritten";
  testing_support::write_screenshot_artifact(app, "logs-raw-search.png");
  app.execute("document.documentElement.classList.toggle('dark', true); return true;");
  testing_support::write_screenshot_artifact(app, "logs-raw-search-dark.png");
  app.execute("document.documentElement.classList.toggle('dark', false); return true;");

  // The export lands in the download folder with the shown entries, without colours.
  ASSERT_TRUE(click_button(app, "导出日志"));
  const fs::path exported = home.path() / "Downloads" / ("gateway.log-" + utc_date() + ".txt");
  for (int i = 0; i < 100 && !fs::exists(exported); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(exported)) << exported;
  for (int i = 0; i < 50 && store_testing::read_file(exported).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string shown;
  for (int i = 50; i <= 9050; i += 1000) {
    shown += fmt::format("{}2026-05-07T10:{:02}:{:02}.000+08:00 [gateway] line {} needle-e2e{}", i == 50 ? "" : "\n\n",
                         i / 60 % 60, i % 60, i, i == 50 ? " 旧的错误" : "");
  }
  EXPECT_EQ(store_testing::read_file(exported), shown);
  ASSERT_TRUE(click_button(app, "导出日志"));
  const fs::path second = home.path() / "Downloads" / ("gateway.log-" + utc_date() + " (1).txt");
  for (int i = 0; i < 100 && !fs::exists(second); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(second)) << "a taken name gets a number";

  // Clearing empties the files on disk and the view.
  commit_keyword(app, "");
  ASSERT_TRUE(click_button(app, "清空原始日志"));
  ASSERT_TRUE(app.wait_for("return document.querySelector('[data-testid=\"log-scroll\"]').textContent"
                           ".includes('当前日志文件暂无内容');",
                           10000));
  EXPECT_EQ(fs::file_size(logs / "gateway.log"), 0u);
  EXPECT_EQ(fs::file_size(logs / "manager.log"), 0u);
}

}  // namespace
