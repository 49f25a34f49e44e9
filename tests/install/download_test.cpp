// Downloads from a loopback download server: bytes, progress, statuses, digests, the address rule.

#include "install/download.h"

#include <gtest/gtest.h>

#include <random>

#include "install/install_fixture.h"
#include "store/config_document.h"
#include "support/download_server.h"

namespace {

namespace fs = std::filesystem;
using install_testing::InstallTest;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::DownloadServer;
using testing_support::Route;

// The fixed seed 42 gives the same bytes for the same n on every call, and taking the low byte of
// each draw covers all 256 values, including NUL, so the downloads must pass binary data through
// unchanged.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string out(n, '\0');
  for (char& c : out) {
    c = static_cast<char>(gen() & 0xFF);
  }
  return out;
}

// Each test gets its own loopback server and a destination inside the fixture's temporary root.
class DownloadTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // Proxy variables are cleared so requests go straight to the loopback server, and the
    // download-base override is cleared so each test starts from the default base address.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "VEXLAN_DOWNLOAD_BASE"}) {
      ::unsetenv(name);
    }
    // The server is built with the fixture, so a failure to listen stops the test before any
    // download is tried.
    ASSERT_TRUE(m_server.ok());
    // The downloads folder does not exist yet, which lets tests check whether a download creates
    // it.
    m_dest = m_root / "downloads" / "package.zip";
  }
  // Two tests set the download-base override, and it must not leak into later tests in the same
  // process.
  void TearDown() override {
    ::unsetenv("VEXLAN_DOWNLOAD_BASE");
    InstallTest::TearDown();
  }
  std::string url(const std::string& path) const { return m_server.base_url() + path; }
  // Names containing ".download-" are treated as temporary files from a download; any that remain
  // mean one was not cleaned up.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code form of the iterator gives an empty list when the folder is missing instead
    // of throwing.
    for (fs::directory_iterator it(m_dest.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().find(".download-") != std::string::npos) {
        names.push_back(it->path().filename().string());
      }
    }
    return names;
  }

  DownloadServer m_server;
  fs::path m_dest;
};

// 3 MiB sent in 16 KiB chunks gives about 192 reads, but progress is throttled: it starts at 0,
// ends at 100, and rises by at least 5 between reports, so there are at most 21 distinct steps
// plus a little slack within the 23 allowed.
TEST_F(DownloadTest, IdenticalBytesWithThrottledProgress) {
  const std::string body = random_bytes(3 << 20);
  m_server.set("/node.zip", Route{.body = body, .chunk_size = 16 * 1024});
  auto done = install::download_with_progress(url("/node.zip"), m_dest, install::kNodeDownload);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(m_dest), body);
  EXPECT_TRUE(leftovers().empty());
  const auto steps = progress_of("node-download");
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), 0);
  EXPECT_LE(steps.size(), 23u) << "about one line per 5 points";
  for (std::size_t i = 1; i < steps.size(); ++i) {
    // Repeated 100s at the end are exempt from the 5-point step rule.
    if (steps[i] != 100 || steps[i - 1] != 100) {
      EXPECT_GE(steps[i] - steps[i - 1], 5) << "at " << i;
    }
  }
  EXPECT_EQ(steps.back(), 100);
}

// A chunked body states no total length, so no percentage can be computed between the start and
// the end.
TEST_F(DownloadTest, ChunkedGivesOnlyZeroAndHundred) {
  const std::string body = random_bytes(1 << 20);
  m_server.set("/OpenClaw.zip", Route{.body = body, .chunked = true, .chunk_size = 16 * 1024});
  auto done = install::download_with_progress(url("/OpenClaw.zip"), m_dest, install::kOpenclawDownload);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(m_dest), body);
  EXPECT_EQ(progress_of("openclaw-download"), (std::vector<int>{0, 100}));
}

// A 204 counts as failure even though it is a 2xx status, and a 302 is reported instead of
// followed.
TEST_F(DownloadTest, FailedStatusesMakeNoFile) {
  m_server.set("/empty", Route{.status = 204});
  m_server.set("/moved", Route{.status = 302, .body = "no location"});
  struct Case {
    const char* path;
    const char* want;
  };
  // Error messages name the server as host and port, not as the full address.
  const std::string host = "127.0.0.1:" + std::to_string(m_server.port());
  for (const auto& c : std::vector<Case>{
           {"/missing", " 返回 HTTP 404（资源不存在）"},
           {"/empty", " 返回 HTTP 204（没有内容）"},
           {"/moved", " 返回 HTTP 302（重定向未被跟随）"},
       }) {
    SCOPED_TRACE(c.path);
    auto failed = install::download_with_progress(url(c.path), m_dest, install::kNodeDownload);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "下载资源失败: " + host + c.want);
    // The destination folder is created only after the status is accepted, so a refused answer
    // leaves nothing on disk.
    EXPECT_FALSE(fs::exists(m_dest.parent_path())) << "nothing made before the answer is known";
  }
  // No progress line is written at all for a refused status, so the 0 report comes only after the
  // status is accepted.
  EXPECT_TRUE(progress_of("node-download").empty());
}

