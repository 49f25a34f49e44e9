// The device identity: key derivation, the key file's form and decoding, and its creation.

#include "device/device_identity.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/device_fixture.h"

namespace {

using namespace device_testing;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// RFC 8032, section 7.1, test 1.
constexpr const char* kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The expected public key, device id and empty-message signature for `kSeedHex`, all in the forms
// the device code produces.
constexpr const char* kPublicKey = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
constexpr const char* kDeviceId = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
constexpr const char* kEmptyMessageSignature =
    "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc-bRr0lv18FlbviRlUUFDjnoQCw";

// A key file with the given secret and id, and always the test vector's public key. The text is
// dumped with two-space indentation.
std::string key_file_text(const std::string& secret_key, const std::string& device_id = kDeviceId) {
  return nlohmann::json{{"deviceId", device_id}, {"publicKey", kPublicKey}, {"secretKey", secret_key}}
      .dump(2);
}

// Checks the key, id, signature and file text derived from the test vector's seed.
TEST(DeviceKeyTest, SeedGivesTheStandardKeyAndSignature) {
  device::DeviceSeed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) {
    // Byte i comes from the two hex digits at offset 2i of the seed text.
    seed[i] = static_cast<unsigned char>(std::stoi(std::string(kSeedHex + 2 * i, 2), nullptr, 16));
  }
  const auto identity = device::identity_from_seed(seed);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->public_key, kPublicKey);
  EXPECT_EQ(identity->device_id, kDeviceId);
  EXPECT_EQ(device::sign_with_device_key(*identity, "").value(), kEmptyMessageSignature);
  // The key file text is exact: two-space indentation, members in the order deviceId, publicKey,
  // secretKey, and no trailing newline.
  EXPECT_EQ(device::device_key_file_text(*identity),
            "{\n  \"deviceId\": \"" + std::string(kDeviceId) + "\",\n  \"publicKey\": \"" +
                kPublicKey + "\",\n  \"secretKey\": \"" + kSeedHex + "\"\n}");
}

// Output has no padding: 1 byte gives 2 characters, 2 bytes give 3 and 3 bytes give 4. The bytes
// 0xfb 0xff show the '-' and '_' alphabet.
TEST(DeviceKeyTest, Base64UrlHasNoPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(device::base64url_encode(
                  {reinterpret_cast<const unsigned char*>(in.data()), in.size()}),
              want);
  }
}

// Hex digits of either case decode. An odd digit count and a bad digit fail in hex decoding, with
// the character and its position. 62 digits decode to 31 bytes and fail on length, as does a
// missing, non-string or non-object secret.
TEST(DeviceKeyTest, KeyFileDecoding) {
  const std::string upper = [] {
    std::string s = kSeedHex;
    for (char& c : s) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
  }();
  struct Case {
    const char* name;
    std::string text;
    std::string want_error;  // empty: decodes to the test vector's seed
  };
  const std::vector<Case> cases = {
      {"lower case", key_file_text(kSeedHex), ""},
      {"upper case", key_file_text(upper), ""},
      {"63 digits", key_file_text(std::string(kSeedHex).substr(1)), "解码设备密钥失败: 奇数长度"},
      {"62 digits", key_file_text(std::string(kSeedHex).substr(2)), "设备密钥长度错误"},
      {"bad digit", key_file_text("9d61b19dgffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
       "解码设备密钥失败: Invalid character 'g' at position 8"},
      {"non-ASCII digit pair", key_file_text("é" + std::string(kSeedHex).substr(2)),
       "解码设备密钥失败: Invalid character byte 0xc3 at position 0"},
      {"missing secretKey", R"({"deviceId":"a","publicKey":"b"})", "设备密钥长度错误"},
      {"secretKey not a string", R"({"secretKey":12})", "设备密钥长度错误"},
      {"root not an object", "[]", "设备密钥长度错误"},
      {"not JSON", "{", "解析设备密钥失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto identity = device::parse_device_key_file(c.text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(identity) << identity.error();
      EXPECT_EQ(device::hex_encode(identity->seed), kSeedHex);
      EXPECT_EQ(identity->device_id, kDeviceId);
      EXPECT_EQ(identity->public_key, kPublicKey);
    } else {
      ASSERT_FALSE(identity);
      // Errors are compared by prefix, so the parser's detail after "解析设备密钥失败: " need not be
      // fixed.
      EXPECT_TRUE(identity.error().starts_with(c.want_error)) << identity.error();
    }
  }
}

// The stored id is used as it stands rather than recomputed from the key, and a missing public key
// becomes empty.
TEST(DeviceKeyTest, StoredIdsAreTakenAsStored) {
  const auto identity =
      device::parse_device_key_file(R"({"deviceId":"mine","secretKey":")" + std::string(kSeedHex) + "\"}");
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->device_id, "mine");
  EXPECT_EQ(identity->public_key, "");
  // The key signs all the same.
  EXPECT_EQ(device::sign_with_device_key(*identity, "").value(), kEmptyMessageSignature);
}

