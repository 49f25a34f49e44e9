#pragma once
// The unified file lock's settings and targets: which files of OpenClaw's state folder are
// protected, the process-wide record of the targets resolved last (FILE_LOCK_STATE), and the
// write guard that commands call before they write one of OpenClaw's files.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace store {

/// The names protected wherever they lie under the state folder, before the custom entries.
inline constexpr std::string_view kBuiltinProtectedNames[] = {
    "AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md", "TOOLS.md", "HEARTBEAT.md", "BOOTSTRAP.md"};

struct FileLockSettings {
  bool enabled = false;
  /// The built-in names, then the custom entries (trimmed, not blank, each text once).
  std::vector<std::string> protected_paths;
};

/// One protected file. Two targets are the same file when their keys are equal.
struct FileLockTarget {
  std::string key;  // path_to_slash_string(path)
  std::filesystem::path path;
};

/// The settings at meta.manager.fileLocks of a configuration view. Only a JSON true switches
/// the lock on; anything that is not an object gives the defaults. Never fails.
FileLockSettings read_file_lock_settings(const nlohmann::json& view);

/// The protected files of a configuration view, in list order, each file once; empty when the
/// lock is off. A bare name matches every regular file of that name under the state folder (links
/// never followed); a path names one file. Fails on an unreadable folder, a path entry that
/// names a folder, or an entry that names the manager's own configuration files.
Result<std::vector<FileLockTarget>> resolve_file_lock_targets(const nlohmann::json& view);

/// Appends the normalized path of every regular file called exactly `name` under `folder`, depth
/// first in listing order. Links are neither matched nor entered. Fails at the first unreadable
/// folder or entry; what was appended before stays.
Status find_files_named_under(const std::filesystem::path& folder, std::string_view name,
                              std::vector<std::filesystem::path>& found);

/// One walk for several names: `found[i]` receives the files called `names[i]`.
Status find_files_named_under(const std::filesystem::path& folder,
                              const std::vector<std::string_view>& names,
                              std::vector<std::vector<std::filesystem::path>>& found);

/// The path as text (invalid UTF-8 becomes U+FFFD) with every "\" turned into "/": the key of
/// a protected file.
std::string path_to_slash_string(const std::filesystem::path& path);

/// Fails with "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: {}" when the settings
/// protect `path` (whether or not it exists or is locked), or with the configuration reader's
/// failure. Looks at the settings only.
Status ensure_path_not_file_locked(const std::filesystem::path& path);

/// FILE_LOCK_STATE: replaces the recorded targets (key to path) with `targets`.
void replace_file_lock_state(const std::vector<FileLockTarget>& targets);

/// Holds FILE_LOCK_STATE's lock while it lives, for a report that must see one state throughout.
class FileLockStateReader {
 public:
  FileLockStateReader();
  /// Whether a target with this key was recorded.
  bool recorded(const std::string& key) const;

 private:
  std::unique_lock<std::mutex> m_lock;
};

}  // namespace store
