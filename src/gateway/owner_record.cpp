/*
 * Keeps the gateway owner record as a JSON file in the state directory. write_gateway_owner fills
 * it with this manager's tag, the port, the canonical install, state and CLI paths and the time,
 * and writes it atomically. read_gateway_owner reads it back through the strict
 * parse_gateway_owner. gateway_owner_matches decides whether a record is this manager's for a port
 * and listener by comparing canonical paths, and refresh_gateway_owner rewrites a matching record
 * whose pid became known or unknown.
 */
#include "gateway/owner_record.h"

#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/local_time.h"
#include "runner/locate.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Null is a missing pid and leaves ok alone; a negative, fractional or too large value
// (4294967296) clears ok, which the caller checks only after the other members.
std::optional<std::uint32_t> read_pid(const json& v, bool& ok) {
  if (v.is_null()) {
    return std::nullopt;
  }
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    ok = false;
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

}  // namespace

fs::path gateway_owner_path() {
  return fs::path(store::openclaw_state_dir()) / "gateway-owner.json";
}

std::string canonical_path_text(const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  // A path that cannot be resolved, such as one that does not exist yet, is shown as given, so
  // comparisons still work for it.
  return store::path_to_display(ec ? path : resolved);
}

OwnerPaths current_owner_paths() {
  OwnerPaths paths;
  paths.install_dir = canonical_path_text(store::managed_openclaw_root());
  paths.config_dir = canonical_path_text(store::openclaw_state_dir());
  // With no openclaw command found, cli_path stays none, and matches then skip that comparison.
  if (auto cli = runner::find_openclaw_binary()) {
    paths.cli_path = canonical_path_text(*cli);
  }
  return paths;
}

std::string serialize_gateway_owner(const GatewayOwnerRecord& record) {
  nlohmann::ordered_json out;
  // An unknown pid is written as null, while version and launch are left out; the parser reads
  // both forms as none.
  out["pid"] = record.pid ? nlohmann::ordered_json(*record.pid) : nlohmann::ordered_json(nullptr);
  out["port"] = record.port;
  out["install_dir"] = record.install_dir;
  out["config_dir"] = record.config_dir;
  out["cli_path"] = record.cli_path ? nlohmann::ordered_json(*record.cli_path) : nlohmann::ordered_json(nullptr);
  out["started_at"] = record.started_at;
  out["started_by"] = record.started_by;
  if (record.openclaw_version) {
    out["openclaw_version"] = *record.openclaw_version;
  }
  if (record.launch) {
    out["launch"] = *record.launch;
  }
  // Indent of 2, non-ASCII kept as is, and invalid UTF-8 replaced instead of throwing.
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<GatewayOwnerRecord> parse_gateway_owner(std::string_view text) {
  if (!store::is_valid_utf8(text)) {
    return std::nullopt;
  }
  // nlohmann keeps the last of repeated keys silently; a repeated member of the record must
  // refuse the file (members nested in unknown ones are not the record's).
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::key && open_objects.size() == 1) {
      // Keys count only at depth one, the record's own object: {"port":1,"port":2} is refused,
      // while the same repeat inside a nested object is not.
      repeated = repeated || !open_objects.back().insert(parsed.get<std::string>()).second;
    } else if (event == json::parse_event_t::object_end && !open_objects.empty()) {
      open_objects.pop_back();
    }
    return true;
  };
  // Syntax errors yield a discarded value instead of an exception.
  const json doc = json::parse(text, watch, /*allow_exceptions=*/false);
  if (doc.is_discarded() || repeated || !doc.is_object()) {
    return std::nullopt;
  }
  for (const char* required : {"port", "install_dir", "config_dir", "started_at", "started_by"}) {
    if (!doc.contains(required)) {
      return std::nullopt;
    }
  }
  const json& port = doc["port"];
  // Port must be an unsigned integer up to 65535; 70000, -1 and 8080.5 are refused.
  if (!port.is_number_unsigned() || port.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  for (const char* text_member : {"install_dir", "config_dir", "started_at", "started_by"}) {
    if (!doc[text_member].is_string()) {
      return std::nullopt;
    }
  }
  GatewayOwnerRecord record;
  bool ok = true;
  if (auto it = doc.find("pid"); it != doc.end()) {
    record.pid = read_pid(*it, ok);
  }
  // A null cli_path reads like a missing one.
  if (auto it = doc.find("cli_path"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) {
      return std::nullopt;
    }
    record.cli_path = it->get<std::string>();
  }
  for (auto [name, member] : {std::pair{"openclaw_version", &record.openclaw_version}, std::pair{"launch", &record.launch}}) {
    if (auto it = doc.find(name); it != doc.end() && !it->is_null()) {
      if (!it->is_string()) {
        return std::nullopt;
      }
      *member = it->get<std::string>();
    }
  }
  if (!ok) {
    return std::nullopt;
  }
  // The bound checked above keeps this cast exact.
  record.port = static_cast<std::uint16_t>(port.get<std::uint64_t>());
  record.install_dir = doc["install_dir"].get<std::string>();
  record.config_dir = doc["config_dir"].get<std::string>();
  record.started_at = doc["started_at"].get<std::string>();
  record.started_by = doc["started_by"].get<std::string>();
  return record;
}

