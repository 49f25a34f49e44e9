// The install main road and the update against the real OpenClaw: an empty home, the loopback
// download server serving archives made from the peer, and a gateway started by the manager.

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "gateway/probes.h"
#include "gateway/service_ops.h"
#include "gateway/start_stop.h"
#include "install/install_fixture.h"
#include "install/launcher.h"
#include "runner/shell.h"
#include "support/download_server.h"
#include "support/memory_folder.h"
#include "support/openclaw_archive.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install_testing::InstallerEvents;
using install_testing::InstallTest;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::DownloadServer;

// Drives the installer commands end to end against the peer. Suite setup finds the peer and serves
// its release archives from one loopback download server under two prefixes, and each test points
// the installer at that server before calling commands. SetUpTestSuite must run while HOME is
// still the real one, because find_peer looks there; SetUp then skips every test when serving
// failed. The first test installs Node.js and the package, checks the result, then updates through
// a mirror manifest; the second starts a gateway through start_service and checks that an update
// stops it and keeps its port and token. TearDown waits for background service work before undoing
// the test settings.
class OpenclawInstallPeerTest : public InstallTest {
 protected:
  // Runs once before all tests; the peer and server live on the heap behind static pointers and
  // are deleted in TearDownTestSuite, so they outlive every test.
  static void SetUpTestSuite() {
    // Before any test moves HOME: the peer is found from the real one.
    s_peer = new std::optional<testing_support::Peer>(testing_support::find_peer());
    s_server = new DownloadServer();
    // The && short-circuits, so /mirror is not served when /base fails; either failure leaves
    // s_served false and every test skips.
    s_served = testing_support::serve_peer_release(*s_server, "/base") &&
               testing_support::serve_peer_release(*s_server, "/mirror");
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_peer;
  }

  void SetUp() override {
    // The old TMPDIR is kept as an optional so that an unset variable is restored as unset rather
    // than as empty.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> saved = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    // /dev/shm is used only when the memory folder is usable, and only the base SetUp sees it.
    if (testing_support::memory_folder_usable()) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
    InstallTest::SetUp();
    // Restoring right after the base SetUp keeps commands and child processes on the original
    // TMPDIR.
    saved ? (void)::setenv("TMPDIR", saved->c_str(), 1) : (void)::unsetenv("TMPDIR");
    // The skip comes after the base SetUp because the framework still runs TearDown, which relies
    // on the base fixture.
    if (!s_served) {
      GTEST_SKIP() << "setup has not installed the OpenClaw peer";
    }
    testing_support::set_peer_test_environment();
    // Every test downloads from the one server started in SetUpTestSuite.
    download_from(*s_server);
    // Events are captured from here until TearDown releases them; the first test reads progress
    // and messages from them.
    m_events = install_testing::capture_installer_events();
    // A loaded machine may take the gateway past the 15 s the start poll gives it.
    gateway::set_start_poll_interval_for_tests(2s);
  }

  void TearDown() override {
    // Background start or stop work must finish before the poll interval is reset and the port
    // freed, or it would keep running under the test's settings after they are gone.
    while (gateway::background_service_busy()) {
      std::this_thread::sleep_for(50ms);
    }
    gateway::set_start_poll_interval_for_tests(std::nullopt);
    // Only the gateway test sets m_port; zero means no port was taken.
    if (m_port != 0) {
      (void)gateway::free_gateway_port(m_port);
    }
    install_testing::release_installer_events();
    InstallTest::TearDown();
  }