class DeviceIdentityTest : public DeviceTest {};

// The first call writes a file only the owner can read or write. A second call must return the
// same identity and leave the file's bytes unchanged.
TEST_F(DeviceIdentityTest, FirstCallCreatesThePrivateKeyFileLaterCallsReadIt) {
  const auto created = device::load_or_create_device_identity();
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(file_mode(key_file()), 0600u);
  const std::string text = read_file(key_file());
  EXPECT_TRUE(std::regex_match(text, std::regex("\\{\n  \"deviceId\": \"[0-9a-f]{64}\",\n"
                                                "  \"publicKey\": \"[A-Za-z0-9_-]{43}\",\n"
                                                "  \"secretKey\": \"[0-9a-f]{64}\"\n\\}")))
      << text;
  const auto stored = nlohmann::json::parse(text);
  EXPECT_EQ(stored["deviceId"], created->device_id);
  EXPECT_EQ(stored["publicKey"], created->public_key);
  EXPECT_EQ(stored["secretKey"], device::hex_encode(created->seed));
  // The created device id is the SHA-256 hex of the decoded public key, checked here independently
  // with OpenSSL.
  EXPECT_EQ(created->device_id, sha256_hex(base64url_decode(created->public_key).value()));

  const auto again = device::load_or_create_device_identity();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->device_id, created->device_id);
  EXPECT_EQ(again->seed, created->seed);
  EXPECT_EQ(read_file(key_file()), text);
}

// Eight threads make their first call together, and each records either its id or its error. All
// eight must end with one identical value.
TEST_F(DeviceIdentityTest, ConcurrentFirstCallsMakeOneIdentity) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&ids, i] {
      auto identity = device::load_or_create_device_identity();
      ids[i] = identity ? identity->device_id : identity.error();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
}

// An odd-length secret fails on both calls, and the file keeps its original bytes rather than
// being replaced by a new key.
TEST_F(DeviceIdentityTest, MalformedKeyFileFailsAndIsNeverReplaced) {
  const std::string text = key_file_text(std::string(kSeedHex).substr(1));
  write_file(key_file(), text);
  for (int i = 0; i < 2; ++i) {
    const auto identity = device::load_or_create_device_identity();
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error(), "解码设备密钥失败: 奇数长度");
  }
  EXPECT_EQ(read_file(key_file()), text);
}

// With a file where the folder belongs, creating the state folder fails, and the error carries
// that step's prefix.
TEST_F(DeviceIdentityTest, UnreadableStateFolderFailsWithTheCause) {
  // A file where the state folder should be.
  write_file(state_dir(), "");
  const auto identity = device::load_or_create_device_identity();
  ASSERT_FALSE(identity);
  EXPECT_TRUE(identity.error().starts_with("创建设备状态目录失败: ")) << identity.error();
}

}  // namespace
