// What the user reads when a request fails: Chinese, the host named, nothing of the address's
// user information, path or query, and none of the library's own words.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/http.h"
#include "support/download_server.h"
#include "support/tls_server.h"

namespace {

using testing_support::DownloadServer;
using testing_support::Route;

// Checks net::failure_text, the Chinese text the user reads for a failed request, first on
// hand-built Failure values and then on failures from real fetches against loopback servers.
// transport builds a transport failure whose curl code picks the wording and whose English library
// text must not appear in the result, while status takes its message from net::status_message. The
// table test expects one exact string per cause, naming only the host and any explicit port, so
// the userinfo, path, query and fragment of the URL must drop out. The fixture test repeats the
// key cases through net::fetch, with proxy variables cleared first.
net::Failure transport(int curl_code, std::string url, bool head_received = false) {
  net::Failure f;
  f.kind = net::FailureKind::transport;
  f.url = std::move(url);
  f.curl_code = curl_code;
  f.curl_error = "Failed to connect to somewhere: Couldn't connect to server";
  f.message = "error sending request for url " + f.url + ": " + f.curl_error;
  f.head_received = head_received;
  return f;
}

net::Failure status(long code, std::string url) {
  net::Failure f;
  f.kind = net::FailureKind::status;
  f.url = std::move(url);
  f.status = code;
  f.message = net::status_message(code, f.url);
  return f;
}

TEST(FailureText, EachCauseInChineseWithTheHost) {
  // This URL has userinfo, a path, a query and a fragment, yet every expected text built from it
  // shows only dl.example.com, with no port because the URL names none.
  const std::string secret_url = "https://user:pw@dl.example.com/a/node.zip?token=abc#frag";
  net::Failure refused_address;
  refused_address.kind = net::FailureKind::refused_address;
  refused_address.url = "http://dl.example.com:8080/x?sig=1";
  // The copy differs only in scheme, so the two rows show which rule the text cites: a
  // non-loopback http address is told to use https, while any other scheme is told to use http or
  // https.
  net::Failure odd_scheme = refused_address;
  odd_scheme.url = "ftp://dl.example.com/x";
  net::Failure client;
  client.kind = net::FailureKind::client;
  client.url = secret_url;
  net::Failure sink;
  sink.kind = net::FailureKind::sink;
  sink.url = secret_url;
  sink.message = "下载文件大小与清单不符";
  // An empty URL has no host, so the expected text puts the word for server where the host would
  // go.
  net::Failure no_url = transport(CURLE_COULDNT_CONNECT, "");

  struct Case {
    const char* name;
    net::Failure failure;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"refused", transport(CURLE_COULDNT_CONNECT, "http://127.0.0.1:9/x?q=1"),
       "无法连接到 127.0.0.1:9（连接被拒绝或网络不可达）"},
      {"name not resolved", transport(CURLE_COULDNT_RESOLVE_HOST, secret_url),
       "无法解析域名 dl.example.com，请检查网络或 DNS 设置"},
      {"proxy not resolved", transport(CURLE_COULDNT_RESOLVE_PROXY, secret_url), "无法解析代理服务器的域名，请检查代理设置"},
      {"timed out before the answer", transport(CURLE_OPERATION_TIMEDOUT, secret_url), "连接 dl.example.com 超时"},
      {"timed out in the body", transport(CURLE_OPERATION_TIMEDOUT, secret_url, true), "从 dl.example.com 接收数据超时"},
      {"certificate", transport(CURLE_PEER_FAILED_VERIFICATION, secret_url),
       "dl.example.com 的证书无法通过验证，请检查系统时间、证书环境或代理设置"},
      {"handshake", transport(CURLE_SSL_CONNECT_ERROR, secret_url), "与 dl.example.com 建立安全连接（TLS）失败"},
      {"too many redirects", transport(CURLE_TOO_MANY_REDIRECTS, secret_url), "dl.example.com 的重定向次数过多（超过 10 次）"},
      {"body cut short", transport(CURLE_PARTIAL_FILE, secret_url, true), "从 dl.example.com 接收数据时连接中断"},
      {"other transport", transport(CURLE_FAILED_INIT, secret_url), "请求 dl.example.com 失败"},
      {"no address", no_url, "无法连接到 服务器（连接被拒绝或网络不可达）"},
      {"not found", status(404, secret_url), "dl.example.com 返回 HTTP 404（资源不存在）"},
      {"server error with a port", status(503, "http://127.0.0.1:5/x?key=1"), "127.0.0.1:5 返回 HTTP 503（服务暂不可用）"},
      {"unlisted client status", status(418, secret_url), "dl.example.com 返回 HTTP 418（请求被拒绝）"},
      {"redirect not followed", status(302, secret_url), "dl.example.com 返回 HTTP 302（重定向未被跟随）"},
      {"http where https is needed", refused_address, "不允许访问 dl.example.com:8080：只能使用 https 地址（本机地址除外）"},
      {"another scheme", odd_scheme, "不允许访问 dl.example.com：只能使用 http 或 https 地址"},
      {"client", client, "无法创建网络请求"},
      {"sink keeps its own text", sink, "下载文件大小与清单不符"},
  };
  for (const auto& c : cases) {
    // One test body checks every row, so each mismatch is tagged with the row's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::failure_text(c.failure), c.want);
  }
}