  // Sends the command with an empty object and records a failure when the answer is not ok, but
  // parses the text either way; text that is not JSON makes json::parse throw.
  json call(std::string_view command) {
    const auto answer = call_command(command, json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }

  // The launcher that the install writes and that the tests run with --version.
  fs::path launcher() const { return m_home / ".local" / "bin" / "openclaw"; }

  // Lists direct entries only; a missing folder makes the throwing directory_iterator constructor
  // fail the test.
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  /// The links of the installed package's node_modules/.bin as the archive had them, the
  /// escaping one absent; every link under ~/openclaw stays inside it.
  void expect_links_kept() {
    const fs::path root = m_home / "openclaw";
    const fs::path bin = root / "node_modules" / ".bin";
    // This is an ASSERT because the read_symlink calls below throw on a path that is not a link.
    ASSERT_TRUE(fs::is_symlink(bin / "semver"));
    EXPECT_EQ(fs::read_symlink(bin / "semver"), "../semver/bin/semver.js");
    // is_regular_file follows the link, so this also proves the in-tree target was extracted.
    EXPECT_TRUE(fs::is_regular_file(bin / "semver")) << "an in-tree link leads to its file";
    EXPECT_EQ(fs::read_symlink(bin / "openclaw"), "../openclaw/openclaw.mjs") << "kept dangling";
    EXPECT_EQ(fs::read_symlink(bin / testing_support::kDanglingLink), "../no-such-package/cli.js");
    // symlink_status does not follow links, so this proves the escaping link itself was never
    // created, not just that its target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bin / testing_support::kEscapingLink)));
    std::size_t links = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_symlink()) continue;
      ++links;
      // Each target is joined to its link's folder and normalised lexically without touching the
      // disk, so dangling links are checked too; for example bin/semver -> ../semver/bin/semver.js
      // gives root/node_modules/semver/bin/semver.js. An absolute target replaces the prefix and
      // is checked as written.
      const fs::path lexical = (it->path().parent_path() / fs::read_symlink(it->path())).lexically_normal();
      // The trailing slash stops a sibling such as ~/openclaw-x from passing the prefix test.
      EXPECT_TRUE(lexical.string().starts_with(root.string() + "/")) << it->path() << " leads out";
    }
    // A lower bound keeps a layout with almost no links from passing the loop with nothing to
    // check.
    EXPECT_GE(links, 30u);
  }

  // The standard log followed by the error log, joined for assertion messages.
  std::string gateway_logs() const {
    return read_file(state_dir() / "logs" / "gateway.log") + read_file(state_dir() / "logs" / "gateway.err.log");
  }

  // s_peer holds an empty optional when find_peer found nothing.
  static std::optional<testing_support::Peer>* s_peer;
  static DownloadServer* s_server;
  static bool s_served;
  std::shared_ptr<InstallerEvents> m_events;
  std::uint16_t m_port = 0;
};

std::optional<testing_support::Peer>* OpenclawInstallPeerTest::s_peer = nullptr;
DownloadServer* OpenclawInstallPeerTest::s_server = nullptr;
bool OpenclawInstallPeerTest::s_served = false;

