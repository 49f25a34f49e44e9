// Tokened links reach the system handler only through a private redirect page.

#include "app/private_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A link counts only with a query parameter named exactly token, with or without a value, and the
// scheme is matched regardless of case; a token in the fragment, longer names such as tokens or
// mytoken, and a mailto link do not count.
TEST(CarriesToken, Table) {
  struct Case {
    const char* address;
    bool want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18789?token=abc", true},
      {"HTTPS://host/x?a=1&token=abc#f", true},
      {"http://127.0.0.1:18789/?token", true},
      {"http://127.0.0.1:18789", false},
      {"http://h/x?tokens=1&mytoken=2", false},
      {"http://h/x#token=abc", false},
      {"mailto:a@b?token=x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(app::carries_token(c.address), c.want);
  }
}

class PrivateLinkTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ::unsetenv("XDG_CACHE_HOME");
  }
  // SetUp unsets XDG_CACHE_HOME, so the scratch folder is expected under the fixture's home.
  fs::path scratch() const { return m_home / ".cache" / "vexlan" / "scratch"; }
};

TEST_F(PrivateLinkTest, ATokenedLinkBecomesAPrivatePageThatGoesAway) {
  const std::string link = "http://127.0.0.1:18789?token=s3cret&x=\"<b>\"";
  // The 300 ms argument is how long the page lives; the poll below waits up to 100 times 20 ms, 2
  // s, for it to disappear.
  auto target = app::system_handler_target(link, 300ms);
  ASSERT_TRUE(target) << target.error();
  // The returned target is the page path, which itself carries no part of the token.
  EXPECT_EQ(target->find("s3cret"), std::string::npos);
  const fs::path page(*target);
  EXPECT_EQ(page.parent_path(), scratch());
  struct stat st {};
  ASSERT_EQ(::lstat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string text = store_testing::read_file(page);
  // The link is HTML-escaped inside the refresh meta tag: & becomes &amp;, the double quotes
  // &quot;, and the angle brackets &lt; and &gt;.
  EXPECT_NE(text.find("content=\"0;url=http://127.0.0.1:18789?token=s3cret&amp;x=&quot;&lt;b&gt;&quot;\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);

  for (int i = 0; i < 100 && fs::exists(page); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(fs::exists(page)) << "the page outlived its minute";

  // Links without a token go to the handler as they are, and write nothing.
  EXPECT_EQ(app::system_handler_target("http://127.0.0.1:18789"), "http://127.0.0.1:18789");
  // An empty folder shows the earlier page was removed and the untokened link wrote no page.
  EXPECT_TRUE(fs::is_empty(scratch()));
}

TEST_F(PrivateLinkTest, ALinkedScratchRootIsRefused) {
  fs::create_directories(m_root / "elsewhere");
  fs::create_directories(scratch().parent_path());
  // The scratch folder becomes a symlink to another folder; that folder must stay empty after the
  // refusal.
  fs::create_directory_symlink(m_root / "elsewhere", scratch());
  auto target = app::system_handler_target("http://127.0.0.1:1?token=t");
  ASSERT_FALSE(target);
  EXPECT_TRUE(target.error().starts_with("私有临时目录不安全，已拒绝")) << target.error();
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

}  // namespace
