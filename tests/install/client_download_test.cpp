// download_client_update against a loopback client-information service and download server,
// into the download folder of a temporary home.

#include "install/client_download.h"

#include <gtest/gtest.h>

#include "install/client_update.h"
#include "install/install_fixture.h"
#include "support/client_info_server.h"

namespace {

using namespace install_testing;
using testing_support::client_record;
using testing_support::ClientInfoServer;
using testing_support::DownloadServer;
using testing_support::Route;

// Runs download_client_update end to end against a loopback client-information service, which
// answers signed queries with records, and a download server that serves bodies and optional
// .sha256 digest files. SetUp clears the proxy variables and XDG_CONFIG_HOME, points
// VEXLAN_CLIENT_INFO_BASE at the service and installs the test signing pair; TearDown undoes both.
// The tests cover file-name choice, the XDG download folder, failures that must leave nothing
// under the target name, and answers that lead to no download.
constexpr const char* kLabel = "VXLABEL-0123456789";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kDownloaded = "客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版";

class ClientDownloadTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // With no proxy variables, requests go straight to the loopback servers; with XDG_CONFIG_HOME
    // unset, the user-dirs file is looked for under the temporary home.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "XDG_CONFIG_HOME"}) {
      ::unsetenv(name);
    }
    ASSERT_TRUE(m_service.ok());
    ASSERT_TRUE(m_files.ok());
    ::setenv("VEXLAN_CLIENT_INFO_BASE", m_service.base_url().c_str(), 1);
    // The service checks each request's signature with this same label and key.
    install::set_client_signing_for_tests(kLabel, kKey);
  }
  void TearDown() override {
    ::unsetenv("VEXLAN_CLIENT_INFO_BASE");
    install::set_client_signing_for_tests(std::nullopt, std::nullopt);
    InstallTest::TearDown();
  }

  fs::path downloads() const { return m_home / "Downloads"; }

  /// The service offers 0.0.21 at `path` of the download server, with `extra` record fields.
  void offer(const std::string& path, const std::string& extra = "") {
    // The offered version is 0.0.21, newer than the running one, so a package is picked and
    // downloaded.
    m_service.answer_records({client_record("0.0.21", "linux-x64", m_files.base_url() + path, extra)});
  }

  /// The names in the download folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(downloads(), ec), end; !ec && it != end; it.increment(ec)) {
      out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  ClientInfoServer m_service{kLabel, kKey};
  DownloadServer m_files;
};

// A taken name gets " (n)" before its last extension, counting up: the second download of
// "Vexlan-0.0.21-x64.tar.gz" is saved as "Vexlan-0.0.21-x64.tar (1).gz". A name without an
// extension just gets the suffix at its end.
TEST_F(ClientDownloadTest, FreeNamesInTheDownloadFolder) {
  const std::string body(200000, 'p');
  m_files.set_with_digest("/dl/Vexlan-0.0.21-x64.tar.gz", body);
  m_files.set_with_digest("/dl/Vexlan-linux", "no extension");
  struct Case {
    const char* path;
    const char* want_name;
  };
  const Case cases[] = {
      {"/dl/Vexlan-0.0.21-x64.tar.gz", "Vexlan-0.0.21-x64.tar.gz"},
      {"/dl/Vexlan-0.0.21-x64.tar.gz", "Vexlan-0.0.21-x64.tar (1).gz"},
      {"/dl/Vexlan-0.0.21-x64.tar.gz", "Vexlan-0.0.21-x64.tar (2).gz"},
      {"/dl/Vexlan-linux", "Vexlan-linux"},
      {"/dl/Vexlan-linux", "Vexlan-linux (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_name);
    // The record's size must equal the body length: 12 bytes for "no extension", 200000 for the
    // other body.
    offer(c.path, R"("size":)" + std::to_string(c.path == std::string("/dl/Vexlan-linux") ? 12 : body.size()));
    const auto result = install::download_client_update();
    EXPECT_EQ(install::to_json(result).dump(),
              nlohmann::ordered_json({{"success", true},
                                      {"message", kDownloaded},
                                      {"file_path", (downloads() / c.want_name).string()},
                                      {"error", nullptr}})
                  .dump());
  }
  EXPECT_EQ(store_testing::read_file(downloads() / "Vexlan-0.0.21-x64.tar (2).gz"), body);
  // Exactly five files remain, so no temporary download file is left.
  EXPECT_EQ(names().size(), 5u) << "nothing else left behind";
  const auto steps = progress_of("client-download");
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 100);
  const auto lines = logged();
  // The start line in the log names the final target, including its " (1)" suffix.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[客户端更新] 开始下载客户端 0.0.21 到 " + (downloads() / "Vexlan-linux (1)").string()),
            lines.end());
}

TEST_F(ClientDownloadTest, TheXdgDownloadFolderIsUsed) {
  fs::create_directories(m_home / ".config");
  // XDG_DOWNLOAD_DIR uses $HOME, which is expanded to the temporary home, so the download lands in
  // that folder instead of Downloads.
  store_testing::write_file(m_home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  m_files.set("/p.tar.gz", Route{.body = "abc"});  // no digest published: 404
  offer("/p.tar.gz");
  const auto result = install::download_client_update();
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.file_path, (m_home / "下载" / "p.tar.gz").string());
  EXPECT_EQ(store_testing::read_file(m_home / "下载" / "p.tar.gz"), "abc");
}

