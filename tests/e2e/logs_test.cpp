/*
 * Starts the app in a fresh home whose manager.log holds one service line, waits for that exact
 * line to appear in the front end's window.logStore, then checks that the store filed it under
 * module Service with source runtime. The shared runtime folder is handed to the app through
 * VEXLAN_RUNTIME_LOG_DIR and is left empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "support/webdriver.h"

using testing_support::AppSession;
using nlohmann::json;

TEST(E2ELogs, ALineOfTheOperationLogReachesTheFrontEndLogStore) {
  testing_support::TempDir home;
  const auto logs = home.path() / ".openclaw" / "logs";
  std::filesystem::create_directories(logs);
  // The wait below looks for this exact message, bracketed timestamp included, so the two texts
  // must stay identical.
  std::ofstream(logs / "manager.log") << "[2026-05-07 09:30:00] [服务] 开始启动 OpenClaw 服务\n";

  // OpenClaw's shared runtime folder holds whatever other gateways on the machine wrote.
  std::filesystem::create_directories(home.path() / "runtime-logs");
  AppSession app(home.path(), {{"VEXLAN_RUNTIME_LOG_DIR", (home.path() / "runtime-logs").string()}});
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!window.logStore && window.logStore.getAll().some(e =>"
                           " e.message === '[2026-05-07 09:30:00] [服务] 开始启动 OpenClaw 服务');",
                           30000))
      << "the line did not reach the log store";
  const json entry = app.execute(
      "const e = window.logStore.getAll().find(e => e.message.includes('开始启动 OpenClaw 服务'));"
      "return {module: e.module, source: e.source};");
  EXPECT_EQ(entry, (json{{"module", "Service"}, {"source", "runtime"}}));
}