std::optional<GatewayOwnerRecord> read_gateway_owner() {
  // A missing or unreadable file gives none, like an invalid record.
  auto bytes = store::read_file_bytes(gateway_owner_path());
  if (!bytes) {
    return std::nullopt;
  }
  return parse_gateway_owner(*bytes);
}

Status write_gateway_owner(std::uint16_t port, std::optional<std::uint32_t> pid,
                           std::optional<std::string> openclaw_version, std::optional<std::string> launch) {
  const fs::path path = gateway_owner_path();
  if (auto made = store::create_parent_dirs(path); !made) {
    return fail("创建 gateway owner 目录失败: " + made.error());
  }
  OwnerPaths paths = current_owner_paths();
  // The version describes the process that pid names, so without a pid it is dropped.
  GatewayOwnerRecord record{pid,
                            port,
                            std::move(paths.install_dir),
                            std::move(paths.config_dir),
                            std::move(paths.cli_path),
                            local_time::rfc3339(),
                            std::string(kOwnerTag),
                            pid ? std::move(openclaw_version) : std::nullopt,
                            std::move(launch)};
  // Atomic: the readers take no lock, and a torn record would make this manager's own
  // gateway look foreign to the next start, which would then kill it.
  if (auto written = store::write_file_atomic(path, serialize_gateway_owner(record)); !written) {
    return fail("写入 gateway owner 失败: " + written.error());
  }
  return {};
}

void remove_gateway_owner() {
  std::error_code ec;
  // Errors are ignored, so a missing file is not a failure.
  fs::remove(gateway_owner_path(), ec);
}

bool gateway_owner_matches(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid, const OwnerPaths& current) {
  if (record.started_by != kOwnerTag || record.port != port) {
    return false;
  }
  // Stored paths are resolved again now, while current is already canonical.
  if (canonical_path_text(record.install_dir) != current.install_dir ||
      canonical_path_text(record.config_dir) != current.config_dir) {
    return false;
  }
  if (record.cli_path && current.cli_path && canonical_path_text(*record.cli_path) != *current.cli_path) {
    return false;
  }
  // Pids differ only when both are known: record 100 against 200 fails, and record none against
  // 200 passes.
  return !(record.pid && pid && *record.pid != *pid);
}

bool gateway_owner_matches(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid) {
  // The cheap tests first: the paths need a search for `openclaw`.
  if (record.started_by != kOwnerTag || record.port != port) {
    return false;
  }
  return gateway_owner_matches(record, port, pid, current_owner_paths());
}

void refresh_gateway_owner(const GatewayOwnerRecord& record, std::uint16_t port,
                           std::optional<std::uint32_t> pid) {
  // Only a pid learnt or lost leads to a rewrite: a record with none and pid 1234 becomes a record
  // with 1234, while equal knowledge, both known or neither, returns. The rewrite takes a new
  // started_at and drops the version.
  if (record.pid.has_value() == pid.has_value() || !gateway_owner_matches(record, port, pid)) {
    return;
  }
  (void)write_gateway_owner(port, pid, std::nullopt, record.launch);
}

}  // namespace gateway
