#pragma once
// Whether a newer Vexlan is published: one signed request to the client-information service
// lists the releases; the newest version is chosen, then the package of it that fits this
// machine. Nothing is installed: the package is only offered for download.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace install {

/// One release record of the service; every field optional (null reads as absent).
struct ClientInfoRecord {
  std::optional<std::string> url{};
  std::optional<std::uint64_t> size{};
  std::optional<std::string> remark{};
  std::optional<std::string> version{};
  std::optional<std::string> platform{};
  std::optional<std::string> create_time{};
  std::optional<std::int32_t> is_mandatory_update{};
};

/// The service's answer: `code` and `msg` always, the records of `data` when it is not null.
struct ClientInfoEnvelope {
  std::int32_t code = 0;
  std::string msg;
  std::optional<std::vector<ClientInfoRecord>> records;
};

struct ClientPackage {
  std::string kind;
  std::string name;
  std::optional<std::uint64_t> size;
  std::string url;
  std::string platform;
  std::optional<std::string> create_time;
  bool is_mandatory_update = false;
  std::optional<std::string> remark;
};

struct ClientUpdateCheck {
  bool update_available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> current_build_hash;
  std::optional<ClientPackage> package;
  std::optional<std::string> error;
};

/// A package name holding one of `markers` (lower case) scores `score`.
struct PackageRank {
  int score;
  std::span<const std::string_view> markers;
};

/// What this machine looks for in the records: the platform key's spellings, the kind of
/// package offered, and the ranks of package names (first matching rank wins, else 1).
struct ClientPlatform {
  std::string_view key;
  std::span<const std::string_view> spellings;
  std::string_view kind;
  std::span<const PackageRank> ranks;
};

const ClientPlatform& macos_client_platform();
const ClientPlatform& linux_client_platform();
/// The platform this program was built for.
const ClientPlatform& current_client_platform();

/// The running client: its version and, when the build embedded one, its build hash.
struct ClientIdentity {
  std::string version;
  std::optional<std::string> build_hash;
};
ClientIdentity current_client_identity();

/// {update_available, current_version, latest_version, current_build_hash, latest_build_hash,
/// same_version_build_update, package, error} in that order.
nlohmann::ordered_json to_json(const ClientUpdateCheck& check);
nlohmann::ordered_json to_json(const ClientPackage& package);

/// The MD5 of "{label}&clientTyp=1&deleteStatus=0&pageNum=1&pageSize=100&timestamp={ms}&key={key}"
/// as 32 upper-case hexadecimal digits.
std::string client_info_signature(std::string_view label, std::int64_t timestamp_ms, std::string_view key);

/// The request body: {clientTyp, deleteStatus, pageNum, pageSize, timestamp, sign} in that order.
std::string client_info_request_body(std::int64_t timestamp_ms, std::string_view sign);

/// "{base without trailing slashes}/clientinfo/queryAllClient".
std::string client_info_url(std::string_view base);

/// Decodes the answer strictly: a repeated key, a missing `code` or `msg`, a `records` that is
/// null, a `size` that is not a non-negative integer, or any other wrong type fails with the
/// decoder's reason.
Result<ClientInfoEnvelope> decode_client_info(std::string_view body);

/// The newest version among the records and the best package of it for `platform`, compared
/// with the running client. Never fails: problems end in `error`.
ClientUpdateCheck choose_client_release(const std::vector<ClientInfoRecord>& records,
                                        const ClientIdentity& client, const ClientPlatform& platform);

/// The last piece of `preferred` (split at "/" and "\", trimmed) when not empty, else the last
/// path segment of `address` (still percent-encoded) when not empty, else "Vexlan-update".
std::string client_update_file_name(std::string_view preferred, std::string_view address);

/// The service's base address: VEXLAN_CLIENT_INFO_BASE when set, else the built-in one;
/// empty when neither is known.
std::string client_info_base();

/// Asks the service and chooses; never fails. Without a base address nothing is sent.
ClientUpdateCheck query_client_releases();

/// Test seams: the signing label and key (the built-in ones when absent), and the request's
/// connect and whole-request limits (20 s and 60 s when absent).
void set_client_signing_for_tests(std::optional<std::string> label, std::optional<std::string> key);
void set_client_info_limits_for_tests(std::optional<std::chrono::milliseconds> connect,
                                      std::optional<std::chrono::milliseconds> total);

}  // namespace install
