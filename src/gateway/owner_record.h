#pragma once
// The gateway owner record, gateway-owner.json in the state directory: which manager
// installation started the gateway listening now, on which port and when.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gateway {

inline constexpr std::string_view kOwnerTag = "vexlan-manager";

struct GatewayOwnerRecord {
  std::optional<std::uint32_t> pid;
  std::uint16_t port = 0;
  std::string install_dir;
  std::string config_dir;
  std::optional<std::string> cli_path;
  std::string started_at;
  std::string started_by;
  /// The version of the OpenClaw package the start launched as `pid`; none when it could not
  /// be told, or the pid was learnt later.
  std::optional<std::string> openclaw_version;
  /// The start's launch mark ("VEXLAN_GATEWAY_LAUNCH=…" in the gateway's environment), which the
  /// fresh process OpenClaw hands the gateway over to keeps; none when not known.
  std::optional<std::string> launch;
};

/// install_dir, config_dir and cli_path as a record written now would hold them.
struct OwnerPaths {
  std::string install_dir;
  std::string config_dir;
  std::optional<std::string> cli_path;
};

/// <state dir>/gateway-owner.json.
std::filesystem::path gateway_owner_path();

/// The absolute path with every link resolved when it exists, else the path unchanged;
/// as text with invalid UTF-8 replaced.
std::string canonical_path_text(const std::filesystem::path& path);

/// The owner paths now; finding the `openclaw` command may take a while.
OwnerPaths current_owner_paths();

/// The record in its file form: members in declared order, two-space indent, no final newline.
std::string serialize_gateway_owner(const GatewayOwnerRecord& record);

/// Strict read of the file form: none for anything but one UTF-8 JSON object holding the five
/// required members with their types and no repeated member. Missing `pid`, `cli_path` and
/// `openclaw_version` and `launch` read as null.
std::optional<GatewayOwnerRecord> parse_gateway_owner(std::string_view text);

/// The record on disk, or none when it is missing or not a valid record.
std::optional<GatewayOwnerRecord> read_gateway_owner();

/// Writes a fresh record for this manager (atomically: readers take no lock), with the version
/// of the OpenClaw running as `pid` when the start knows it.
/// Failures: "创建 gateway owner 目录失败: {}", "序列化 gateway owner 失败: {}", "写入 gateway owner 失败: {}".
Status write_gateway_owner(std::uint16_t port, std::optional<std::uint32_t> pid,
                           std::optional<std::string> openclaw_version = std::nullopt,
                           std::optional<std::string> launch = std::nullopt);

/// Deletes the record; never fails.
void remove_gateway_owner();

/// True when the record was written by this manager for this installation, port and listener,
/// compared against `current`. A pid or cli_path missing on either side is not compared.
bool gateway_owner_matches(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid, const OwnerPaths& current);
/// The same against current_owner_paths().
bool gateway_owner_matches(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid);

/// For a matching record whose pid is known on exactly one side, writes a fresh record with
/// `pid`, no version and the record's launch mark: the process is not the one the start
/// launched, as far as is known, but a gateway of the same start.
/// Write failures are ignored.
void refresh_gateway_owner(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid);

}  // namespace gateway