TEST_F(OpenclawInstallPeerTest, MainRoadOnAnEmptyHomeInstallsAWorkingOpenClawThenUpdatesFromTheMirror) {
  // Snapshots taken before any command; they are compared at the end to prove the install wrote
  // nothing beside the home and only the expected names inside it.
  const std::set<std::string> beside_home = names_in(m_root);
  std::set<std::string> expected = names_in(m_home);
  const auto started = std::chrono::steady_clock::now();
  const json node = call("install_nodejs");
  ASSERT_EQ(node["success"], true) << node.dump();
  const json installed = call("install_openclaw");
  // The time covers both commands and is only printed, never asserted.
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "main-road install (install_nodejs + install_openclaw): " << seconds << " s\n";
  ASSERT_EQ(installed["success"], true) << installed.dump() << "\n" << read_file(manager_log());
  const std::string message = installed["message"];
  ASSERT_TRUE(message.starts_with("OpenClaw 安装成功：OpenClaw 2026.5.7")) << message;
  // The version is the message after the success prefix; the prefix length comes from
  // string_view::size in bytes, so substr cuts the UTF-8 text at the right byte.
  const std::string version = message.substr(std::string_view("OpenClaw 安装成功：").size());

  const auto printed = runner::run_program_capture(launcher().string(), {"--version"});
  ASSERT_TRUE(printed) << printed.error();
  // The launcher must print exactly the version the installer reported.
  EXPECT_EQ(*printed, version);
  const auto valid = runner::run_program_capture(launcher().string(), {"config", "validate"});
  EXPECT_TRUE(valid) << valid.error() << "\n" << read_file(config_path());
  for (std::string_view file : install::kShellFiles) {
    SCOPED_TRACE(file);
    EXPECT_NE(read_file(m_home / file).find(install::kShellPathLine), std::string::npos);
  }
  // The package cache is left empty once the install completes.
  EXPECT_TRUE(fs::is_empty(state_dir() / "cache" / "packages"));
  const json config = json::parse(read_file(config_path()));
  EXPECT_EQ(config["gateway"]["mode"], "local");
  EXPECT_EQ(config["agents"]["defaults"]["workspace"], (state_dir() / "workspace").string());

  // Events are inspected only after the completion message has been seen, so the progress lists
  // below are complete.
  ASSERT_TRUE(m_events->wait_for("[安装] OpenClaw 安装完成，当前版本 " + version));
  const std::vector<std::string> steps = {"node-download", "node-deploy", "openclaw-download", "openclaw-deploy",
                                          "openclaw-write"};
  // Steps in the order they were first reported; each must start at 0 and end at 100.
  EXPECT_EQ(m_events->progress_steps(), steps);
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    const auto progress = m_events->progress(step);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
  }
  const auto lines = logged();
  // The link whose target climbs out of the extraction folder is logged as skipped, matching
  // expect_links_kept finding it absent.
  const std::string skipped = std::string("[安装] 已跳过指向解压目录之外的链接: openclaw/node_modules/.bin/") +
                              testing_support::kEscapingLink + " -> ../../../../outside-target";
  for (const std::string& line : std::vector<std::string>{"[安装] 开始处理 Node.js Runtime", "[安装] 开始静默安装 OpenClaw",
                                                          "[安装] 正在写入 OpenClaw 安装目录", "[安装] 正在生成启动入口",
                                                          "[安装] 正在初始化配置目录", skipped}) {
    // Only presence is checked, not the order of lines.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  expect_links_kept();
  // Nothing beside the home, and in it only what an install writes.
  EXPECT_EQ(names_in(m_root), beside_home);
  // An install adds exactly these four folders, plus the shell files that gained the PATH line.
  expected.insert({"openclaw", ".openclaw", ".local", ".cache"});
  for (std::string_view file : install::kShellFiles) expected.emplace(file);
  EXPECT_EQ(names_in(m_home), expected);

  // A mirror set where the manager keeps it; the built-in route would find nothing now.
  ::setenv("VEXLAN_DOWNLOAD_BASE", (s_server->base_url() + "/nothing-here").c_str(), 1);
  write_file(settings_path(), json{{"installer", {{"offlineManifestUrl", s_server->base_url() + "/mirror/manifest.json"}}}}.dump());
  const json updated = call("update_openclaw");
  ASSERT_EQ(updated["success"], true) << updated.dump() << "\n" << read_file(manager_log());
  EXPECT_EQ(updated["message"], installed["message"]);
  // The counts prove one archive fetch from the mirror and none from the built-in route.
  EXPECT_EQ(s_server->count("/mirror/linux-x64/OpenClaw.zip"), 1u);
  EXPECT_EQ(s_server->count("/nothing-here/linux-x64/OpenClaw.zip"), 0u);
  const auto again = runner::run_program_capture(launcher().string(), {"--version"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, version);
  expect_links_kept();
  EXPECT_EQ(names_in(m_root), beside_home);
  // The update leaves the names in the root and in the home as the install left them.
  EXPECT_EQ(names_in(m_home), expected);
}

TEST_F(OpenclawInstallPeerTest, UpdateLeavesTheGatewayTheManagerStartedStoppedAndKeepsItsPort) {
  // The layout is built directly from the peer without running the installer, so only the update
  // is under test.
  testing_support::build_managed_layout(**s_peer, m_home);
  ASSERT_TRUE(install::write_openclaw_launcher());
  // A free port keeps the gateway off the default one, and m_port lets TearDown free it.
  m_port = static_cast<std::uint16_t>(testing_support::free_port());
  const json config = {
      {"gateway", {{"mode", "local"}, {"bind", "loopback"}, {"port", m_port},
                   {"auth", {{"mode", "token"}, {"token", "update-peer-token-0123456789"}}}}},
      {"discovery", {{"mdns", {{"mode", "off"}}}}},
      {"update", {{"checkOnStart", false}}},
      {"logging", {{"file", (state_dir() / "logs" / "openclaw.log").string()}}}};
  write_file(config_path(), config.dump(2));
  // start_service answers at once with its continuing-in-background text; the loop then waits for
  // that background start to end.
  EXPECT_EQ(call_command("start_service", json::object()).json_text, "\"服务正在后台继续启动，我会继续等待它就绪。\"");
  while (gateway::background_service_busy()) {
    std::this_thread::sleep_for(50ms);
  }
  // The process listening before the update, kept so the test can check afterwards that it died.
  const auto listener = gateway::first_port_listener(m_port);
  ASSERT_TRUE(listener) << read_file(manager_log()) << gateway_logs();

  const json updated = call("update_openclaw");
  ASSERT_EQ(updated["success"], true) << updated.dump() << "\n" << read_file(manager_log());
  EXPECT_TRUE(updated["message"].get<std::string>().starts_with("OpenClaw 安装成功：OpenClaw 2026.5.7")) << updated;
  // No listener and a dead process show that the update stopped the gateway instead of leaving it
  // running or restarting it.
  EXPECT_TRUE(gateway::list_port_listeners(m_port).empty());
  EXPECT_FALSE(gateway::process_is_alive(*listener));
  // Nothing brings it back by itself.
  std::this_thread::sleep_for(3s);
  // The three-second wait gives any automatic restart time to rebind the port before reachability
  // is checked.
  EXPECT_FALSE(gateway::is_port_reachable(m_port));
  const json after = json::parse(read_file(config_path()));
  EXPECT_EQ(after["gateway"]["port"], m_port);
  EXPECT_EQ(after["gateway"]["auth"]["token"], "update-peer-token-0123456789");
  std::size_t linked = 0;
  // Counts only symlinks directly in node_modules; a zero count means the package's real folders
  // took the place of the layout's links.
  for (const auto& entry : fs::directory_iterator(m_home / "openclaw" / "node_modules")) linked += entry.is_symlink();
  EXPECT_EQ(linked, 0u) << "the package's node_modules replaced the linked one";
}

}  // namespace