// Each failure must return the failure message with an error that contains the expected part, and
// no file_path. Between them, the cases cover a cut-off transfer, a length other than the record's
// size, a wrong or unreadable digest, an empty 204 answer, and plain http to a host that is not
// loopback.
TEST_F(ClientDownloadTest, FailuresLeaveNoFileUnderTheTargetName) {
  const std::string body(300000, 'q');
  m_files.set("/broken.tar.gz", Route{.body = body, .abort_after = 100000});
  m_files.set("/short.tar.gz", Route{.body = "12345"});
  m_files.set("/long.tar.gz", Route{.body = body, .chunked = true, .chunk_size = 4096});
  m_files.set("/tampered.tar.gz", Route{.body = body});
  m_files.set("/tampered.tar.gz.sha256", Route{.body = std::string(64, 'a') + "  tampered.tar.gz\n"});
  m_files.set("/bad-digest-file.tar.gz", Route{.body = body});
  m_files.set("/bad-digest-file.tar.gz.sha256", Route{.body = "<html>not a digest</html>"});
  m_files.set("/empty.tar.gz", Route{.status = 204});
  const std::string outside = "http://0.0.0.0:" + std::to_string(m_files.port()) + "/outside.tar.gz";
  m_files.set("/outside.tar.gz", Route{.body = body});
  struct Case {
    const char* name;
    std::string url;
    std::string extra;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"broken transfer", m_files.base_url() + "/broken.tar.gz", "", "读取下载数据失败: "},
      {"stated length other than the record's size", m_files.base_url() + "/short.tar.gz", R"("size":300000)",
       "大小不一致（应为 300000 字节，实际 5 字节）"},
      {"more bytes than the record's size", m_files.base_url() + "/long.tar.gz", R"("size":1000)", "大小不一致"},
      {"digest mismatch", m_files.base_url() + "/tampered.tar.gz", "", "SHA-256 不一致"},
      {"digest file that is none", m_files.base_url() + "/bad-digest-file.tar.gz", "", "校验文件格式无效"},
      {"204 answer", m_files.base_url() + "/empty.tar.gz", "", "返回 HTTP 204（没有内容）"},
      {"http to a host that is not loopback", outside, "", "请求下载资源失败: 仅支持 https 下载地址"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service.answer_records({client_record("0.0.21", "linux-x64", c.url, c.extra)});
    const auto result = install::download_client_update();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "客户端下载失败");
    EXPECT_FALSE(result.file_path.has_value());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_NE(result.error->find(c.error_part), std::string::npos) << *result.error;
    for (const auto& name : names()) {
      // For any name that contains .tar.gz, the first match must be the start of
      // ".tar.gz.download-", so only temporary files remain; names without .tar.gz give npos on
      // both sides.
      EXPECT_EQ(name.find(".tar.gz"), name.find(".tar.gz.download-")) << "a file under a target name: " << name;
    }
  }
  // Neither the package nor its digest file was asked for at the non-loopback host.
  EXPECT_EQ(m_files.count("/outside.tar.gz") + m_files.count("/outside.tar.gz.sha256"), 0u)
      << "refused before any connection";
}

TEST_F(ClientDownloadTest, NothingToDownload) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* message;
    std::optional<std::string> error;
  };
  // An equal version is up to date and gives no error; a 500 answer passes on the service's msg; a
  // newer version offered only for another platform is an error.
  const std::vector<Case> cases = {
      {"up to date", 200,
       R"({"code":200,"msg":"ok","data":{"records":[)" +
           client_record("0.0.19", "linux-x64", m_files.base_url() + "/same.tar.gz") + "]}}",
       "当前客户端已是最新版本", std::nullopt},
      {"the service refuses", 500, R"({"code":500,"msg":"服务维护中"})", "检查客户端更新失败", "服务维护中"},
      {"newer but no package for this machine", 200,
       R"({"code":200,"msg":"ok","data":{"records":[)" +
           client_record("0.0.21", "mac-arm64", m_files.base_url() + "/p.dmg") + "]}}",
       "检查客户端更新失败", "后台当前版本已发布，但没有适用于当前系统架构的安装包"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service.answer(c.status, c.body);
    const auto result = install::download_client_update();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(result.file_path.has_value());
  }
  ::setenv("VEXLAN_CLIENT_INFO_BASE",
           ("http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/api/v1").c_str(), 1);
  // With nothing listening at the base, the check fails before any download starts.
  const auto unreachable = install::download_client_update();
  EXPECT_EQ(unreachable.message, "检查客户端更新失败");
  ASSERT_TRUE(unreachable.error.has_value());
  EXPECT_TRUE(unreachable.error->starts_with("请求客户端更新接口失败: ")) << *unreachable.error;
  EXPECT_TRUE(m_files.requests().empty()) << "no file asked for";
}

TEST(ClientPackageFileName, OnePathComponent) {
  // An empty name, ".", or ".." falls back to Vexlan-update; "..x.tgz" is an ordinary name and is
  // kept.
  EXPECT_EQ(install::client_package_file_name(""), "Vexlan-update");
  EXPECT_EQ(install::client_package_file_name("."), "Vexlan-update");
  EXPECT_EQ(install::client_package_file_name(".."), "Vexlan-update");
  EXPECT_EQ(install::client_package_file_name("..x.tgz"), "..x.tgz");
}

}  // namespace
