// The signed connect parameters, checked with OpenSSL against the text rebuilt from them.

#include "device/connect_params.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/device_fixture.h"
#include "device/device_identity.h"

namespace {

using namespace device_testing;
using nlohmann::json;

// The signed text is nine fields joined by '|', and an empty token leaves an empty field between
// two bars ("5||n"). The scopes are joined by commas in the order shown.
TEST(DeviceAuthPayloadTest, NineFields) {
  EXPECT_EQ(device::device_auth_payload("dev", 1700000000123, "tok", "n-1"),
            "v2|dev|openclaw-control-ui|ui|operator|operator.admin,operator.approvals,"
            "operator.pairing,operator.read,operator.write|1700000000123|tok|n-1");
  EXPECT_EQ(device::device_auth_payload("dev", 5, "", "n"),
            "v2|dev|openclaw-control-ui|ui|operator|operator.admin,operator.approvals,"
            "operator.pairing,operator.read,operator.write|5||n");
}

// Adds nothing to `DeviceTest`. It only names the suite.
class ConnectParamsTest : public DeviceTest {};

// For each case, the test rebuilds the signed text from the returned parameters and the key file,
// then checks the signature against it with OpenSSL.
TEST_F(ConnectParamsTest, SignatureVerifiesAgainstTheRebuiltText) {
  struct Case {
    const char* name;
    std::string token;
    std::string nonce;
    std::string want_token;
    std::string want_nonce;
  };
  // Surrounding whitespace is trimmed from both the token and the nonce, and a token of only
  // blanks counts as no token.
  const std::vector<Case> cases = {
      {"token", "  tok-1\n", "\tnonce-1 ", "tok-1", "nonce-1"},
      {"no token", "", "nonce-2", "", "nonce-2"},
      {"blank token", " \t", "nonce-3", "", "nonce-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing creates the device key file when it is missing, so the file can be read right after.
    const auto params = device::sign_connect_params(c.token, c.nonce);
    ASSERT_TRUE(params) << params.error();
    const auto key = json::parse(store_testing::read_file(key_file()));
    const json& device = (*params)["device"];
    EXPECT_EQ(device["id"], key["deviceId"]);
    EXPECT_EQ(device["publicKey"], key["publicKey"]);
    const std::string nonce = device["nonce"];
    EXPECT_EQ(nonce, c.want_nonce);
    // The rebuilt text uses the trimmed token and nonce and the `signedAt` value from the
    // parameters, so it matches only if the signer trimmed before signing.
    const std::string text = "v2|" + key["deviceId"].get<std::string>() +
                             "|openclaw-control-ui|ui|operator|operator.admin,operator.approvals,"
                             "operator.pairing,operator.read,operator.write|" +
                             std::to_string(device["signedAt"].get<std::uint64_t>()) + "|" +
                             c.want_token + "|" + nonce;
    const std::string signature = device["signature"];
    // A 64-byte signature in base64url without padding takes 86 characters: 64 × 4 / 3 is 85.33,
    // rounded up to 86.
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_TRUE(ed25519_verifies(key["publicKey"].get<std::string>(), text, signature));
    // A changed message has to fail, so the check above is not true for every input.
    EXPECT_FALSE(ed25519_verifies(key["publicKey"].get<std::string>(), text + "x", signature));
    // The `auth` member is present only when the trimmed token is non-empty.
    if (c.want_token.empty()) {
      EXPECT_FALSE(params->contains("auth"));
    } else {
      EXPECT_EQ((*params)["auth"], json({{"token", c.want_token}}));
    }
  }
}

// The signature, time and both key fields vary per run and key, so they are removed before the
// exact comparison. `rest` is a `nlohmann::json`, whose objects dump their keys in sorted order.
TEST_F(ConnectParamsTest, MembersAndTheirOrder) {
  const auto params = device::sign_connect_params("t", "n");
  ASSERT_TRUE(params) << params.error();
  json rest = *params;
  rest["device"].erase("signature");
  rest["device"].erase("signedAt");
  rest["device"].erase("id");
  rest["device"].erase("publicKey");
  EXPECT_EQ(rest.dump(),
            R"({"auth":{"token":"t"},"caps":["tool-events"],)"
            R"("client":{"deviceFamily":"desktop","displayName":"Vexlan Manager","id":"openclaw-control-ui",)"
            R"("mode":"ui","platform":"linux","version":"0.0.19"},"device":{"nonce":"n"},)"
            R"("locale":"zh-CN","maxProtocol":3,"minProtocol":3,"role":"operator",)"
            R"("scopes":["operator.admin","operator.approvals","operator.pairing","operator.read",)"
            R"("operator.write"],"userAgent":"Vexlan/0.0.19"})");
}

// A nonce of only whitespace is empty once trimmed, and signing fails before any key is used.
TEST_F(ConnectParamsTest, BlankNonceFails) {
  const auto params = device::sign_connect_params("t", " \n ");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error(), "Gateway connect challenge 缺少 nonce");
}

// Overwrites the key file before signing. The three-digit `secretKey` fails with the odd-length
// error, which shows the existing file is read, not replaced.
TEST_F(ConnectParamsTest, MalformedKeyFileFails) {
  store_testing::write_file(key_file(), R"({"secretKey":"abc"})");
  const auto params = device::sign_connect_params("t", "n");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error(), "解码设备密钥失败: 奇数长度");
}

}  // namespace
