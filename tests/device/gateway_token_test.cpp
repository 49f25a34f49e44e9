// The gateway token in the configuration document.

#include "device/gateway_token.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The token is read from gateway.auth.token and trimmed. A blank or non-string token, a non-object
// auth or a missing path gives nullopt, and auth.mode is not consulted.
TEST(GatewayTokenTest, ConfiguredToken) {
  struct Case {
    const char* name;
    json document;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"trimmed", {{"gateway", {{"auth", {{"token", "  abc \n"}, {"mode", "password"}}}}}}, "abc"},
      {"blank", {{"gateway", {{"auth", {{"token", " \t"}}}}}}, std::nullopt},
      {"not a string", {{"gateway", {{"auth", {{"token", 12}}}}}}, std::nullopt},
      {"auth not an object", {{"gateway", {{"auth", "x"}}}}, std::nullopt},
      {"empty document", json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device::configured_gateway_token(c.document), c.want);
  }
}

// Putting a token sets auth.mode to "token" and keeps other auth members such as password.
// gateway.mode becomes "local" only when it is missing, blank or not a string; "remote" stays.
TEST(GatewayTokenTest, PutToken) {
  struct Case {
    const char* name;
    json document;
    json want;
  };
  const std::vector<Case> cases = {
      {"empty", json::object(),
       {{"gateway", {{"auth", {{"mode", "token"}, {"token", "T"}}}, {"mode", "local"}}}}},
      {"password mode switched, mode kept",
       {{"gateway", {{"mode", "remote"}, {"auth", {{"mode", "password"}, {"password", "p"}}}}}},
       {{"gateway", {{"mode", "remote"}, {"auth", {{"mode", "token"}, {"password", "p"}, {"token", "T"}}}}}}},
      {"blank mode", {{"gateway", {{"mode", " "}}}},
       {{"gateway", {{"auth", {{"mode", "token"}, {"token", "T"}}}, {"mode", "local"}}}}},
      {"mode not a string", {{"gateway", {{"mode", 3}}}},
       {{"gateway", {{"auth", {{"mode", "token"}, {"token", "T"}}}, {"mode", "local"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = c.document;
    ASSERT_TRUE(device::put_gateway_token(document, "T"));
    EXPECT_EQ(document, c.want);
  }
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"gateway", 1}}, "gateway 配置格式无效"},
      {{{"gateway", {{"auth", json::array()}}}}, "gateway.auth 配置格式无效"},
      {json::array(), "openclaw.json 配置格式无效"},
  };
  // Each refusal names the first non-object level and leaves the document unchanged.
  for (const auto& [original, error] : refused) {
    SCOPED_TRACE(error);
    json document = original;
    const auto put = device::put_gateway_token(document, "T");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error(), error);
    EXPECT_EQ(document, original);
  }
}

}  // namespace
