/*
 * Keeps openclaw.json and paired.json in line with the manager's operator device.
 * ensure_local_device_paired first merges the manager's origins into the allowed list under the
 * config write lock, saving only when the document changed. After releasing that lock it loads the
 * identity and calls pair_device_in_state. Under DEVICE_IDENTITY_LOCK, that reads paired.json with
 * its member order kept, updates the manager's entry through pair_manager_device, and writes only
 * when something changed. ensure_cli_device_operator_scopes runs the same kind of locked
 * read-modify-write to add missing scopes to OpenClaw's command-line device entry. The two locks
 * are never held together.
 */
#include "device/device_pairing.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "config/save_pipeline.h"
#include "gateway/gateway_section.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace device {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The order matters: pair_manager_device compares whole arrays, so the same scopes in another
// order count as a change and are rewritten.
ordered_json operator_scope_list() {
  ordered_json scopes = ordered_json::array();
  for (std::string_view scope : kOperatorScopes) {
    scopes.push_back(scope);
  }
  return scopes;
}

/// The entry with its members in ascending byte order of their names, as the manager writes it.
ordered_json sorted_members(const ordered_json& entry) {
  // Sorting pointers avoids copying names. std::string's < compares bytes, e.g. "approvedAtMs" <
  // "clientId" < "createdAtMs".
  std::vector<const std::string*> names;
  for (const auto& [name, value] : entry.items()) {
    names.push_back(&name);
  }
  std::sort(names.begin(), names.end(), [](const auto* a, const auto* b) { return *a < *b; });
  ordered_json out = ordered_json::object();
  for (const std::string* name : names) {
    out[*name] = entry.at(*name);
  }
  return out;
}

/// Reads a JSON file another program owns, keeping its member order. None when missing.
Result<std::optional<ordered_json>> read_owned_json(const fs::path& path,
                                                    std::string_view read_failure,
                                                    std::string_view parse_failure) {
  // Tells an absent file, which yields none, apart from a read error, which fails.
  bool missing = false;
  auto bytes = store::read_file_bytes(path, &missing);
  if (!bytes) {
    if (missing) {
      return std::optional<ordered_json>();
    }
    return fail(fmt::format("{}: {}", read_failure, bytes.error()));
  }
  // The ordered parse keeps the other program's member order when the file is written back.
  auto parsed = store::parse_json_strict_ordered(*bytes);
  if (!parsed) {
    return fail(fmt::format("{}: {}", parse_failure, parsed.error()));
  }
  return std::optional<ordered_json>(std::move(*parsed));
}

Status write_paired_devices(const fs::path& path, const ordered_json& paired) {
  auto text = store::to_pretty_json(paired);
  if (!text) {
    return fail(fmt::format("序列化 paired.json 失败: {}", text.error()));
  }
  // Other entries hold device tokens: a new file is private, an existing one keeps its mode.
  if (auto written = store::write_file_atomic(path, *text, store::kPrivateFileMode); !written) {
    return fail(fmt::format("写入 paired.json 失败: {}", written.error()));
  }
  return {};
}

/// Appends the operator scopes that `list` lacks; a missing or non-array member becomes the
/// whole list. True when it changed.
bool add_missing_scopes(ordered_json& entry, const char* member) {
  // A member that is not an array is replaced whole, and any values it held are dropped.
  auto found = entry.find(member);
  if (found == entry.end() || !found->is_array()) {
    entry[member] = operator_scope_list();
    return true;
  }
  bool changed = false;
  for (std::string_view scope : kOperatorScopes) {
    // Only string elements can match; other elements stay in place untouched.
    const bool present = std::any_of(found->begin(), found->end(), [&](const ordered_json& v) {
      return v.is_string() && v.get_ref<const std::string&>() == scope;
    });
    if (!present) {
      found->push_back(scope);
      changed = true;
    }
  }
  return changed;
}

