// The client update check: the signed request, the strict reading of the answer and the choice
// of version and package, against a loopback client-information service.

#include "install/client_update.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/client_info_server.h"
#include "support/http_server.h"

namespace {

using testing_support::client_record;
using testing_support::ClientInfoServer;

// Tests the parts of the client update check one at a time: the MD5 request signature, the body
// and URL, the file-name choice, strict decoding of the answer, the choice of release and package,
// and the JSON key order. Then it runs query_client_releases against a loopback service. The
// service fixture clears the proxies, sets the base address with a trailing slash and installs the
// test signing pair; TearDown also resets the request time limits that one test shortens.
// expect_check compares each result with a Want and expects the running version as current_version
// on every call.
constexpr const char* kSignLabel = "VXLABEL-0123456789";
constexpr const char* kSignKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kNoPackage = "后台当前版本已发布，但没有适用于当前系统架构的安装包";
constexpr const char* kNoRecords = "后台未返回可用的客户端版本记录";
// This is a prefix; the decoder's own text follows it and is matched with starts_with.
constexpr const char* kDecodeFailed = "解析客户端更新接口响应失败: ";

TEST(ClientUpdateRequest, SignatureAndBody) {
  // MD5 of the signed text, computed apart from the program.
  EXPECT_EQ(install::client_info_signature(kSignLabel, 1765700000123, kSignKey),
            "66A4B89C177A8CC5FBA5558A44101DA6");
  // The keys keep this fixed order, with sign last, and the timestamp in the body is the one that
  // was signed.
  EXPECT_EQ(install::client_info_request_body(1765700000123, "ABC"),
            R"({"clientTyp":1,"deleteStatus":0,"pageNum":1,"pageSize":100,"timestamp":1765700000123,"sign":"ABC"})");
  // Trailing slashes on the base are trimmed before the fixed path is added, so "v1//" still gives
  // a single slash.
  EXPECT_EQ(install::client_info_url("https://h/api/v1//"), "https://h/api/v1/clientinfo/queryAllClient");
}

TEST(ClientUpdateFileName, PreferredThenAddressThenFallback) {
  struct Case {
    const char* name;
    const char* preferred;
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      {"preferred wins", "Vexlan.tar.gz", "https://h/x/other.tar.gz", "Vexlan.tar.gz"},
      {"last piece of a preferred path, trimmed", "a/b\\ c.tgz ", "https://h/x.tgz", "c.tgz"},
      {"blank preferred falls to the address", "  ", "https://h/dl/Vexlan-0.0.21.tar.gz?x=1", "Vexlan-0.0.21.tar.gz"},
      {"percent-encoding kept", "", "https://h/dl/Vexlan%20Setup.tar.gz", "Vexlan%20Setup.tar.gz"},
      {"preferred ending in a slash", "dir/", "https://h/dl/p.tgz", "p.tgz"},
      {"address ending in a slash", "", "https://h/dl/", "Vexlan-update"},
      {"address that does not parse", "", "not a url", "Vexlan-update"},
      {"dot segments are resolved away", "", "https://h/dl/..", "Vexlan-update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::client_update_file_name(c.preferred, c.address), c.want);
  }
}

TEST(ClientUpdateDecode, StrictEnvelope) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
    const char* error_part;  // when not ok
  };
  // A missing or null data and a missing records list are accepted, but records given as null is
  // rejected. Null fields inside a record count as absent. code must be an integer that fits in 32
  // bits: 4294967496 is 2^32 + 200. Duplicate keys are rejected at any depth. size must be a
  // non-negative integer, and version a string.
  const Case cases[] = {
      {"records read", R"({"code":200,"msg":"ok","data":{"records":[{"size":12,"url":"u"}]}})", true, ""},
      {"no data", R"({"code":200,"msg":"ok"})", true, ""},
      {"data null", R"({"code":200,"msg":"ok","data":null})", true, ""},
      {"records absent", R"({"code":200,"msg":"ok","data":{}})", true, ""},
      {"unknown keys ignored, nulls absent",
       R"({"code":200,"msg":"ok","x":[1],"data":{"total":1,"records":[{"id":3,"size":null,"version":null}]}})", true,
       ""},
      {"records null", R"({"code":200,"msg":"ok","data":{"records":null}})", false, "records"},
      {"missing code", R"({"msg":"ok"})", false, "code"},
      {"missing msg", R"({"code":200})", false, "msg"},
      {"code quoted", R"({"code":"200","msg":"ok"})", false, "code"},
      {"code beyond 32 bits", R"({"code":4294967496,"msg":"ok"})", false, "code"},
      {"duplicate key at the top", R"({"code":200,"code":500,"msg":"ok"})", false, "duplicate"},
      {"duplicate key in a record", R"({"code":200,"msg":"ok","data":{"records":[{"url":"a","url":"b"}]}})", false,
       "duplicate"},
      {"negative size", R"({"code":200,"msg":"ok","data":{"records":[{"size":-1}]}})", false, "size"},
      {"fractional size", R"({"code":200,"msg":"ok","data":{"records":[{"size":1.5}]}})", false, "size"},
      {"quoted size", R"({"code":200,"msg":"ok","data":{"records":[{"size":"12"}]}})", false, "size"},
      {"version a number", R"({"code":200,"msg":"ok","data":{"records":[{"version":21}]}})", false, "version"},
      {"record not an object", R"({"code":200,"msg":"ok","data":{"records":[1]}})", false, "records"},
      {"not JSON", "<html>bad gateway</html>", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = install::decode_client_info(c.body);
    EXPECT_EQ(decoded.has_value(), c.ok);
    // The error text is only checked when the case fails as expected; the empty part for "not
    // JSON" matches any message.
    if (!c.ok && !decoded) {
      EXPECT_NE(decoded.error().find(c.error_part), std::string::npos) << decoded.error();
    }
  }
  auto decoded = install::decode_client_info(R"({"code":200,"msg":"ok","data":{"records":[{"size":12,"url":"u"}]}})");
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->records);
  ASSERT_EQ(decoded->records->size(), 1u);
  EXPECT_EQ((*decoded->records)[0].size, 12u);
  EXPECT_EQ((*decoded->records)[0].url, "u");
}

