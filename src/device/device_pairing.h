#pragma once
// The manager as an approved operator device of the local gateway: its origins in
// gateway.controlUi.allowedOrigins and its entry in devices/paired.json. Also the scopes of
// OpenClaw's own command-line device, which the gateway pairs with too few.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "device/device_identity.h"

namespace device {

/// The operator scopes the manager's device holds, in this order.
inline constexpr std::array<std::string_view, 5> kOperatorScopes = {
    "operator.admin", "operator.approvals", "operator.pairing", "operator.read",
    "operator.write"};

/// The origins the manager's window opens gateway connections from: the app scheme, then the
/// interface's development server by name and by loopback address.
inline constexpr std::array<std::string_view, 3> kManagerOrigins = {
    "vexlan://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};

inline constexpr std::string_view kOperatorClientId = "openclaw-control-ui";
inline constexpr std::string_view kOperatorClientMode = "ui";
inline constexpr std::string_view kOperatorRole = "operator";
inline constexpr std::string_view kDeviceFamily = "desktop";

/// The allowed-origin list with the manager's origins: the strings of `current` (when it is an
/// array) trimmed, blanks and other values dropped, duplicates kept; then each manager
/// origin not among them.
nlohmann::json merged_allowed_origins(const nlohmann::json* current);

/// Puts merged_allowed_origins into gateway.controlUi.allowedOrigins, creating `gateway` and
/// `gateway.controlUi` when missing. Failure "{key} 配置格式无效" when one of them (or the
/// document) is not an object; the document is then unchanged.
Status put_manager_origins(nlohmann::json& document);

enum class PairingOutcome {
  AlreadyPaired,  // nothing to write
  Paired,         // a new entry
  Completed,      // an existing entry was brought up to date
};

/// Brings the manager's entry of a paired.json root (replaced by an object when it is not one)
/// up to date. Other entries and other members of the manager's entry stay as they are.
PairingOutcome pair_manager_device(nlohmann::ordered_json& paired, const DeviceIdentity& identity,
                                   std::uint64_t now_ms);

/// "设备已配对", "设备配对成功", "设备已配对，并已补齐本地管理端所需权限".
std::string_view pairing_message(PairingOutcome outcome);

/// devices/paired.json in the state folder.
std::filesystem::path paired_devices_path();

/// The pairing step on disk, under DEVICE_IDENTITY_LOCK: reads paired.json (missing: empty),
/// pairs the identity and writes the file when something changed (keeping its mode; a new
/// file is 0600). Its message, or the failure text.
Result<std::string> pair_device_in_state(const DeviceIdentity& identity);

/// The manager's origins saved into openclaw.json through the save pipeline when the allowed
/// list lacks one (the gateway restarts itself for a changed list, so an unchanged file is not
/// written), then the key file's identity paired.
/// The message of pair_device_in_state, or the first failure's text.
Result<std::string> ensure_local_device_paired();

/// Adds the missing operator scopes to `scopes` and `approvedScopes` of the entry under
/// `device_id` when that entry's `clientId` is "cli"; true when it changed anything.
bool add_cli_operator_scopes(nlohmann::ordered_json& paired, std::string_view device_id);

/// add_cli_operator_scopes for OpenClaw's own identity ({state}/identity/device.json) on
/// paired.json, under DEVICE_IDENTITY_LOCK. Missing files mean nothing to do; a failure is
/// logged as a warning and never reaches the caller.
void ensure_cli_device_operator_scopes();

}  // namespace device
