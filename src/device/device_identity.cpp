/*
 * Builds, stores, loads and uses the manager's Ed25519 device identity. A new identity starts from
 * 32 random private bytes. identity_from_seed turns the seed into the raw public key and uses the
 * SHA-256 hex of that key as the device id. device_key_file_text puts both, with the hex seed,
 * into text that create_device_key_file writes as a new private file in the state folder.
 * load_or_create_device_identity holds the process mutex while it checks for the file, creates it
 * when absent, then reads and parses it; sign_with_device_key rebuilds the key from the seed for
 * each signature. Strings that hold seed digits are wiped with OPENSSL_cleanse before they are
 * freed.
 */
#include "device/device_identity.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/unique_fd.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"

namespace device {
namespace fs = std::filesystem;

namespace {

// Raw Ed25519 public keys are 32 bytes and signatures 64; the lengths OpenSSL reports are checked
// against these.
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// A std::mutex orders only this process's threads. Against other processes, create_device_key_file
// relies on the new-file write and its existence recheck.
std::mutex g_device_identity_lock;

// Deleters for unique_ptr, so OpenSSL objects are freed on every early return.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The seed bytes are the private key itself. The result is null when OpenSSL rejects them, and
// every caller checks for that.
Pkey signing_key(const DeviceSeed& seed) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

/// Keeps a text holding secret digits wiped when it goes.
struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Value of one hex digit of either case, -1 for any other byte; e.g. 'B' gives 11.
int hex_digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

/// A digit as the cause shows it: printable ASCII as itself, any other byte by its value.
std::string shown_digit(unsigned char c) {
  // Keeps raw control bytes out of error text: 'g' shows as 'g', a newline as "byte 0x0a".
  if (c >= 0x20 && c < 0x7f) {
    return fmt::format("'{}'", static_cast<char>(c));
  }
  return fmt::format("byte 0x{:02x}", c);
}

/// Hex digits of either case into bytes; the cause names the first fault.
Result<std::string> hex_decode(std::string_view digits) {
  // Checked before the loop, so digits[i + 1] is always in range.
  if (digits.size() % 2 != 0) {
    return fail("奇数长度");
  }
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit_value(static_cast<unsigned char>(digits[i]));
    const int low = hex_digit_value(static_cast<unsigned char>(digits[i + 1]));
    if (high < 0 || low < 0) {
      // The partial output may already hold secret bytes, so it is wiped before the failure
      // returns.
      OPENSSL_cleanse(out.data(), out.size());
      // Names whichever digit of the pair is bad, the high one first; "0g" reports position 1.
      const std::size_t at = high < 0 ? i : i + 1;
      return fail(fmt::format("Invalid character {} at position {}",
                              shown_digit(static_cast<unsigned char>(digits[at])), at));
    }
    // e.g. "7f" gives 7 * 16 + 15 = 127.
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

// Empty when the root is not an object, or the member is missing or not a string.
std::string string_member(const nlohmann::json& root, const char* name) {
  if (!root.is_object()) {
    return {};
  }
  auto found = root.find(name);
  return found != root.end() && found->is_string() ? found->get<std::string>() : std::string();
}

fs::path device_key_path() { return fs::path(store::openclaw_state_dir()) / kDeviceKeyFileName; }

/// Creates the key file of a new identity. A file another process created first is left to
/// the caller to read.
Status create_device_key_file(const fs::path& path) {
  DeviceSeed seed{};
  // RAND_priv_bytes returns 1 on success; any other value means no seed could be made.
  if (RAND_priv_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    return fail("生成设备密钥失败: 随机数生成器不可用");
  }
  auto identity = identity_from_seed(seed);
  // The identity holds its own copy of the seed, so the local copy is wiped at once.
  OPENSSL_cleanse(seed.data(), seed.size());
  if (!identity) {
    return fail(identity.error());
  }
  // The parent folder must exist before it can be opened below.
  if (auto created = store::create_parent_dirs(path); !created) {
    return fail(fmt::format("创建设备状态目录失败: {}", created.error()));
  }
  // WipedText wipes the text, which holds the hex seed, on every return path.
  const WipedText text{device_key_file_text(*identity)};
  const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    return fail(fmt::format("保存设备密钥失败: {}", store::os_error_text(errno)));
  }
  auto written = store::write_new_file_at(folder.get(), path.filename().string(), text.text,
                                          store::kPrivateFileMode);
  // A failed write still succeeds when the file now exists: another process created it in between,
  // and the caller reads that file instead.
  if (!written && !store::path_exists(path)) {
    return fail(fmt::format("保存设备密钥失败: {}", written.error()));
  }
  return {};
}

}  // namespace

// With the defaulted copy operations, each copy of an identity wipes its own seed.
DeviceIdentity::~DeviceIdentity() { OPENSSL_cleanse(seed.data(), seed.size()); }

// Every 3 bytes become 4 characters, with no '=' padding. The reserve is the exact length: 32
// bytes give (128 + 2) / 3 = 43 characters, i.e. 40 for ten groups plus 3 for the 2 left over.
std::string base64url_encode(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The bytes are promoted to int before shifting, so the 24-bit group fits.
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte yields 2 characters and two leftover bytes yield 3.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) {
      out += kAlphabet[(v >> 6) & 63];
    }
  }
  return out;
}

