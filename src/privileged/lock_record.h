#pragma once
// The helper's own record of what it locked for each user, kept where only root writes
// (/var/lib/vexlan/file-locks/{uid}.json). It alone decides what an unlock gives back; the
// state file in the user's state folder is only a view of it, written after each request.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"
#include "store/file_lock_state.h"

namespace privileged {

inline constexpr std::string_view kDefaultRecordDir = "/var/lib/vexlan/file-locks";
/// Another record folder, honoured only by a helper running as root (pkexec and sudo clear the
/// caller's environment) and only when that folder is root's and no one else may write it.
inline constexpr char kRecordDirVariable[] = "VEXLAN_FILE_LOCK_RECORD_DIR";

/// Which file a record belongs to: a path swapped for another file no longer matches.
struct FileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

struct LockRecord {
  store::LockStateEntries entries;              // owner, group and mode before the first lock
  std::map<std::string, FileIdentity> files;    // same keys
};

/// {"entries": {...as the state file...}, "files": {key: {"dev", "ino"}}}; two-space indent.
std::string serialize_lock_record(const LockRecord& record);
/// Strict: both members required, every entry with its identity. Fails with the reader's text.
Result<LockRecord> parse_lock_record(std::string_view text);

/// The record folder, created 0700 when missing, and the user's file name in it.
struct RecordStore {
  UniqueFd folder;
  std::filesystem::path folder_path;
  std::string file_name;
};

/// Opens the store for `uid`. Fails with "helper 锁定记录目录不安全 ({}): {}".
Result<RecordStore> open_record_store(uid_t uid);

/// The user's record; none recorded reads as empty. Fails with "解析高权限文件锁记录失败 ({}): {}".
Result<LockRecord> read_lock_record(const RecordStore& store);
/// Fails with "写入高权限文件锁记录失败 ({}): {}".
Status write_lock_record(const RecordStore& store, const LockRecord& record);

}  // namespace privileged
