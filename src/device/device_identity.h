#pragma once
// The manager's Ed25519 device identity toward the gateway, kept in a key file of the
// state folder that is written once and never rewritten. The seed never leaves this module
// except into that file.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace device {

inline constexpr std::string_view kDeviceKeyFileName = "vexlan-device-key.json";
inline constexpr std::size_t kDeviceSeedBytes = 32;

using DeviceSeed = std::array<unsigned char, kDeviceSeedBytes>;

struct DeviceIdentity {
  DeviceIdentity() = default;
  DeviceIdentity(const DeviceIdentity&) = default;
  DeviceIdentity& operator=(const DeviceIdentity&) = default;
  ~DeviceIdentity();

  std::string device_id;   // hex SHA-256 of the raw public key (as stored in the key file)
  std::string public_key;  // raw public key, unpadded base64url (as stored)
  DeviceSeed seed{};       // the signing key's seed; never logged
};

/// Unpadded base64url (RFC 4648 section 5).
std::string base64url_encode(std::span<const unsigned char> bytes);

/// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const unsigned char> bytes);

/// The identity a seed stands for: its public key, and the device id derived from it.
Result<DeviceIdentity> identity_from_seed(const DeviceSeed& seed);

/// The key file's text: `deviceId`, `publicKey`, `secretKey` in this order, two-space
/// indent, no final newline.
std::string device_key_file_text(const DeviceIdentity& identity);

/// Reads a key file's text. `deviceId` and `publicKey` are taken as stored (missing: empty);
/// `secretKey` must be 64 hexadecimal digits of either case.
/// Failures: "解析设备密钥失败: {}", "解码设备密钥失败: {}", "设备密钥长度错误".
Result<DeviceIdentity> parse_device_key_file(std::string_view text);

/// The Ed25519 signature of `message` with the identity's key, unpadded base64url.
Result<std::string> sign_with_device_key(const DeviceIdentity& identity, std::string_view message);

/// The identity of vexlan-device-key.json in the state folder, created (0600, exclusively)
/// when the file does not exist. Failures: "创建设备状态目录失败: {}", "序列化设备密钥失败: {}",
/// "保存设备密钥失败: {}", "读取设备密钥失败: {}" and those of parse_device_key_file.
Result<DeviceIdentity> load_or_create_device_identity();

/// Holds DEVICE_IDENTITY_LOCK while it lives: the key file's check-and-create and every
/// read-modify-write of devices/paired.json. Never taken together with CONFIG_WRITE_LOCK,
/// and not re-entrant.
class DeviceIdentityLock {
 public:
  DeviceIdentityLock();
  ~DeviceIdentityLock();
  DeviceIdentityLock(const DeviceIdentityLock&) = delete;
  DeviceIdentityLock& operator=(const DeviceIdentityLock&) = delete;
};

/// Milliseconds since the Unix epoch. Failure: "读取系统时间失败: {}".
Result<std::uint64_t> unix_time_ms();

}  // namespace device