// The connection drops after 300000 of 1048576 bytes; the old file must survive, so the body is
// written to a temporary file that replaces the destination only on success.
TEST_F(DownloadTest, AnAbortMidBodyLeavesTheDestinationAndNoTemporaryFile) {
  write_file(m_dest, "the previous archive");
  m_server.set("/node.zip", Route{.body = random_bytes(1 << 20), .abort_after = 300000});
  auto failed = install::download_with_progress(url("/node.zip"), m_dest, install::kNodeDownload);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("读取下载数据失败: ")) << failed.error();
  EXPECT_EQ(read_file(m_dest), "the previous archive");
  EXPECT_TRUE(leftovers().empty());
}

// The ceiling is 4 GiB unless a digest is given and the stated size is at most 4 GiB; then the
// stated size itself is the ceiling. For example, 1.5 GiB with a digest gives 1.5 GiB, 5 GiB with
// a digest gives 4 GiB, and a stated 0 with a digest gives 0.
TEST(DownloadCeiling, FourGibibytesOrTheVouchedStatedSize) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> announced;
    bool has_digest;
    std::uint64_t want;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing stated, no digest", std::nullopt, false, 4 * kGiB},
           {"nothing stated, a digest", std::nullopt, true, 4 * kGiB},
           {"1.5 GiB stated, no digest", kGiB * 3 / 2, false, 4 * kGiB},
           {"1.5 GiB stated and a digest", kGiB * 3 / 2, true, kGiB * 3 / 2},
           {"an empty body stated and a digest", 0, true, 0},
           {"exactly 4 GiB stated and a digest", 4 * kGiB, true, 4 * kGiB},
           {"5 GiB stated and a digest", 5 * kGiB, true, 4 * kGiB},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::download_ceiling(c.announced, c.has_digest), c.want);
    EXPECT_EQ(install::kDownloadCeiling, 4 * kGiB);
  }
}

// The 1 MiB limit is passed as the last argument, and every body is 3 MiB. A streamed body starts,
// reports 0, and stops once it passes the limit. A stated length is refused before the first byte,
// whether or not a digest is published.
TEST_F(DownloadTest, EveryDownloadStopsAtItsCeiling) {
  // The ceiling scaled down to 1 MiB stands for the 4 GiB one.
  constexpr std::uint64_t kLimit = 1 << 20;
  const std::string body = random_bytes(3 << 20);
  const std::string digest = testing_support::sha256_hex(body);
  m_server.set("/stream", Route{.body = body, .chunked = true, .chunk_size = 64 * 1024});
  m_server.set("/stated", Route{.body = body});
  m_server.set_with_digest("/vouched", body);
  write_file(m_dest, "the previous archive");

  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> sha256;
    bool begun;  // the first bytes were written before it stopped
  };
  for (const auto& c : std::vector<Case>{
           {"streamed without a length", "/stream", std::nullopt, true},
           {"streamed without a length, a digest given", "/stream", digest, true},
           {"a stated length past the ceiling", "/stated", std::nullopt, false},
           {"a stated length past the ceiling, a digest published", "/vouched", digest, false},
       }) {
    SCOPED_TRACE(c.name);
    // Progress lines add up across cases, so only the lines written after this count are compared.
    const std::size_t reported = progress_of("node-download").size();
    auto stopped = install::download_with_progress(url(c.path), m_dest, install::kNodeDownload, c.sha256,
                                                   std::nullopt, kLimit);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "下载资源失败: package.zip 超过 1 MiB 的大小上限，已停止下载");
    EXPECT_TRUE(leftovers().empty());
    // Each stopped download leaves the earlier file in place.
    EXPECT_EQ(read_file(m_dest), "the previous archive");
    const auto progress = progress_of("node-download");
    EXPECT_EQ(std::vector<int>(progress.begin() + static_cast<std::ptrdiff_t>(reported), progress.end()),
              c.begun ? std::vector<int>{0} : std::vector<int>{});
  }

  // Within the ceiling, a stated size with a published digest is taken whole.
  const std::string small = random_bytes(512 * 1024);
  // Here the stated 512 KiB is within the 1 MiB limit, so the download runs to completion and
  // replaces the old file.
  m_server.set_with_digest("/small", small);
  auto vouched = install::download_with_progress(url("/small"), m_dest, install::kNodeDownload,
                                                 testing_support::sha256_hex(small), std::nullopt, kLimit);
  ASSERT_TRUE(vouched) << vouched.error();
  EXPECT_EQ(read_file(m_dest), small);

  // The real ceiling: a stated 5 GiB with a published digest is refused before the first byte.
  m_server.set("/five", Route{.body = random_bytes(64 * 1024), .stated_length = 5ull << 30});
  auto five = install::download_with_progress(url("/five"), m_dest, install::kNodeDownload, std::string(64, 'a'));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), "下载资源失败: package.zip 超过 4 GiB 的大小上限，已停止下载");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(read_file(m_dest), small);
}

