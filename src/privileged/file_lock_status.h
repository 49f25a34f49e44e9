#pragma once
// How far the unified file lock is in force: for each protected file, whether it exists, is
// among the recorded targets, and is locked on disk (owner root, no write bit, immutable).

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace store {
struct FileLockTarget;
}  // namespace store

namespace privileged {

/// One ManagedFileLockItem: existence (links followed), `tracked` as given, and whether the
/// file is owned by root with no write bit and immutable. A missing file is no failure.
Result<nlohmann::ordered_json> managed_file_lock_item(const store::FileLockTarget& target, bool tracked);

/// ManagedFileLockStatus {enabled, uses_privileged_helper, tracked_count, enforced_count, items},
/// each item {path, exists, tracked, enforced, mechanism, detail}, keys in that order. Holds
/// FILE_LOCK_STATE's lock from the first item to the last. Changes nothing.
/// Fails with the configuration reader's, the resolution's or the state file's text, or
/// "读取文件元数据失败 ({}): {}".
Result<nlohmann::ordered_json> get_managed_file_lock_status();

}  // namespace privileged
