/*
 * Reads and writes the state file that maps each target key to an owner, group and mode. The text
 * goes through parse_json_unique_keys, then each member of `entries` goes through read_entry,
 * which checks the platform tag and takes the three numbers with read_u32;
 * serialize_file_lock_state builds the text back from the map. read_file_lock_state and
 * write_file_lock_state tie these to the path under the state folder.
 */
#include "store/file_lock_state.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

namespace {

Result<std::uint32_t> read_u32(const nlohmann::json& entry, const char* field) {
  auto found = entry.find(field);
  if (found == entry.end()) {
    return fail(fmt::format("missing field `{}`", field));
  }
  // A negative number or a float is not unsigned to nlohmann and fails here, as does 4294967296,
  // one past UINT32_MAX; the caller prefixes the entry's key.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
    return fail(fmt::format("`{}` must be an unsigned 32-bit integer, found {}", field,
                            found->dump()));
  }
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

Result<PrivilegedLockStateEntry> read_entry(const std::string& key, const nlohmann::json& entry) {
  if (!entry.is_object()) {
    return fail(fmt::format("entry \"{}\" is not an object", key));
  }
  auto platform = entry.find("platform");
  if (platform == entry.end()) {
    return fail(fmt::format("entry \"{}\": missing field `platform`", key));
  }
  if (!platform->is_string() || platform->get_ref<const std::string&>() != kLockStatePlatform) {
    return fail(fmt::format("entry \"{}\": unknown platform {}", key, platform->dump()));
  }
  PrivilegedLockStateEntry out;
  // Fields are read as uid, gid, mode through pointers into `out`, and the first failure returns,
  // e.g. entry "a" without gid gives entry "a": missing field `gid`.
  for (auto [field, slot] : {std::pair{"uid", &out.uid}, {"gid", &out.gid}, {"mode", &out.mode}}) {
    auto value = read_u32(entry, field);
    if (!value) {
      return fail(fmt::format("entry \"{}\": {}", key, value.error()));
    }
    *slot = *value;
  }
  return out;
}

}  // namespace

fs::path file_lock_state_path() {
  return fs::path(openclaw_state_dir()) / kLockStateFileName;
}

Result<LockStateEntries> parse_file_lock_state(std::string_view text) {
  // Only the `entries` object may repeat a key, the last value winning; a repeat anywhere else
  // fails.
  const nlohmann::json document = TRY(parse_json_unique_keys(text, "entries"));
  if (!document.is_object()) {
    return fail("the state must be an object");
  }
  auto entries = document.find("entries");
  if (entries == document.end()) {
    return fail("missing field `entries`");
  }
  if (!entries->is_object()) {
    return fail("`entries` must be an object");
  }
  LockStateEntries out;
  for (const auto& [key, entry] : entries->items()) {
    out[key] = TRY(read_entry(key, entry));
  }
  return out;
}

std::string serialize_file_lock_state(const LockStateEntries& entries) {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : entries) {
    map[key] = {{"platform", kLockStatePlatform},
                {"uid", entry.uid},
                {"gid", entry.gid},
                {"mode", entry.mode}};
  }
  nlohmann::ordered_json document = {{"entries", std::move(map)}};
  // ensure_ascii false keeps non-ASCII keys as raw UTF-8, and the replace handler writes U+FFFD
  // for invalid UTF-8 in a key instead of throwing.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<LockStateEntries> read_file_lock_state() {
  const fs::path path = file_lock_state_path();
  auto bytes = read_file_bytes(path);
  // Any read failure (missing, no access, too large, not a regular file) or non-UTF-8 content
  // yields no entries; only text that fails parsing is reported.
  if (!bytes || !is_valid_utf8(*bytes)) {
    return LockStateEntries{};
  }
  auto parsed = parse_file_lock_state(*bytes);
  if (!parsed) {
    return fail(fmt::format("解析高权限文件锁状态失败 ({}): {}", path_to_display(path),
                            parsed.error()));
  }
  return parsed;
}

Status write_file_lock_state(const LockStateEntries& entries) {
  const fs::path path = file_lock_state_path();
  if (auto created = create_parent_dirs(path); !created) {
    return fail("创建高权限文件锁状态目录失败: " + created.error());
  }
  if (auto written = write_file_atomic(path, serialize_file_lock_state(entries), 0644); !written) {
    return fail(fmt::format("写入高权限文件锁状态失败 ({}): {}", path_to_display(path),
                            written.error()));
  }
  return {};
}

}  // namespace store