// Finds OpenClaw's own device id. A missing identity file, a non-object root or a non-string
// deviceId all mean there is nothing to do, and the call still succeeds.
Status add_cli_scopes_in_state() {
  const fs::path state(store::openclaw_state_dir());
  auto identity = TRY(read_owned_json(state / "identity" / "device.json",
                                      "读取 OpenClaw 设备身份失败", "解析 OpenClaw 设备身份失败"));
  if (!identity || !identity->is_object()) {
    return {};
  }
  const auto device_id = identity->find("deviceId");
  if (device_id == identity->end() || !device_id->is_string()) {
    return {};
  }
  const fs::path path = paired_devices_path();
  auto paired = TRY(read_owned_json(path, "读取 paired.json 失败", "解析 paired.json 失败"));
  // No write when paired.json is missing, has no such entry, or already had every scope.
  if (!paired || !add_cli_operator_scopes(*paired, device_id->get_ref<const std::string&>())) {
    return {};
  }
  TRY(write_paired_devices(path, *paired));
  logs::get(logs::kService)->info("[服务] ✓ 已补齐 OpenClaw 命令行设备的操作权限");
  return {};
}

}  // namespace

json merged_allowed_origins(const json* current) {
  json origins = json::array();
  if (current != nullptr && current->is_array()) {
    for (const json& value : *current) {
      if (!value.is_string()) {
        continue;
      }
      const std::string_view trimmed = store::trim_white_space(value.get_ref<const std::string&>());
      if (!trimmed.empty()) {
        origins.push_back(trimmed);
      }
    }
  }
  for (std::string_view origin : kManagerOrigins) {
    // Every element is a string by this point, so get_ref needs no type check. Comparison is
    // against trimmed values.
    const bool listed = std::any_of(origins.begin(), origins.end(), [&](const json& v) {
      return v.get_ref<const std::string&>() == origin;
    });
    if (!listed) {
      origins.push_back(origin);
    }
  }
  return origins;
}

Status put_manager_origins(json& document) {
  return gateway::edit_gateway_section(document, [](json& section) -> Status {
    json* control_ui = TRY(store::object_member(section, "controlUi", "gateway.controlUi"));
    // operator[] creates a null member when it is absent, and merged_allowed_origins treats a
    // non-array as empty.
    json& origins = (*control_ui)["allowedOrigins"];
    // The merged list is built in full before it replaces the member it was read from.
    origins = merged_allowed_origins(&origins);
    return {};
  });
}

PairingOutcome pair_manager_device(ordered_json& paired, const DeviceIdentity& identity,
                                   std::uint64_t now_ms) {
  if (!paired.is_object()) {
    paired = ordered_json::object();
  }
  // operator[] creates the entry as null when absent, and it then becomes an object.
  ordered_json& entry = paired[identity.device_id];
  if (!entry.is_object()) {
    entry = ordered_json::object();
  }
  // Decides Paired against Completed: an entry that existed but was empty or not an object counts
  // as new.
  const bool had_members = !entry.empty();
  bool changed = false;

  const std::pair<const char*, std::string_view> texts[] = {
      {"deviceId", identity.device_id}, {"publicKey", identity.public_key},
      {"platform", store::platform_name()}, {"deviceFamily", kDeviceFamily},
      {"clientId", kOperatorClientId},  {"clientMode", kOperatorClientMode},
      {"role", kOperatorRole},
  };
  // A wrong type or a different value is overwritten; only exact string equality passes.
  for (const auto& [name, value] : texts) {
    auto found = entry.find(name);
    if (found == entry.end() || !found->is_string() ||
        found->get_ref<const std::string&>() != value) {
      entry[name] = value;
      changed = true;
    }
  }
  const std::pair<const char*, ordered_json> lists[] = {
      {"roles", ordered_json::array({kOperatorRole})},
      {"scopes", operator_scope_list()},
      {"approvedScopes", operator_scope_list()},
  };
  for (const auto& [name, value] : lists) {
    auto found = entry.find(name);
    // Whole-array equality: extra scopes or another order count as a change, and the list is
    // replaced.
    if (found == entry.end() || *found != value) {
      entry[name] = value;
      changed = true;
    }
  }
  // tokens and createdAtMs are only added when absent, so the device's existing tokens and
  // creation time stay.
  if (!entry.contains("tokens")) {
    entry["tokens"] = ordered_json::object();
    changed = true;
  }
  if (!entry.contains("createdAtMs")) {
    entry["createdAtMs"] = now_ms;
    changed = true;
  }
  // An entry that has approvedAtMs and needed nothing returns before sorting, so neither its order
  // nor the file changes. An entry without it gets one and always counts as changed; e.g. an
  // otherwise complete entry lacking only approvedAtMs yields Completed.
  if (entry.contains("approvedAtMs")) {
    if (!changed) {
      return PairingOutcome::AlreadyPaired;
    }
  } else {
    entry["approvedAtMs"] = now_ms;
  }
  // Sorting happens only for changed entries; every other entry keeps its order.
  entry = sorted_members(entry);
  return had_members ? PairingOutcome::Completed : PairingOutcome::Paired;
}

