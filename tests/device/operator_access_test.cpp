// The commands of the manager's gateway access: pairing with the origins saved, the gateway
// token, and the connect parameters, on real files in a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "device/device_fixture.h"
#include "device/gateway_token.h"

namespace {

using namespace device_testing;
using nlohmann::json;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

// Equal stamps mean the file was neither rewritten in place, which changes the bytes, nor replaced
// by a new file, which changes the inode.
struct FileStamp {
  ino_t inode = 0;
  std::string bytes;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, read_file(path)};
}

class OperatorAccessTest : public DeviceTest {
 protected:
  // Re-reads the file on each call, so every check sees what is on disk now.
  json config() const { return json::parse(read_file(config_path())); }
};

TEST_F(OperatorAccessTest, FirstCallPairsSecondFindsItPaired) {
  write_file(config_path(),
             R"({"gateway":{"port":18789,"controlUi":{"allowedOrigins":[" https://mine.example ",3,"","vexlan://localhost"]}}})");
  const auto first = call_command("ensure_gateway_operator_access", json::object());
  ASSERT_TRUE(first.ok) << first.json_text;
  EXPECT_EQ(json::parse(first.json_text), "设备配对成功");
  const json want_origins = {"https://mine.example", "vexlan://localhost", "http://localhost:1420",
                             "http://127.0.0.1:1420"};
  // The caller's untidy origins are cleaned as in merged_allowed_origins and saved, while
  // gateway.port is kept.
  EXPECT_EQ(config()["gateway"]["controlUi"]["allowedOrigins"], want_origins);
  EXPECT_EQ(config()["gateway"]["port"], 18789);

  const json key = json::parse(read_file(key_file()));
  // The paired entry is keyed by the deviceId from the key file and must carry that key's
  // publicKey.
  const json entry = json::parse(read_file(paired_file()))[key["deviceId"].get<std::string>()];
  EXPECT_EQ(entry["publicKey"], key["publicKey"]);
  EXPECT_EQ(entry["platform"], "linux");
  // On a first pairing the creation and approval times are the same.
  EXPECT_EQ(entry["createdAtMs"], entry["approvedAtMs"]);

  const FileStamp paired_before = stamp(paired_file());
  const FileStamp config_before = stamp(config_path());
  const auto second = call_command("ensure_gateway_operator_access", json::object());
  ASSERT_TRUE(second.ok) << second.json_text;
  EXPECT_EQ(json::parse(second.json_text), "设备已配对");
  EXPECT_EQ(stamp(paired_file()), paired_before);
  EXPECT_EQ(stamp(config_path()), config_before) << "every origin was there: the file is not rewritten";
  EXPECT_EQ(config()["gateway"]["controlUi"]["allowedOrigins"], want_origins);
}

// A string controlUi must fail before anything is created: the configuration stays as written, and
// neither the key file nor paired.json exists.
TEST_F(OperatorAccessTest, MalformedGatewaySectionWritesNothing) {
  const std::string text = R"({"gateway":{"controlUi":"open"}})";
  write_file(config_path(), text);
  const auto answer = call_command("ensure_gateway_operator_access", json::object());
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json_text), "gateway.controlUi 配置格式无效");
  EXPECT_EQ(read_file(config_path()), text);
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_FALSE(fs::exists(paired_file()));
}

TEST_F(OperatorAccessTest, ConnectParamsPairFirstAndNeedANonce) {
  const auto blank = call_command("build_gateway_connect_params",
                                  {{"gatewayToken", "t"}, {"connectNonce", "  "}});
  ASSERT_FALSE(blank.ok);
  EXPECT_EQ(json::parse(blank.json_text), "Gateway connect challenge 缺少 nonce");
  EXPECT_TRUE(fs::exists(paired_file()));  // the pairing ran before the nonce was looked at

  // Without connectNonce the error text names the missing parameter.
  const auto missing = call_command("build_gateway_connect_params", {{"gatewayToken", "t"}});
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.json_text.find("connectNonce"), std::string::npos) << missing.json_text;

  // An empty token gives parameters with no auth member, but the device block still carries the
  // paired key's id.
  const auto params = call_command("build_gateway_connect_params",
                                   {{"gatewayToken", ""}, {"connectNonce", "n-1"}});
  ASSERT_TRUE(params.ok) << params.json_text;
  const json value = json::parse(params.json_text);
  EXPECT_FALSE(value.contains("auth"));
  EXPECT_EQ(value["device"]["id"], json::parse(read_file(key_file()))["deviceId"]);
}

// A stored token is returned trimmed, password mode is not switched, and the file keeps its inode
// and bytes.
TEST_F(OperatorAccessTest, ExistingTokenIsTrimmedAndNothingIsWritten) {
  write_file(config_path(), R"({"gateway":{"auth":{"mode":"password","token":"  kept-token \t"}}})");
  const FileStamp before = stamp(config_path());
  const auto answer = call_command("get_or_create_gateway_token", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "kept-token");
  EXPECT_EQ(stamp(config_path()), before);
}

// A new token is 48 lowercase hex digits. auth.mode switches to "token" while password is kept,
// and gateway.mode defaults to "local".
TEST_F(OperatorAccessTest, NewTokenSwitchesToTokenMode) {
  write_file(config_path(), R"({"gateway":{"auth":{"mode":"password","password":"p"}}})");
  const auto answer = call_command("get_or_create_gateway_token", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const std::string token = json::parse(answer.json_text);
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}"))) << token;
  const json gateway = config()["gateway"];
  EXPECT_EQ(gateway["auth"], json({{"mode", "token"}, {"password", "p"}, {"token", token}}));
  EXPECT_EQ(gateway["mode"], "local");
}

// Six threads ask at once. Any failure puts its error text into tokens, so a set of size one means
// every call succeeded with the same token, which is the one stored. The existing "remote" mode
// must survive.
TEST_F(OperatorAccessTest, ConcurrentFirstCallsStoreOneToken) {
  write_file(config_path(), R"({"gateway":{"mode":"remote"}})");
  std::vector<std::string> tokens(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    threads.emplace_back([&tokens, i] {
      auto token = device::get_or_create_gateway_token();
      tokens[i] = token ? *token : token.error();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 1u) << tokens[0];
  EXPECT_EQ(config()["gateway"]["auth"]["token"], tokens[0]);
  EXPECT_EQ(config()["gateway"]["mode"], "remote");
}

// A non-object auth fails with the path in the message and leaves the file untouched.
TEST_F(OperatorAccessTest, MalformedAuthSectionFailsTheToken) {
  const std::string text = R"({"gateway":{"auth":["x"]}})";
  write_file(config_path(), text);
  const auto answer = call_command("get_or_create_gateway_token", json::object());
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json_text), "gateway.auth 配置格式无效");
  EXPECT_EQ(read_file(config_path()), text);
}

}  // namespace
