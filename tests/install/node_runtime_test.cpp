// install_nodejs and the runtime deployment, through the dispatcher, against a loopback server.

#include "install/node_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/events.h"
#include "install/install_fixture.h"
#include "install/installer_log.h"
#include "runner/shell.h"
#include "support/download_server.h"
#include "support/node_archive.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install_testing::InstallerEvents;
using install_testing::InstallTest;
using store_testing::call_command;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::DownloadServer;
using testing_support::ZipBuilder;

// The route the installer fetches the runtime archive from. Tests serve content under it and count
// its requests.
constexpr const char* kNodePath = "/base/linux-x64/node.zip";

std::string script_printing(const std::string& text) {
  // An empty text gives a script that prints nothing, so node --version yields no version; the
  // installer reports this as an unknown version.
  return "#!/bin/sh\n" + (text.empty() ? std::string() : "echo " + text + "\n");
}

class NodeRuntimeTest : public InstallTest {
 protected:
  // Runs once per suite. The result may be empty when no peer Node.js is found, and the
  // real-runtime test then skips. The heap object is deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    // Before any test moves HOME: the peer is found from the real one.
    s_archive = new std::optional<testing_support::NodeArchive>(testing_support::peer_node_archive());
  }
  static void TearDownTestSuite() { delete s_archive; }

  // Downloads are pointed at the loopback server and installer lines are captured before each
  // test. TearDown releases the capture before the base teardown.
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(m_server.ok());
    download_from(m_server);
    m_events = install_testing::capture_installer_events();
  }
  void TearDown() override {
    install_testing::release_installer_events();
    InstallTest::TearDown();
  }

  fs::path runtime() const { return m_home / "openclaw" / ".runtime"; }
  fs::path node() const { return runtime() / "node" / "bin" / "node"; }

  /// A small stand-in archive: bin/node is a script that prints `version`.
  void serve_fake_node(const std::string& version, ZipBuilder extra = {}) {
    // The archive has one top folder named like a release. Its contents are expected under
    // runtime()/node, so the installer drops that top level.
    const std::string top = "node-v22.1.0-linux-x64/";
    extra.file(top + "bin/node", script_printing(version), 0755)
        .file(top + "include/node/node.h", "// header")
        .folder(top + "share/doc/");
    const fs::path zip = m_root / "fake-node.zip";
    ASSERT_EQ(extra.write(zip), "");
    // Serves the zip along with its SHA-256; the wrong-digest test overrides the digest at the
    // route plus ".sha256".
    m_server.set_with_digest(kNodePath, read_file(zip));
  }

  // A runtime whose node --version prints the given version, so the installer's version check
  // treats it as installed.
  void install_old_runtime(const std::string& version) {
    write_file(node(), script_printing(version));
    fs::permissions(node(), fs::perms(0755));
  }

  nlohmann::json install() {
    // Goes through the command dispatcher. The dispatch itself must succeed, and the body with
    // success, message and error is returned parsed.
    const auto answer = call_command("install_nodejs", nlohmann::json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return nlohmann::json::parse(answer.json_text);
  }

  std::string node_version() const {
    // If node cannot run, "(failed)" is returned, so a missing runtime shows up as a value
    // mismatch rather than an exception.
    return runner::run_program_capture(node().string(), {"--version"}).value_or("(failed)");
  }

  static std::optional<testing_support::NodeArchive>* s_archive;
  DownloadServer m_server;
  std::shared_ptr<InstallerEvents> m_events;
};

std::optional<testing_support::NodeArchive>* NodeRuntimeTest::s_archive = nullptr;

