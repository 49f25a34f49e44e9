// check_openclaw_update against a loopback download server: the real peer in the managed
// layout for the version and manifest cases, stand-ins for a failing and a missing openclaw.

#include "install/update_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runner/runner_fixture.h"
#include "support/download_server.h"

namespace {

using namespace runner_testing;
using nlohmann::json;
using testing_support::DownloadServer;
using testing_support::Route;

// Expected fields of one check. The case tables fill it by position, so the order
// update_available, action_kind, latest_version, error, error_prefix matters: {true, "upgrade",
// "2026.5.8"} leaves both error fields unset. When error_prefix is set, expect_check ignores
// error.
struct Want {
  bool update_available = false;
  std::optional<std::string> action_kind = std::nullopt;
  std::optional<std::string> latest_version = std::nullopt;
  std::optional<std::string> error = std::nullopt;  // exact text
  std::optional<std::string> error_prefix = std::nullopt;
};

// When error_prefix is set, the error must exist and start with it. Otherwise the whole optional
// error is compared, so an unexpected error fails even when want.error is nullopt. The ASSERT only
// leaves this helper, so the calling loop goes on to its next case.
void expect_check(const install::OpenClawUpdateCheck& got, const Want& want) {
  EXPECT_EQ(got.update_available, want.update_available);
  EXPECT_EQ(got.action_kind, want.action_kind);
  EXPECT_EQ(got.latest_version, want.latest_version);
  if (want.error_prefix) {
    ASSERT_TRUE(got.error.has_value());
    EXPECT_TRUE(got.error->starts_with(*want.error_prefix)) << *got.error;
  } else {
    EXPECT_EQ(got.error, want.error);
  }
}

TEST(ManifestUrl, EveryTrailingSlashGoes) {
  EXPECT_EQ(install::manifest_url("https://h/a"), "https://h/a/manifest.json");
  EXPECT_EQ(install::manifest_url("https://h/a//"), "https://h/a/manifest.json");
  EXPECT_EQ(install::manifest_url(""), "/manifest.json");
}

// The dump is compared byte for byte, so the keys must come out in the struct's declared order
// with unset optionals as null. Reordering the members of OpenClawUpdateCheck breaks this test.
TEST(UpdateCheckRecord, KeysInDeclaredOrder) {
  install::OpenClawUpdateCheck check;
  check.current_version = "OpenClaw 2026.5.7 (eeef486)";
  EXPECT_EQ(install::to_json(check).dump(),
            R"J({"update_available":false,"action_kind":null,"current_version":"OpenClaw 2026.5.7 (eeef486)","latest_version":null,"error":null})J");
}

// Takes m_peer and m_home from PeerRunnerTest, so the real peer can be placed in the managed
// layout.
class UpdateCheckPeerTest : public PeerRunnerTest {};

// The layout makes the peer answer kPeerVersion, so every case compares against 2026.5.7.
// kParseFailed is checked only as a prefix, because the parser's own message follows it. kMissing
// is matched exactly.
TEST_F(UpdateCheckPeerTest, ManifestAgainstTheManagedPeer) {
  testing_support::build_managed_layout(*m_peer, m_home);
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  const std::string kPeerVersion = "OpenClaw 2026.5.7 (eeef486)";
  const std::string kParseFailed = "解析离线清单失败: ";
  const std::string kMissing = "CDN manifest 中缺少 OpenClaw 版本号";
  struct Case {
    const char* name;
    Route route;
    Want want;
  };
  // Source order, as the cases show: a non-blank top-level "version", then meta.lastTouchedVersion
  // trimmed, then the first package entry that has a version. "v2026.5.7.0" against 2026.5.7 is
  // the same version (v dropped, zero place padded), so there is no action but latest_version is
  // still reported. "latest" has no number, so the versions are not comparable: no update and no
  // error. A non-text version or a root array gives kMissing.
  const Case cases[] = {
      {"newer version", {200, R"({"version":"2026.5.8"})"}, {true, "upgrade", "2026.5.8"}},
      {"same with v and a zero place", {200, R"({"version":"v2026.5.7.0"})"},
       {false, std::nullopt, "v2026.5.7.0"}},
      {"older version", {200, R"({"version":"2026.4.29"})"}, {true, "rollback", "2026.4.29"}},
      {"meta's version trimmed", {200, R"({"meta":{"lastTouchedVersion":" 1.3.0 "}})"},
       {true, "rollback", "1.3.0"}},
      {"first package without a version is passed over",
       {200, R"({"packages":[{"name":"openclaw"},{"version":"2026.6.1"}]})"},
       {true, "upgrade", "2026.6.1"}},
      {"blank top-level version falls through to meta",
       {200, R"({"version":"  ","meta":{"lastTouchedVersion":"2026.5.7"}})"},
       {false, std::nullopt, "2026.5.7"}},
      {"version that is no text", {200, R"({"version":2026.6})"},
       {false, std::nullopt, std::nullopt, kMissing}},
      {"empty version and no other source", {200, R"({"version":""})"},
       {false, std::nullopt, std::nullopt, kMissing}},
      {"root array", {200, R"([{"version":"2026.6.0"}])"},
       {false, std::nullopt, std::nullopt, kMissing}},
      {"word without digits", {200, R"({"version":"latest"})"}, {false, std::nullopt, "latest"}},
      {"not found", {404, "no such file"},
       {false, std::nullopt, std::nullopt, "请求离线清单失败: HTTP 404 Not Found"}},
      {"reason phrase from the status line", {503, "", {}, false, {}, {}, {}, "Down For Upkeep"},
       {false, std::nullopt, std::nullopt, "请求离线清单失败: HTTP 503 Down For Upkeep"}},
      {"body that is not JSON", {200, "<html>gone</html>"},
       {false, std::nullopt, std::nullopt, std::nullopt, kParseFailed}},
      {"body cut short", {200, R"({"version":"2026.5.8"})", {}, false, 5},
       {false, std::nullopt, std::nullopt, std::nullopt, kParseFailed}},
  };
  // One server serves every case; set replaces the route for the manifest path before each check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/manifest.json", c.route);
    const auto got = install::check_openclaw_update(server.base_url());
    EXPECT_EQ(got.current_version, kPeerVersion);
    expect_check(got, c.want);
  }
  // The count equals the number of cases, so each check made exactly one request: no retry and no
  // reuse of an earlier manifest.
  EXPECT_EQ(server.count("/manifest.json"), std::size(cases));
}