std::string_view pairing_message(PairingOutcome outcome) {
  switch (outcome) {
    case PairingOutcome::AlreadyPaired:
      return "设备已配对";
    case PairingOutcome::Paired:
      return "设备配对成功";
    case PairingOutcome::Completed:
      break;
  }
  return "设备已配对，并已补齐本地管理端所需权限";
}

fs::path paired_devices_path() {
  return fs::path(store::openclaw_state_dir()) / "devices" / "paired.json";
}

Result<std::string> pair_device_in_state(const DeviceIdentity& identity) {
  const fs::path path = paired_devices_path();
  // Folders are created before the lock is taken.
  if (auto created = store::create_parent_dirs(path); !created) {
    return fail(fmt::format("创建设备目录失败: {}", created.error()));
  }
  DeviceIdentityLock lock;
  auto read = TRY(read_owned_json(path, "读取 paired.json 失败", "解析 paired.json 失败"));
  // A missing file starts from an empty object.
  ordered_json paired = read ? std::move(*read) : ordered_json::object();
  // Read once, so a new entry gets the same createdAtMs and approvedAtMs.
  const std::uint64_t now_ms = TRY(unix_time_ms());
  const PairingOutcome outcome = pair_manager_device(paired, identity, now_ms);
  if (outcome != PairingOutcome::AlreadyPaired) {
    TRY(write_paired_devices(path, paired));
  }
  return std::string(pairing_message(outcome));
}

Result<std::string> ensure_local_device_paired() {
  {
    // The block releases the config lock before load_or_create_device_identity takes the identity
    // lock.
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    // This copy lets an unchanged document skip the save.
    const json before = document;
    TRY(put_manager_origins(document));
    if (document != before) {
      TRY(config::save_openclaw_config(document));
    }
  }
  // DEVICE_IDENTITY_LOCK is never held together with CONFIG_WRITE_LOCK.
  const DeviceIdentity identity = TRY(load_or_create_device_identity());
  return pair_device_in_state(identity);
}

bool add_cli_operator_scopes(ordered_json& paired, std::string_view device_id) {
  if (!paired.is_object()) {
    return false;
  }
  auto entry = paired.find(device_id);
  if (entry == paired.end() || !entry->is_object()) {
    return false;
  }
  auto client = entry->find("clientId");
  // Compares the JSON value with "cli"; a non-string value never equals it.
  if (client == entry->end() || *client != "cli") {
    return false;
  }
  // Both calls run before the ||, so approvedScopes is filled even when scopes changed.
  const bool scopes = add_missing_scopes(*entry, "scopes");
  const bool approved = add_missing_scopes(*entry, "approvedScopes");
  return scopes || approved;
}

void ensure_cli_device_operator_scopes() {
  DeviceIdentityLock lock;
  if (auto done = add_cli_scopes_in_state(); !done) {
    logs::get(logs::kService)->warn("[服务] 补齐 OpenClaw 命令行设备权限失败: {}", done.error());
  }
}

}  // namespace device