std::string hex_encode(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<DeviceIdentity> identity_from_seed(const DeviceSeed& seed) {
  const Pkey key = signing_key(seed);
  std::array<unsigned char, kPublicKeyBytes> public_key{};
  std::size_t length = public_key.size();
  // Fails on a null key, a failed export, or a public key that is not 32 bytes.
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 ||
      length != public_key.size()) {
    return fail("生成设备密钥失败: Ed25519 密钥无法建立");
  }
  std::array<unsigned char, 32> digest{};
  unsigned int digest_length = 0;
  if (EVP_Digest(public_key.data(), public_key.size(), digest.data(), &digest_length, EVP_sha256(),
                 nullptr) != 1 ||
      digest_length != digest.size()) {
    return fail("生成设备密钥失败: SHA-256 计算失败");
  }
  DeviceIdentity identity;
  // A 32-byte digest gives a 64-digit lower-case id.
  identity.device_id = hex_encode(digest);
  identity.public_key = base64url_encode(public_key);
  identity.seed = seed;
  return identity;
}

std::string device_key_file_text(const DeviceIdentity& identity) {
  // Three plain strings in a fixed order: written by hand so the seed passes through no
  // JSON value that would outlive this call.
  WipedText secret{hex_encode(identity.seed)};
  // json values are used only to escape the two strings. The replace handler substitutes invalid
  // UTF-8 instead of throwing, and dump(-1) keeps each value on one line.
  const nlohmann::json id = identity.device_id;
  const nlohmann::json public_key = identity.public_key;
  return fmt::format("{{\n  \"deviceId\": {},\n  \"publicKey\": {},\n  \"secretKey\": \"{}\"\n}}",
                     id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                     public_key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                     secret.text);
}

Result<DeviceIdentity> parse_device_key_file(std::string_view text) {
  auto parsed = store::parse_json_strict(text);
  if (!parsed) {
    return fail(fmt::format("解析设备密钥失败: {}", parsed.error()));
  }
  WipedText secret;
  if (parsed->is_object()) {
    if (auto found = parsed->find("secretKey"); found != parsed->end() && found->is_string()) {
      // The swap moves the digits out of the parsed tree, so no unwiped copy stays in it. A
      // missing or non-string secretKey leaves the text empty, which decodes to no bytes and fails
      // the length check.
      secret.text.swap(found->get_ref<std::string&>());
    }
  }
  auto decoded = hex_decode(secret.text);
  if (!decoded) {
    return fail(fmt::format("解码设备密钥失败: {}", decoded.error()));
  }
  const WipedText bytes{std::move(*decoded)};
  // 32 bytes, i.e. 64 hex digits.
  if (bytes.text.size() != kDeviceSeedBytes) {
    return fail("设备密钥长度错误");
  }
  DeviceIdentity identity;
  // Taken as stored and not checked against the seed.
  identity.device_id = string_member(*parsed, "deviceId");
  identity.public_key = string_member(*parsed, "publicKey");
  std::copy(bytes.text.begin(), bytes.text.end(), identity.seed.begin());
  return identity;
}

Result<std::string> sign_with_device_key(const DeviceIdentity& identity,
                                         std::string_view message) {
  // The key is rebuilt from the seed on every call; nothing is cached.
  const Pkey key = signing_key(identity.seed);
  const MdCtx ctx(EVP_MD_CTX_new());
  std::array<unsigned char, kSignatureBytes> signature{};
  std::size_t length = signature.size();
  // Ed25519 signs in one shot with no separate digest, hence the null digest in
  // EVP_DigestSignInit. The signature must come out at exactly 64 bytes.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size()) {
    return fail("设备签名失败");
  }
  return base64url_encode(signature);
}

Result<DeviceIdentity> load_or_create_device_identity() {
  const fs::path path = device_key_path();
  // Held from the existence check through the read, so two threads of this process cannot both
  // create the file.
  DeviceIdentityLock lock;
  if (!store::path_exists(path)) {
    TRY(create_device_key_file(path));
  }
  auto bytes = store::read_file_bytes(path);
  if (!bytes) {
    return fail(fmt::format("读取设备密钥失败: {}", bytes.error()));
  }
  // The file text holds the hex seed and is wiped after parsing.
  WipedText text{std::move(*bytes)};
  return parse_device_key_file(text.text);
}

// std::mutex is not recursive: taking this lock again on the same thread while it is held is
// undefined behavior.
DeviceIdentityLock::DeviceIdentityLock() { g_device_identity_lock.lock(); }
DeviceIdentityLock::~DeviceIdentityLock() { g_device_identity_lock.unlock(); }

// Uses the wall clock, which can jump. For example, tv_sec 1 and tv_nsec 999999999 give 1999 ms.
Result<std::uint64_t> unix_time_ms() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return fail(fmt::format("读取系统时间失败: {}", store::os_error_text(errno)));
  }
  // A time before the epoch cannot be shown in the unsigned result.
  if (now.tv_sec < 0) {
    return fail("读取系统时间失败: 系统时间早于 1970-01-01");
  }
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace device
