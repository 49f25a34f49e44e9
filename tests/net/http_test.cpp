// The HTTP client against a loopback server: the address rule, redirects, statuses, bodies.

#include "net/http.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/url.h"
#include "support/download_server.h"

namespace {

using testing_support::DownloadServer;
using testing_support::Route;

// Exercises the URL helpers and net::fetch against a loopback DownloadServer whose answer is set
// per path. The Url tests are pure functions: the address rule allows https to named hosts and
// plain http only to loopback addresses, and reference resolution depends on the base's trailing
// slash. HttpTest gives each test its own server with proxy variables cleared, and get builds a
// request to one of its paths with bounded timeouts. The fetch tests cover which statuses count as
// success, redirect following and its limit, what crosses to another origin, how transport
// failures are described, and the body size cap.
TEST(Url, AddressRule) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"https://download.example.com/a/node.zip", true},
           {"HTTPS://download.example.com/", true},
           {"http://127.0.0.1:8080/x", true},
           {"http://127.9.9.9/x", true},
           {"http://localhost:9/x", true},
           {"http://LOCALHOST./x", true},
           {"http://[::1]:9/x", true},
           {"http://[::ffff:127.0.0.1]/x", true},
           {"http://download.example.com/node.zip", false},
           {"http://0.0.0.0:9/x", false},
           {"http://127.0.0.1.example.com/x", false},
           {"http://[::2]/x", false},
           {"ftp://127.0.0.1/x", false},
           {"file:///etc/passwd", false},
           {"not an address", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(net::address_allowed(c.url), c.allowed);
  }
}

TEST(Url, ResolvesReferencesAndOrigins) {
  EXPECT_EQ(net::resolve_reference("https://h.example/base/prod/", "linux-x64/node.zip").value(),
            "https://h.example/base/prod/linux-x64/node.zip");
  // Without a trailing slash, the base's last segment prod is replaced rather than extended.
  EXPECT_EQ(net::resolve_reference("https://h.example/base/prod", "linux-x64/node.zip").value(),
            "https://h.example/base/linux-x64/node.zip");
  EXPECT_EQ(net::resolve_reference("http://127.0.0.1:5/a/b", "/c").value(), "http://127.0.0.1:5/c");
  EXPECT_FALSE(net::parse_absolute_url("relative/path"));
  // The origin lowercases the host and adds the scheme's default port, 443 for https. Two URLs
  // that differ only in port have different origins.
  EXPECT_EQ(net::url_origin("https://H.example/x"), "https://h.example:443");
  EXPECT_NE(net::url_origin("http://127.0.0.1:5/x"), net::url_origin("http://127.0.0.1:6/x"));
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must never meet a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    // An assertion in SetUp stops the test before its body if the server did not start.
    ASSERT_TRUE(m_server.ok());
  }
  net::Request get(const std::string& path) {
    net::Request request;
    request.url = m_server.base_url() + path;
    request.connect_timeout = std::chrono::seconds(5);
    request.total_timeout = std::chrono::seconds(30);
    return request;
  }
  DownloadServer m_server;
};

TEST_F(HttpTest, OnlyTwoHundredsSucceed) {
  m_server.set("/ok", Route{.body = "hello"});
  m_server.set("/empty", Route{.status = 204});
  m_server.set("/gone", Route{.status = 404, .body = R"({"error":"nope"})"});
  m_server.set("/broken", Route{.status = 500, .body = "boom"});
  // A 302 with no Location header cannot be followed, so fetch reports it as a status failure.
  m_server.set("/moved-nowhere", Route{.status = 302, .body = "no location"});

  auto ok = net::fetch(get("/ok"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  auto empty = net::fetch(get("/empty"));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->status, 204);

  struct Case {
    const char* path;
    long status;
    const char* text;
    const char* body;
  };
  // Each failure message is a fixed English sentence with the reason phrase, followed by the full
  // request URL. The failed answer's body is kept on the Failure.
  for (const auto& c : std::vector<Case>{
           {"/gone", 404, "HTTP status client error (404 Not Found) for url ", R"({"error":"nope"})"},
           {"/broken", 500, "HTTP status server error (500 Internal Server Error) for url ", "boom"},
           {"/moved-nowhere", 302, "HTTP status unexpected answer (302 Found) for url ", "no location"},
       }) {
    SCOPED_TRACE(c.path);
    auto failed = net::fetch(get(c.path));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, net::FailureKind::status);
    EXPECT_EQ(failed.error().status, c.status);
    EXPECT_EQ(failed.error().message, c.text + m_server.base_url() + c.path);
    EXPECT_EQ(failed.error().body, c.body);
  }
}

