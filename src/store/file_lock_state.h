#pragma once
// manager-file-lock-helper-state.json: for each file the privileged helper has locked and not
// unlocked since, its owner, group and mode from before its first lock. Only the helper writes
// it (as root); the manager reads it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace store {

/// The state file's name in the state folder.
inline constexpr std::string_view kLockStateFileName = "manager-file-lock-helper-state.json";

/// The platform tag of the entries this build writes and reads.
inline constexpr std::string_view kLockStatePlatform = "linux";

struct PrivilegedLockStateEntry {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t mode = 0;  // st_mode & 07777
};

/// Target key to entry.
using LockStateEntries = std::map<std::string, PrivilegedLockStateEntry>;

/// {state folder}/manager-file-lock-helper-state.json.
std::filesystem::path file_lock_state_path();

/// Reads the state file text strictly: `entries` required, each entry with `platform` "linux",
/// `uid`, `gid`, `mode` as unsigned 32-bit integers; no member named twice (of equal keys in
/// `entries` the last wins); unknown members ignored. Fails with the reader's description.
Result<LockStateEntries> parse_file_lock_state(std::string_view text);

/// {"entries": {...}} with the members of each entry in the order platform, uid, gid, mode,
/// a two-space indent and no final newline.
std::string serialize_file_lock_state(const LockStateEntries& entries);

/// The recorded entries; an unreadable file (missing, no access, not UTF-8) reads as none.
/// Fails with "解析高权限文件锁状态失败 ({}): {}".
Result<LockStateEntries> read_file_lock_state();

/// Writes the state file, creating its folder. Failures: "创建高权限文件锁状态目录失败: {}",
/// "写入高权限文件锁状态失败 ({}): {}".
Status write_file_lock_state(const LockStateEntries& entries);

}  // namespace store