// Two calls against the real archive. The first downloads and deploys it; the second finds a
// supported runtime and fetches nothing, so the route counts one request.
TEST_F(NodeRuntimeTest, DeploysTheRealRuntimeOnceWithLiveProgress) {
  if (!*s_archive) {
    GTEST_SKIP() << "setup has not installed the peer's Node.js";
  }
  const auto& archive = **s_archive;
  m_server.set_file_with_digest(kNodePath, archive.zip);

  const auto first = install();
  const auto second = install();
  EXPECT_TRUE(first["success"].get<bool>()) << first.dump();
  EXPECT_EQ(first["message"], "Node.js Runtime 已就绪 (" + archive.version + ")");
  EXPECT_TRUE(first["error"].is_null());
  EXPECT_EQ(node_version(), archive.version);
  EXPECT_TRUE(archive.version.starts_with("v22."));
  EXPECT_TRUE(fs::exists(runtime() / "node" / "include"));
  EXPECT_FALSE(fs::exists(state_dir() / "cache" / "packages" / "linux-x64-node.zip")) << "the archive is removed";
  EXPECT_EQ(file_mode(node()), 0755u);
  EXPECT_EQ(second["message"], "Node.js Runtime 已就绪");
  EXPECT_EQ(m_server.count(kNodePath), 1u) << "the second call found the runtime and fetched nothing";

  // The lines reach the page behind the answers, each run's by its own forwarder: all are in once
  // the second run's one line and the first run's last progress line came.
  ASSERT_TRUE(m_events->wait_until([](const std::vector<std::string>& lines) {
    // Events arrive asynchronously. Two start lines (one per call) and the first call's
    // node-deploy 100 line mean every expected line is in.
    const auto starts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.ends_with("[安装] 开始处理 Node.js Runtime");
    });
    const bool deployed = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("[进度] node-deploy|100|") != std::string::npos;
    });
    return starts == 2 && deployed;
  }));
  // Per-step percentages are taken from progress lines like the one matched above; each step must
  // run from 0 to 100.
  const auto download = m_events->progress("node-download");
  const auto deploy = m_events->progress("node-deploy");
  ASSERT_FALSE(download.empty());
  EXPECT_EQ(download.front(), 0);
  EXPECT_EQ(download.back(), 100);
  ASSERT_FALSE(deploy.empty());
  EXPECT_EQ(deploy.front(), 0);
  EXPECT_EQ(deploy.back(), 100);

  // The live stream ended with the command.
  const std::size_t before = m_events->lines.size();
  // After the commands end, a line sent directly must not reach the capture within 400 ms, and the
  // line count stays the same.
  install::send_installer_line("nobody listens now");
  EXPECT_FALSE(m_events->wait_for("nobody listens now", 400ms));
  EXPECT_EQ(m_events->lines.size(), before);
}

// v22.0.0 is kept with no request made, while v20.11.1 is replaced by the served v22.1.0 and the
// message names the new version. The last call compares the raw JSON text, so key order counts
// too.
TEST_F(NodeRuntimeTest, ASupportedRuntimeIsKeptAndAnOldOneRedeployed) {
  serve_fake_node("v22.1.0");
  install_old_runtime("v22.0.0");
  auto kept = install();
  EXPECT_EQ(kept, nlohmann::json::parse(R"({"success":true,"message":"Node.js Runtime 已就绪","error":null})"));
  EXPECT_EQ(m_server.requests().size(), 0u);

  install_old_runtime("v20.11.1");
  auto redeployed = install();
  EXPECT_EQ(redeployed["message"], "Node.js Runtime 已就绪 (v22.1.0)") << redeployed.dump();
  EXPECT_EQ(node_version(), "v22.1.0");
  const std::string text = call_command("install_nodejs", nlohmann::json::object()).json_text;
  EXPECT_EQ(text, R"({"success":true,"message":"Node.js Runtime 已就绪","error":null})");
}

TEST_F(NodeRuntimeTest, AWrongPublishedDigestKeepsTheOldRuntime) {
  serve_fake_node("v22.1.0");
  // The published digest does not match the archive. The failure keeps v20.11.1 and unpacks
  // nothing, so verification happens before extraction.
  m_server.set(std::string(kNodePath) + ".sha256", testing_support::Route{.body = std::string(64, '0')});
  install_old_runtime("v20.11.1");
  auto refused = install();
  EXPECT_FALSE(refused["success"].get<bool>());
  EXPECT_EQ(refused["message"], "Node.js Runtime 安装失败");
  EXPECT_EQ(refused["error"], "校验下载资源失败: linux-x64-node.zip 的 SHA-256 不一致");
  EXPECT_EQ(node_version(), "v20.11.1");
  EXPECT_FALSE(fs::exists(scratch_root() / "vexlan-openclaw-node-runtime" / "extract")) << "nothing unpacked";
}

