/*
 * Helpers for the device tests that check key material without the code under test.
 * `base64url_decode` turns the stored public key and signatures into raw bytes. `sha256_hex` gives
 * the lowercase hex digest a device id is compared with. `ed25519_verifies` uses both decodings to
 * check a signature through OpenSSL. `DeviceTest` adds the paths of the files the device code
 * writes under the store fixture's state folder.
 */
#pragma once
// Independent checks of the device key material: base64url decoding, SHA-256 and Ed25519
// verification straight from OpenSSL, and a state folder in a temporary home.

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/store_fixture.h"

namespace device_testing {

namespace fs = std::filesystem;

// Maps '-' to '+' and '_' to '/', then pads to a multiple of four. `EVP_DecodeBlock` always yields
// 3 bytes per 4 characters, counting padding as zero bytes, so the number of '=' added is
// subtracted. For example, "Zg" becomes "Zg==", decodes to 3 bytes, and keeps 3 − 2 = 1. A
// 43-character key gives 33 − 1 = 32 bytes.
inline std::optional<std::string> base64url_decode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    c = c == '-' ? '+' : c == '_' ? '/' : c;
  }
  while (standard.size() % 4 != 0) {
    standard += '=';
  }
  std::string out(standard.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(standard.data()),
                                static_cast<int>(standard.size()));
  // A negative count means OpenSSL rejected the text, and then there is no result.
  if (n < 0) {
    return std::nullopt;
  }
  const std::size_t padding = standard.size() - text.size();
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Each of the 32 digest bytes becomes two lowercase hex digits, 64 characters in all, matching the
// form of a device id.
inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += fmt::format("{:02x}", digest[i]);
  }
  return out;
}

/// True when `signature` (base64url) is a valid Ed25519 signature of `message` by
/// `public_key` (base64url of the 32 raw bytes).
inline bool ed25519_verifies(std::string_view public_key, std::string_view message,
                             std::string_view signature) {
  const auto key_bytes = base64url_decode(public_key);
  const auto sig_bytes = base64url_decode(signature);
  // Any decoding failure, or a key other than 32 bytes or a signature other than 64, gives false
  // before OpenSSL is asked.
  if (!key_bytes || !sig_bytes || key_bytes->size() != 32 || sig_bytes->size() != 64) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key_bytes->data()), 32),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 is verified in one shot, with no digest named, and an allocation failure of the key or
  // context also gives false. Both are freed by their `unique_ptr` owners.
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig_bytes->data()),
                          sig_bytes->size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Paths of the device key file and the paired-devices list under the fixture's state folder.
class DeviceTest : public store_testing::StoreTest {
 protected:
  fs::path key_file() const { return state_dir() / "vexlan-device-key.json"; }
  fs::path paired_file() const { return state_dir() / "devices" / "paired.json"; }
};

}  // namespace device_testing