TEST(ClientUpdateChoice, MacOsValuesStayAsData) {
  const install::ClientIdentity client{"0.0.19", std::nullopt};
  // Platforms are trimmed and lowercased before matching, so " Mac-ARM64 " counts as mac-arm64,
  // and the package reports that normalized form.
  std::vector<install::ClientInfoRecord> records = {
      {.url = "https://h/Vexlan-arm64.dmg", .version = "0.0.21", .platform = "mac-arm64"},
      {.url = "https://h/Vexlan-universal.dmg", .version = "0.0.21", .platform = " Mac-ARM64 "},
      {.url = "https://h/Vexlan-x64.tar.gz", .version = "0.0.21", .platform = "linux-x64"},
  };
  const auto check = install::choose_client_release(records, client, install::macos_client_platform());
  ASSERT_TRUE(check.package);
  EXPECT_EQ(check.package->kind, "macos-dmg");
  EXPECT_EQ(check.package->name, "Vexlan-universal.dmg");
  EXPECT_EQ(check.package->platform, "mac-arm64");
  EXPECT_TRUE(check.update_available);
}

TEST(ClientUpdateRecord, KeysInDeclaredOrder) {
  // update_available stays false although the latest version is newer, which shows that to_json
  // prints the fields as set and does not recompute them.
  install::ClientUpdateCheck check;
  check.current_version = "0.0.19";
  check.latest_version = "0.0.21";
  check.package = install::ClientPackage{"linux-tar-gz", "p.tgz", 5, "https://h/p.tgz", "linux-x64",
                                         std::nullopt, false, "notes"};
  EXPECT_EQ(install::to_json(check).dump(),
            R"J({"update_available":false,"current_version":"0.0.19","latest_version":"0.0.21","current_build_hash":null,"latest_build_hash":null,"same_version_build_update":false,"package":{"kind":"linux-tar-gz","name":"p.tgz","size":5,"url":"https://h/p.tgz","build_hash":null,"platform":"linux-x64","create_time":null,"is_mandatory_update":false,"remark":"notes"},"error":null})J");
}

class ClientUpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    ASSERT_TRUE(m_service.ok());
    // A trailing slash on the base is dropped before the path is added.
    ::setenv("VEXLAN_CLIENT_INFO_BASE", (m_service.base_url() + "/").c_str(), 1);
    install::set_client_signing_for_tests(kSignLabel, kSignKey);
  }
  void TearDown() override {
    ::unsetenv("VEXLAN_CLIENT_INFO_BASE");
    install::set_client_signing_for_tests(std::nullopt, std::nullopt);
    install::set_client_info_limits_for_tests(std::nullopt, std::nullopt);
  }

  ClientInfoServer m_service{kSignLabel, kSignKey};
};