// closed_port gives a port nobody listens on. The error names the host but neither the scheme nor
// the /base path, and the same text is logged after the download-failure prefix.
TEST_F(NodeRuntimeTest, AnUnreachableServerFailsWithLinksHidden) {
  ::setenv("VEXLAN_DOWNLOAD_BASE",
           ("http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/base").c_str(), 1);
  auto failed = install();
  EXPECT_FALSE(failed["success"].get<bool>());
  EXPECT_EQ(failed["message"], "Node.js Runtime 安装失败");
  const std::string error = failed["error"].get<std::string>();
  // The host is named; the address with its path and query is not.
  EXPECT_NE(error.find("无法连接到 127.0.0.1:"), std::string::npos) << error;
  EXPECT_EQ(error.find("http://"), std::string::npos) << error;
  EXPECT_EQ(error.find("/base"), std::string::npos) << error;
  const auto lines = logged();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l == "[安装] CDN Node.js Runtime 下载失败: " + error;
  }));
}

// An empty version script produces the unknown-version message. The archive's top-level tools
// folder lands beside node under runtime/tools, modes 0700 and 0640 are kept, and the scratch
// folder is gone after success.
TEST_F(NodeRuntimeTest, DeploymentPutsToolsBesideNodeAndNamesAnUnknownVersion) {
  serve_fake_node("", ZipBuilder().file("node-v22.1.0-linux-x64/tools/helper.sh", "tool", 0700)
                          .file("node-v22.1.0-linux-x64/README.md", "readme", 0640));
  auto deployed = install();
  EXPECT_EQ(deployed["message"], "Node.js Runtime 已就绪 (未知版本)") << deployed.dump();
  EXPECT_EQ(read_file(runtime() / "tools" / "helper.sh"), "tool");
  EXPECT_EQ(file_mode(runtime() / "tools" / "helper.sh"), 0700u);
  EXPECT_EQ(file_mode(runtime() / "node" / "README.md"), 0640u);
  EXPECT_FALSE(fs::exists(runtime() / "node" / "tools"));
  EXPECT_FALSE(fs::exists(scratch_root() / "vexlan-openclaw-node-runtime")) << "the scratch folder is removed";
}

TEST_F(NodeRuntimeTest, LinksOfTheArchiveStayLinksDanglingOnesIncluded) {
  // Symlinks in the zip are recreated as links with their stored targets, including one whose
  // target is missing. The npm link resolves relative to bin, so reading through it gives the
  // script.
  serve_fake_node("v22.1.0", ZipBuilder()
                                 .link("node-v22.1.0-linux-x64/dangling", "missing-target")
                                 .file("node-v22.1.0-linux-x64/lib/node_modules/npm/bin/npm-cli.js", "npm", 0755)
                                 .link("node-v22.1.0-linux-x64/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"));
  install_old_runtime("v20.11.1");
  auto deployed = install();
  EXPECT_EQ(deployed["message"], "Node.js Runtime 已就绪 (v22.1.0)") << deployed.dump();
  EXPECT_EQ(fs::read_symlink(runtime() / "node" / "dangling"), "missing-target");
  EXPECT_EQ(fs::read_symlink(runtime() / "node" / "bin" / "npm"), "../lib/node_modules/npm/bin/npm-cli.js");
  EXPECT_EQ(read_file(runtime() / "node" / "bin" / "npm"), "npm");
}

// Two concurrent installs: one deploys and names the version, the other waits and then finds the
// runtime ready. Only one download happens.
TEST_F(NodeRuntimeTest, ASecondInstallWaitsForTheFirst) {
  serve_fake_node("v22.1.0");
  std::vector<nlohmann::json> answers(2);
  std::thread first([&] { answers[0] = install(); });
  std::thread second([&] { answers[1] = install(); });
  first.join();
  second.join();
  std::vector<std::string> messages = {answers[0]["message"], answers[1]["message"]};
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Node.js Runtime 已就绪", "Node.js Runtime 已就绪 (v22.1.0)"}));
  EXPECT_EQ(m_server.count(kNodePath), 1u);
  EXPECT_EQ(node_version(), "v22.1.0");
  EXPECT_TRUE(fs::exists(runtime() / "node" / "include" / "node" / "node.h"));
}

}  // namespace