// The same "/base//" base is used once directly and once through the command. requests() lists two
// identical GETs, proving that neither path asked for "//manifest.json".
TEST_F(UpdateCheckPeerTest, CommandAsksForExactlyOneSlashBeforeTheManifest) {
  testing_support::build_managed_layout(*m_peer, m_home);
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  server.set("/base/manifest.json", Route{200, R"({"version":"2026.5.8"})"});
  // The command takes its base from the environment, which drops trailing slashes itself;
  // the check must not rely on that.
  const auto direct = install::check_openclaw_update(server.base_url() + "/base//");
  EXPECT_EQ(direct.action_kind, "upgrade");
  ::setenv("VEXLAN_DOWNLOAD_BASE", (server.base_url() + "/base//").c_str(), 1);
  // The variable is set only around this call and removed right after, so later tests see no
  // override.
  const auto answer = store_testing::call_command("check_openclaw_update", json::object());
  ::unsetenv("VEXLAN_DOWNLOAD_BASE");
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Both sides are parsed, so this checks values, not key order; KeysInDeclaredOrder covers the
  // order.
  EXPECT_EQ(json::parse(answer.json_text),
            json::parse(R"J({"update_available":true,"action_kind":"upgrade",
              "current_version":"OpenClaw 2026.5.7 (eeef486)","latest_version":"2026.5.8","error":null})J"));
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /base/manifest.json", "GET /base/manifest.json"}));
}

class UpdateCheckTest : public RunnerTest {};

// FAKE_OPENCLAW_EXIT makes the version run fail, so current_version is nullopt. The manifest is
// still fetched, and the result asks for "reinstall" with update_available true and an explanatory
// error alongside latest_version.
TEST_F(UpdateCheckTest, VersionThatFailsAsksForAReinstall) {
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  server.set("/manifest.json", Route{200, R"({"version":"2026.5.8"})"});
  const auto got = install::check_openclaw_update(server.base_url());
  EXPECT_EQ(got.current_version, std::nullopt);
  expect_check(got, {true, "reinstall", "2026.5.8",
                     "已检测到 OpenClaw 可执行文件，但无法读取本地版本，可尝试重新安装覆盖"});
}

// Without FAKE_OPENCLAW_STDOUT the run succeeds with empty output, giving "" rather than nullopt.
// An empty version cannot be parsed, so nothing is compared: no update and no error, while
// latest_version is still filled.
TEST_F(UpdateCheckTest, EmptyVersionOutputComparesNothing) {
  install_fake_openclaw();
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  server.set("/manifest.json", Route{200, R"({"version":"2026.5.8"})"});
  const auto got = install::check_openclaw_update(server.base_url());
  EXPECT_EQ(got.current_version, "");
  expect_check(got, {false, std::nullopt, "2026.5.8"});
}

// With nothing installed the check returns its error before any request, which the empty request
// list proves.
TEST_F(UpdateCheckTest, NothingInstalledAsksTheServerNothing) {
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  const auto got = install::check_openclaw_update(server.base_url());
  EXPECT_EQ(got.current_version, std::nullopt);
  expect_check(got, {false, std::nullopt, std::nullopt, "OpenClaw 未安装"});
  EXPECT_TRUE(server.requests().empty());
}

// Three transport failures must all end in the request-failure prefix. The local version is still
// read and reported, because it is obtained before the fetch.
TEST_F(UpdateCheckTest, TransportFailures) {
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_STDOUT", "OpenClaw 2026.5.7 (eeef486)\n", 1);
  // A server that takes the connection and never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is zero here, so the kernel picks a free port; getsockname below reads it back into
  // addr.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  // Shortens both manifest limits so the silent case ends within about a second instead of the
  // default wait. They are restored to their defaults with two nullopts after the loop.
  install::set_manifest_limits_for_tests(std::chrono::milliseconds(500), std::chrono::milliseconds(800));

  struct Case {
    const char* name;
    std::string base;
  };
  const Case cases[] = {
      {"silent server", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))},
      {"nothing listens", "http://127.0.0.1:" + std::to_string(testing_support::closed_port())},
      {"plain http off the loopback", "http://example.invalid/base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = install::check_openclaw_update(c.base);
    EXPECT_EQ(got.current_version, "OpenClaw 2026.5.7 (eeef486)");
    // Only the prefix is checked, so the "example.invalid" case passes whether the request is
    // refused or the name lookup fails.
    expect_check(got, {false, std::nullopt, std::nullopt, std::nullopt, "请求离线清单失败: "});
  }
  // Put the defaults back before closing the socket, so no other test runs with the short limits.
  install::set_manifest_limits_for_tests(std::nullopt, std::nullopt);
  ::close(silent);
}

}  // namespace
