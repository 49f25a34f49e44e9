/*
 * Starts the real app on a temporary home whose file-lock settings are written beforehand, and
 * checks two start-up outcomes. With locking on and no list, the app's status command reports
 * exactly one tracked file, the workspace's AGENTS.md. With a folder in the list, start-up writes
 * a warning naming the folder's canonical path to the app log, yet the window still renders. The
 * local write helper creates parent folders first, and read returns a whole file as text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;
using testing_support::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(E2EFileLock, StartUpRecordsTheProtectedFilesTheReportShows) {
  TempDir home;
  const fs::path state = home.path() / ".openclaw";
  // No protectedPaths is given, so the single tracked item comes from the app's own default list;
  // AGENTS.md is created so that item exists.
  write(state / "manager-settings.json", R"({"fileLocks": {"enabled": true}})");
  write(state / "workspace/AGENTS.md", "# agents\n");
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!window.__VEXLAN__ && document.readyState === 'complete';",
                           30000));

  const json answer = app.invoke("get_managed_file_lock_status");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const json& report = answer["value"];
  EXPECT_EQ(report["enabled"], true);
  EXPECT_EQ(report["tracked_count"], 1);
  ASSERT_EQ(report["items"].size(), 1u);
  // Compared against the canonical path because the report holds resolved paths, for example a
  // temporary folder reached through a symlink.
  EXPECT_EQ(report["items"][0]["path"], fs::canonical(state / "workspace/AGENTS.md").string());
  EXPECT_EQ(report["items"][0]["tracked"], true);
  EXPECT_EQ(report["items"][0]["exists"], true);
}

TEST(E2EFileLock, AFolderInTheListIsAWarningAndTheWindowOpens) {
  TempDir home;
  const fs::path state = home.path() / ".openclaw";
  write(state / "manager-settings.json",
        R"({"fileLocks": {"enabled": true, "protectedPaths": ["workspace/"]}})");
  // The folder must exist, both for the app to see a directory and for fs::canonical below, which
  // throws on a missing path.
  fs::create_directories(state / "workspace");
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('header h1');", 30000))
      << "the frame did not render";
  const std::string warning = "初始化统一文件锁失败: 文件锁名单仅支持文件或文件名，不能是目录: " +
                              fs::canonical(state / "workspace").string();
  // On failure the whole log is printed, so the actual message can be compared with the expected
  // one.
  EXPECT_NE(read(app.log_file()).find(warning), std::string::npos) << read(app.log_file());
}

}  // namespace