TEST_F(HttpTest, RedirectsAreFollowedWithinTheRule) {
  m_server.set("/start", Route{.status = 302, .headers = {"Location: /middle"}});
  // The first hop gives a path-only Location and the second an absolute one, so both forms are
  // resolved. The reported url is the last address, where the body came from.
  m_server.set("/middle", Route{.status = 301, .headers = {"Location: " + m_server.base_url() + "/end"}});
  m_server.set("/end", Route{.body = "arrived"});
  auto followed = net::fetch(get("/start"));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, m_server.base_url() + "/end");

  // 0.0.0.0 reaches this machine too, but plain http goes only to a loopback name.
  const std::string elsewhere = "http://0.0.0.0:" + std::to_string(m_server.port()) + "/end";
  m_server.set("/outside", Route{.status = 302, .headers = {"Location: " + elsewhere}});
  const std::size_t before = m_server.requests().size();
  auto refused = net::fetch(get("/outside"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, net::FailureKind::refused_address);
  EXPECT_EQ(m_server.requests().size(), before + 1) << "nothing was sent to the refused address";

  // A direct request to the refused address fails before anything is sent, so the count does not
  // change.
  auto direct = net::fetch(net::Request{.url = elsewhere, .headers = {}, .body = {}, .total_timeout = {}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, net::FailureKind::refused_address);
  EXPECT_EQ(m_server.requests().size(), before + 1);

  m_server.set("/loop", Route{.status = 302, .headers = {"Location: /loop"}});
  auto looped = net::fetch(get("/loop"));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, net::FailureKind::transport);
  // The first request plus one per followed redirect: with a limit of 10 the server sees /loop 11
  // times before fetch gives up.
  EXPECT_EQ(m_server.count("/loop"), 1u + net::kMaxRedirects);
}

TEST_F(HttpTest, CredentialsStayWithTheirOriginAndPostBecomesGetAfterSeeOther) {
  // The second server listens on its own port, which makes it a different origin.
  DownloadServer other;
  other.set("/landing", Route{.body = "other origin"});
  m_server.set("/hop", Route{.status = 303, .headers = {"Location: " + other.base_url() + "/landing"}});
  net::Request request = get("/hop");
  request.method = "POST";
  request.body = R"({"a":1})";
  // After the 303 to the other origin, Authorization must be gone. Content-Type goes too, because
  // the POST becomes a bodiless GET. X-Trace is kept.
  request.headers = {"Authorization: Bearer secret-token", "Content-Type: application/json", "X-Trace: kept"};
  auto answer = net::fetch(request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "other origin");
  EXPECT_EQ(other.requests(), std::vector<std::string>{"GET /landing"});
  const auto landed = other.received().at(0).headers;
  EXPECT_FALSE(landed.contains("authorization"));
  EXPECT_FALSE(landed.contains("content-type"));
  EXPECT_EQ(landed.at("x-trace"), "kept");
  // The first server still received the original POST with its credentials and body.
  EXPECT_EQ(m_server.received().at(0).headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(m_server.received().at(0).body, R"({"a":1})");
}

TEST_F(HttpTest, TransportFailuresNameTheAddressAsOnePiece) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/x";
  net::Request request;
  request.url = url;
  request.connect_timeout = std::chrono::seconds(5);
  auto failed = net::fetch(request);
  if (failed || failed.error().kind != net::FailureKind::transport) {
    GTEST_SKIP() << "the freed port was taken again";
  }
  // The full URL appears whole after the fixed English prefix, and the library's own text follows
  // the colon.
  EXPECT_TRUE(failed.error().message.starts_with("error sending request for url " + url + ": "))
      << failed.error().message;
  EXPECT_FALSE(failed.error().head_received);

  // The server aborts the 100000-byte body partway (abort_after = 5000). The status line and
  // headers have already arrived, so head_received is set, unlike with the refused connection
  // above.
  m_server.set("/cut", Route{.body = std::string(100000, 'x'), .abort_after = 5000});
  auto cut = net::fetch(get("/cut"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, net::FailureKind::transport);
  EXPECT_TRUE(cut.error().head_received);
}

TEST_F(HttpTest, ABodyBeyondTheCapFails) {
  m_server.set("/big", Route{.body = std::string(5000, 'x')});
  // The second argument caps the body size: a 5000-byte body fails as a sink failure under a 4096
  // cap, but passes when the cap equals its size, so the cap is inclusive.
  auto capped = net::fetch(get("/big"), 4096);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, net::FailureKind::sink);
  auto whole = net::fetch(get("/big"), 5000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 5000u);
}

}  // namespace