// 2^60 bytes is 2^20 TiB, the 1048576 TiB in the message. Because a digest is given and the
// ceiling is set to the same size, the stated size passes the ceiling check and only the
// free-space check can refuse it.
TEST_F(DownloadTest, AnAnnouncedSizeBeyondTheFreeSpaceIsRefusedBeforeTheFirstByte) {
  // More than any disk here holds; the ceiling is lifted so that only the free space counts.
  constexpr std::uint64_t kHuge = 1ull << 60;
  m_server.set("/huge", Route{.body = random_bytes(256 * 1024), .stated_length = kHuge});
  const std::string digest(64, 'a');
  auto refused = install::download_with_progress(url("/huge"), m_dest, install::kNodeDownload, digest,
                                                 std::nullopt, kHuge);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("磁盘空间不足: 下载 package.zip 需要 1048576 TiB，" +
                                          m_dest.parent_path().string() + " 所在磁盘仅剩 "))
      << refused.error();
  EXPECT_TRUE(progress_of("node-download").empty()) << "nothing was begun";
  EXPECT_TRUE(fs::is_empty(m_dest.parent_path()));

  // A size the caller was told counts the same when the server states none.
  m_server.set("/told", Route{.body = "tiny", .chunked = true});
  // The fifth argument is a size the caller expects; with a chunked body that states no length,
  // that size is checked against free space instead.
  auto told = install::download_with_progress(url("/told"), m_dest, install::kNodeDownload, digest, kHuge, kHuge);
  ASSERT_FALSE(told);
  EXPECT_TRUE(told.error().starts_with("磁盘空间不足: 下载 package.zip 需要 1048576 TiB，")) << told.error();
  EXPECT_TRUE(fs::is_empty(m_dest.parent_path()));
}

TEST_F(DownloadTest, AddressesOutsideTheRuleAreRefusedWithoutAConnection) {
  const std::string outside = "http://0.0.0.0:" + std::to_string(m_server.port()) + "/node.zip";
  m_server.set("/node.zip", Route{.body = "x"});
  m_server.set("/redirect", Route{.status = 302, .headers = {"Location: " + outside}});
  for (const std::string& address : {outside, url("/redirect")}) {
    SCOPED_TRACE(address);
    auto refused = install::download_with_progress(address, m_dest, install::kNodeDownload);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "请求下载资源失败: 仅支持 https 下载地址");
  }
  // Only the redirect was requested, so the direct address was refused before connecting and the
  // redirect target was refused before it was followed.
  EXPECT_EQ(m_server.requests(), std::vector<std::string>{"GET /redirect"});
}