// When error_prefix is set, it replaces the exact error check.
struct Want {
  bool update_available = false;
  std::optional<std::string> latest_version = std::nullopt;
  std::optional<std::string> package_name = std::nullopt;  // no package when absent
  std::optional<std::string> error = std::nullopt;         // exact
  std::optional<std::string> error_prefix = std::nullopt;
};

void expect_check(const install::ClientUpdateCheck& got, const Want& want) {
  EXPECT_EQ(got.current_version, VEXLAN_VERSION);
  EXPECT_EQ(got.update_available, want.update_available);
  EXPECT_EQ(got.latest_version, want.latest_version);
  EXPECT_EQ(got.package.has_value(), want.package_name.has_value());
  if (got.package && want.package_name) {
    EXPECT_EQ(got.package->name, *want.package_name);
    // Every package in these service cases is a Linux tarball.
    EXPECT_EQ(got.package->kind, "linux-tar-gz");
  }
  if (want.error_prefix) {
    ASSERT_TRUE(got.error.has_value());
    EXPECT_TRUE(got.error->starts_with(*want.error_prefix)) << *got.error;
  } else {
    EXPECT_EQ(got.error, want.error);
  }
}

TEST_F(ClientUpdateServiceTest, AnswersOfTheService) {
  ASSERT_STREQ(VEXLAN_VERSION, "0.0.19") << "the cases below are written against this release";
  const std::string d = "https://dl.example/vexlan/";
  struct Case {
    const char* name;
    int status;
    std::string body;
    Want want;
  };
  // Joins the records with commas inside a success envelope.
  auto records = [](std::vector<std::string> list) {
    std::string joined;
    for (const auto& r : list) joined += (joined.empty() ? "" : ",") + r;
    return R"({"code":200,"msg":"success","data":{"records":[)" + joined + "]}}";
  };
  // The newest version wins whatever its place in the list. An empty platform never matches.
  // linux-amd64 and linux-x86_64 match like linux-x64. latest_version names the newest record even
  // when it is not newer than the running one, and an equal or older package is still named.
  const std::vector<Case> cases = {
      {"newest of three",
       200,
       records({client_record("0.0.18", "linux-x64", d + "a-0.0.18.tar.gz"),
                client_record("0.0.21", "linux-x64", d + "a-0.0.21.tar.gz"),
                client_record("0.0.20", "linux-x64", d + "a-0.0.20.tar.gz")}),
       {true, "0.0.21", "a-0.0.21.tar.gz"}},
      {"newer, other platforms only",
       200,
       records({client_record("0.0.21", "mac-arm64", d + "a.dmg"), client_record("0.0.21", "", d + "b.tar.gz")}),
       {false, "0.0.21", std::nullopt, kNoPackage}},
      {"equal to the running one still names its package",
       200,
       records({client_record("0.0.19", "linux-amd64", d + "same.tar.gz")}),
       {false, "0.0.19", "same.tar.gz"}},
      {"older than the running one",
       200,
       records({client_record("0.0.17", "linux-x64", d + "old.tar.gz")}),
       {false, "0.0.17", "old.tar.gz"}},
      {"older and for another platform: no error",
       200,
       records({client_record("0.0.17", "mac", d + "old.dmg")}),
       {false, "0.0.17"}},
      {"ranked name wins when it comes second",
       200,
       records({client_record("0.0.21", "linux-x64", d + "vexlan.tar.gz"),
                client_record("0.0.21", "linux-x64", d + "vexlan-x86_64.tar.gz")}),
       {true, "0.0.21", "vexlan-x86_64.tar.gz"}},
      {"ranked name wins when it comes first",
       200,
       records({client_record("0.0.21", "linux-x86_64", d + "vexlan-AMD64.tar.gz"),
                client_record("0.0.21", "linux-x64", d + "vexlan.tar.gz")}),
       {true, "0.0.21", "vexlan-AMD64.tar.gz"}},
      {"two score-1 records: the first",
       200,
       records({client_record("0.0.21", "linux-x64", d + "first.tar.gz"),
                client_record("0.0.21", "linux-x64", d + "second.tar.gz")}),
       {true, "0.0.21", "first.tar.gz"}},
      {"platform with spaces and capitals",
       200,
       records({client_record("0.0.21", " Linux-X64 ", d + "p.tar.gz")}),
       {true, "0.0.21", "p.tar.gz"}},
      {"record version with a v and spaces",
       200,
       records({client_record("0.0.21", "linux-x64", d + "v.tar.gz"),
                client_record(" v0.0.21 ", "linux-x64", d + "v-x64.tar.gz")}),
       {true, "v0.0.21", "v-x64.tar.gz"}},
      {"address ending in a slash",
       200,
       records({client_record("0.0.21", "linux-x64", d)}),
       {true, "0.0.21", "Vexlan-update"}},
      {"record without address is skipped for the package",
       200,
       records({client_record("0.0.21", "linux-x64", ""), client_record("0.0.21", "linux-x64", "  ")}),
       {false, "0.0.21", std::nullopt, kNoPackage}},
      {"500 with code and msg", 500, R"({"code":500,"msg":" 服务维护中 "})", {false, std::nullopt, std::nullopt, " 服务维护中 "}},
      {"refusal with a blank msg", 200, R"({"code":403,"msg":"  "})",
       {false, std::nullopt, std::nullopt, "客户端更新接口请求失败: HTTP 200 OK"}},
      {"502 with HTML", 502, "<html><body>Bad Gateway</body></html>",
       {false, std::nullopt, std::nullopt, std::nullopt, kDecodeFailed}},
      {"data null", 200, R"({"code":200,"msg":"success","data":null})",
       {false, std::nullopt, std::nullopt, kNoRecords}},
      {"only blank versions", 200, records({client_record("  ", "linux-x64", d + "x.tar.gz")}),
       {false, std::nullopt, std::nullopt, kNoRecords}},
      {"duplicate key", 200, R"({"code":200,"msg":"a","msg":"b","data":null})",
       {false, std::nullopt, std::nullopt, std::nullopt, kDecodeFailed}},
      {"negative size", 200, records({client_record("0.0.21", "linux-x64", d + "p.tar.gz", R"("size":-5)")}),
       {false, std::nullopt, std::nullopt, std::nullopt, kDecodeFailed}},
      {"fractional size", 200, records({client_record("0.0.21", "linux-x64", d + "p.tar.gz", R"("size":5.5)")}),
       {false, std::nullopt, std::nullopt, std::nullopt, kDecodeFailed}},
      {"quoted size", 200, records({client_record("0.0.21", "linux-x64", d + "p.tar.gz", R"("size":"5")")}),
       {false, std::nullopt, std::nullopt, std::nullopt, kDecodeFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the 502 case is served as HTML.
    m_service.answer(c.status, c.body, c.status == 502 ? "text/html" : "application/json");
    expect_check(install::query_client_releases(), c.want);
  }
  // Every request was signed as the service expects, including the cases whose answers fail.
  EXPECT_EQ(m_service.good_requests(), cases.size()) << "every request signed as the service expects";
}

TEST_F(ClientUpdateServiceTest, PackageFieldsAndTheMandatoryFlag) {
  // The platform and URL are trimmed, and the platform is lowercased. isMandatoryUpdate 2 reads as
  // false and 1 as true, and only the chosen 0.0.21 record's flag counts.
  m_service.answer_records({
      client_record("0.0.21", " LINUX-x64 ", " https://dl.example/p-x64.tar.gz ",
                    R"("size":1048576,"remark":"修复若干问题","createTime":"2026-12-01 10:00:00","isMandatoryUpdate":2)"),
      client_record("0.0.20", "linux-x64", "https://dl.example/q.tar.gz", R"("isMandatoryUpdate":1)"),
  });
  auto check = install::query_client_releases();
  ASSERT_TRUE(check.package);
  EXPECT_EQ(install::to_json(*check.package).dump(),
            R"J({"kind":"linux-tar-gz","name":"p-x64.tar.gz","size":1048576,"url":"https://dl.example/p-x64.tar.gz","build_hash":null,"platform":"linux-x64","create_time":"2026-12-01 10:00:00","is_mandatory_update":false,"remark":"修复若干问题"})J");

  m_service.answer_records({client_record("0.0.21", "linux-x64", "https://dl.example/m.tar.gz", R"("isMandatoryUpdate":1)")});
  check = install::query_client_releases();
  ASSERT_TRUE(check.package);
  EXPECT_TRUE(check.package->is_mandatory_update);
}

TEST_F(ClientUpdateServiceTest, TransportFailuresAndAWrongSignature) {
  // A client signed with another key is turned away by the service, with its message.
  install::set_client_signing_for_tests(kSignLabel, "ffffffffffffffffffffffffffffffff");
  m_service.answer_records({client_record("0.0.21", "linux-x64", "https://dl.example/p.tar.gz")});
  auto check = install::query_client_releases();
  EXPECT_EQ(check.error, "签名校验失败");
  EXPECT_FALSE(check.update_available);
  install::set_client_signing_for_tests(kSignLabel, kSignKey);

  const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/api/v1";
  testing_support::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  // Shorter limits let the silent server's case end within about a second; TearDown resets them.
  install::set_client_info_limits_for_tests(std::chrono::milliseconds(500), std::chrono::milliseconds(800));
  struct Case {
    const char* name;
    std::optional<std::string> base;
    const char* prefix;
  };
  const Case cases[] = {
      {"nothing listens", closed, "请求客户端更新接口失败: "},
      {"no answer within the limit", silent.origin() + "/api/v1", "请求客户端更新接口失败: "},
      {"http to an outside host", "http://192.0.2.1/api/v1", "请求客户端更新接口失败: "},
      {"no base address at all", std::nullopt, "请求客户端更新接口失败: "},
  };
  const std::size_t before = m_service.requests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.base) {
      ::unsetenv("VEXLAN_CLIENT_INFO_BASE");
      // When unsetting leaves a built-in base address, the case is skipped.
      if (!install::client_info_base().empty()) {
        continue;  // a build with a configured service: never reach it from a test
      }
    }
    if (c.base) {
      ::setenv("VEXLAN_CLIENT_INFO_BASE", c.base->c_str(), 1);
    } else {
      ::unsetenv("VEXLAN_CLIENT_INFO_BASE");
    }
    check = install::query_client_releases();
    ASSERT_TRUE(check.error.has_value());
    EXPECT_TRUE(check.error->starts_with(c.prefix)) << *check.error;
    EXPECT_FALSE(check.update_available);
    EXPECT_FALSE(check.latest_version.has_value());
    EXPECT_FALSE(check.package.has_value());
  }
  // None of these cases reached the loopback service.
  EXPECT_EQ(m_service.requests(), before);
}

}  // namespace