class FailureTextOfRealRequests : public ::testing::Test {
 protected:
  // With the proxy variables gone, the loopback requests below connect directly.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  // The connect and total timeouts bound each request, so a request that never gets an answer
  // fails rather than hanging the test.
  static net::Request get(const std::string& url) {
    net::Request request;
    request.url = url;
    request.connect_timeout = std::chrono::seconds(5);
    request.total_timeout = std::chrono::seconds(30);
    return request;
  }
};

TEST_F(FailureTextOfRealRequests, RefusedStatusRedirectLoopAndTls) {
  DownloadServer server;
  ASSERT_TRUE(server.ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  server.set("/gone", Route{.status = 404});
  server.set("/loop", Route{.status = 302, .headers = {"Location: /loop"}});

  // The userinfo and the query must not reach the text; only host:port may remain.
  auto gone = net::fetch(get("http://user:secret@" + host + "/gone?token=abc"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(net::failure_text(gone.error()), host + " 返回 HTTP 404（资源不存在）");

  // /loop redirects to itself, so fetch stops at its redirect limit and the text reports too many
  // redirects.
  auto loop = net::fetch(get(server.base_url() + "/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(net::failure_text(loop.error()), host + " 的重定向次数过多（超过 10 次）");

  // A port freed for the test should refuse the connection. If something took it again, the
  // request does not fail as a transport error, and the test is skipped instead of failing.
  const std::string closed = "127.0.0.1:" + std::to_string(testing_support::closed_port());
  auto refused = net::fetch(get("http://" + closed + "/x"));
  if (refused || refused.error().kind != net::FailureKind::transport) {
    GTEST_SKIP() << "the freed port was taken again";
  }
  EXPECT_EQ(net::failure_text(refused.error()), "无法连接到 " + closed + "（连接被拒绝或网络不可达）");

  testing_support::SelfSignedTlsServer tls;
  ASSERT_TRUE(tls.ok());
  auto untrusted = net::fetch(get(tls.origin() + "/x"));
  ASSERT_FALSE(untrusted);
  const std::string text = net::failure_text(untrusted.error());
  // Against the self-signed server, the test accepts either the certificate wording or the TLS
  // wording.
  EXPECT_TRUE(text.find("证书") != std::string::npos || text.find("TLS") != std::string::npos) << text;
  EXPECT_NE(text.find(tls.origin().substr(8)), std::string::npos) << text;
}

}  // namespace