TEST_F(DownloadTest, ComponentsCheckThePublishedDigest) {
  const std::string body = random_bytes(200000);
  ::setenv("VEXLAN_DOWNLOAD_BASE", (url("/base") + "/").c_str(), 1);
  const std::string base = install::resolve_cdn_base_url();
  EXPECT_EQ(base, url("/base"));
  const fs::path cache = state_dir() / "cache" / "packages";

  // Published and matching.
  m_server.set_with_digest("/base/linux-x64/node.zip", body);
  auto node = install::download_cdn_component(base, "node");
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ(node->archive_path, cache / "linux-x64-node.zip");
  EXPECT_EQ(node->component, "node");
  EXPECT_EQ(read_file(node->archive_path), body);

  // Published and different: the archive is gone, nothing stays behind.
  m_server.set("/base/linux-x64/node.zip.sha256", Route{.body = std::string(64, 'a') + "\n"});
  auto wrong = install::download_cdn_component(base, "node");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "校验下载资源失败: linux-x64-node.zip 的 SHA-256 不一致");
  EXPECT_TRUE(fs::is_empty(cache));

  // None published: the archive is taken as it comes, and the log says so.
  m_server.set("/base/linux-x64/OpenClaw.zip", Route{.body = body});
  auto openclaw = install::download_cdn_component(base, "openclaw");
  ASSERT_TRUE(openclaw) << openclaw.error();
  EXPECT_EQ(openclaw->archive_path, cache / "linux-x64-openclaw.zip");
  const auto lines = logged();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[安装] 下载服务器未发布 OpenClaw.zip 的 SHA-256 校验值，跳过校验"),
            lines.end());

  // A digest request that fails otherwise, or a digest file that holds none, fails the download.
  m_server.set("/base/linux-x64/OpenClaw.zip.sha256", Route{.status = 500});
  auto broken = install::download_cdn_component(base, "openclaw");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "获取下载资源校验值失败: 127.0.0.1:" + std::to_string(m_server.port()) +
                                " 返回 HTTP 500（服务器内部错误）");
  m_server.set("/base/linux-x64/OpenClaw.zip.sha256", Route{.body = "<html>not a digest</html>"});
  auto garbled = install::download_cdn_component(base, "openclaw");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error(), "获取下载资源校验值失败: OpenClaw.zip 的校验文件格式无效");
  // The one archive request is the one made at 308, so the digest is fetched and checked first,
  // and a missing or bad digest stops the download before the archive is requested.
  EXPECT_EQ(m_server.count("/base/linux-x64/OpenClaw.zip"), 1u) << "no archive fetched without a usable digest";

  // Only node and openclaw are known components; a base without a scheme fails when it is parsed.
  auto other = install::download_cdn_component(base, "python");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "不支持的 CDN 组件: python");
  auto unparsable = install::download_cdn_component("no scheme here", "node");
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().starts_with("解析 CDN 根路径失败: ")) << unparsable.error();
}

// The lookup order is the manager settings file, then openclaw.json, then the environment
// override, then the built-in base. The cases run without the override set, the override case then
// removes the settings file, the legacy openclaw.json entry then outranks the override, and the
// settings file finally outranks openclaw.json.
TEST_F(DownloadTest, BaseAddressComesFromTheManagerSettingsThenTheEnvironment) {
  const std::string builtin = install::builtin_download_base();
  EXPECT_TRUE(builtin.starts_with("https://")) << builtin;
  EXPECT_TRUE(builtin.ends_with("/userClient/prod/vexlan")) << builtin;
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::string want;
  };
  // A trailing manifest.json segment is removed, and removed again if it appears twice;
  // surrounding blanks and trailing slashes are trimmed. Blank, missing, non-string or unparsable
  // values fall back to the built-in base.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, builtin},
      {"manifest address", R"({"installer":{"offlineManifestUrl":"https://m.example/base/manifest.json"}})",
       "https://m.example/base"},
      {"manifest address with slash", R"({"installer":{"offlineManifestUrl":" https://m.example/base/manifest.json/ "}})",
       "https://m.example/base"},
      {"manifest twice", R"({"installer":{"offlineManifestUrl":"https://m.example/b/manifest.json/manifest.json"}})",
       "https://m.example/b"},
      {"folder with slashes", R"({"installer":{"offlineManifestUrl":"https://m.example/base///"}})",
       "https://m.example/base"},
      {"blanks", R"({"installer":{"offlineManifestUrl":"  \t "}})", builtin},
      {"absent", R"({"installer":{}})", builtin},
      {"not a string", R"({"installer":{"offlineManifestUrl":5}})", builtin},
      {"invalid JSON", R"({"installer":)", builtin},
  };
  const fs::path settings = store::manager_settings_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case so that an earlier case's settings cannot carry over.
    fs::remove(settings);
    if (c.config) {
      write_file(settings, *c.config);
    }
    EXPECT_EQ(install::resolve_cdn_base_url(), c.want);
  }
  ::setenv("VEXLAN_DOWNLOAD_BASE", "http://127.0.0.1:1/test-base//", 1);
  fs::remove(settings);
  // The override loses its trailing slashes like the other sources, and it is http, which the base
  // lookup accepts.
  EXPECT_EQ(install::resolve_cdn_base_url(), "http://127.0.0.1:1/test-base");
  // Left in openclaw.json by an earlier version, it counts until a save moves it.
  write_file(config_path(), R"({"installer":{"offlineManifestUrl":"https://m.example/old-place"}})");
  EXPECT_EQ(install::resolve_cdn_base_url(), "https://m.example/old-place");
  write_file(settings, R"({"installer":{"offlineManifestUrl":"https://m.example/wins"}})");
  EXPECT_EQ(install::resolve_cdn_base_url(), "https://m.example/wins");
}

}  // namespace
