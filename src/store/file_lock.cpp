/*
 * Turns the unified file lock's settings in a configuration view into concrete files, and refuses
 * writes to protected paths. read_file_lock_settings puts the built-in names ahead of the custom
 * list from meta.manager.fileLocks. resolve_file_lock_targets resolves bare names through one
 * descriptor-based walk of the state folder, and other entries through user-path expansion. It
 * refuses any entry that reaches the manager's own files. ensure_path_not_file_locked compares one
 * path with freshly read settings. FILE_LOCK_STATE is a map guarded by a mutex:
 * replace_file_lock_state rewrites it, and FileLockStateReader holds the same mutex while it
 * reads.
 */
#include "store/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <fmt/format.h>

#include "store/config_document.h"
#include "store/file_lock_state.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// std::mutex is not recursive, so replace_file_lock_state must not run on a thread that holds a
// FileLockStateReader.
std::mutex g_file_lock_state_mutex;
std::map<std::string, fs::path> g_file_lock_state;  // FILE_LOCK_STATE

/// Walks the folder open at `fd` (taken over and closed here), depth first.
Status walk_folder(int fd, const fs::path& folder, const std::vector<std::string_view>& names,
                   std::vector<std::vector<fs::path>>& found) {
  // On success fdopendir owns `fd` and closedir releases it; on failure the descriptor is still
  // ours, hence the close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return fail(fmt::format("读取文件锁目录失败 ({}): {}", path_to_display(folder),
                            os_error_text(err)));
  }
  Status outcome;
  while (outcome) {
    // readdir returns null both at the end and on error; only a reset errno tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        outcome = fail(fmt::format("读取文件锁目录项失败 ({}): {}", path_to_display(folder),
                                   os_error_text(errno)));
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    unsigned char type = entry->d_type;
    // Some filesystems report DT_UNKNOWN. fstatat with AT_SYMLINK_NOFOLLOW classifies a link as a
    // link, so it is neither entered nor matched.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        outcome = fail(fmt::format("读取文件锁目录项类型失败 ({}): {}",
                                   path_to_display(folder / entry->d_name), os_error_text(errno)));
        break;
      }
      // Links, FIFOs and other types stay DT_UNKNOWN and fall through both branches.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      // Opened without following a link, so a folder swapped for a link is never entered.
      const fs::path child = folder / entry->d_name;
      const int child_fd = ::openat(::dirfd(dir), entry->d_name,
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child_fd < 0) {
        outcome = fail(fmt::format("读取文件锁目录失败 ({}): {}", path_to_display(child),
                                   os_error_text(errno)));
        break;
      }
      // The child descriptor is handed over. A failure inside it ends this loop through the `while
      // (outcome)` test.
      outcome = walk_folder(child_fd, child, names, found);
    } else if (type == DT_REG) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) {
          found[i].push_back(normalize_path(folder / entry->d_name));
        }
      }
    }
  }
  ::closedir(dir);
  return outcome;
}

/// The path a file has, or will have once it exists: a missing file is named through its
/// normalized folder, so both spellings of the manager's own files compare equal.
fs::path intended_path(const fs::path& path) {
  const fs::path normalized = normalize_path(path);
  // Example: for a missing <dir>/openclaw.json, only <dir> is normalized and the filename is
  // appended, so it matches the existing spelling of <dir>.
  if (path_exists(normalized) || !normalized.has_filename()) {
    return normalized;
  }
  return normalize_path(normalized.parent_path()) / normalized.filename();
}

/// The files the manager writes itself: locking one would make every later save fail.
struct OwnFiles {
  // `paths` are compared by filename against bare names, `keys` by whole path against path entries
  // and found files.
  std::vector<fs::path> paths;
  std::set<std::string> keys;
};

OwnFiles own_files() {
  OwnFiles own;
  for (const fs::path& path :
       {fs::path(openclaw_config_path()), manager_settings_path(), file_lock_state_path()}) {
    own.paths.push_back(intended_path(path));
    own.keys.insert(path_to_slash_string(own.paths.back()));
  }
  return own;
}

tl::unexpected<std::string> own_file_refused(const fs::path& path) {
  return fail("文件锁名单不能包含管理器自身的配置文件: " + path_to_display(path));
}

}  // namespace

// A missing or non-boolean enabled gives false.
FileLockSettings read_file_lock_settings(const nlohmann::json& view) {
  FileLockSettings settings;
  const nlohmann::json* enabled = find_json_member(view, {"meta", "manager", "fileLocks", "enabled"});
  settings.enabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
  // Custom entries are trimmed, then deduplicated against the built-ins and earlier entries; "
  // SOUL.md " is dropped as a repeat.
  settings.protected_paths.assign(std::begin(kBuiltinProtectedNames),
                                  std::end(kBuiltinProtectedNames));
  const nlohmann::json* custom =
      find_json_member(view, {"meta", "manager", "fileLocks", "protectedPaths"});
  if (custom != nullptr && custom->is_array()) {
    for (const auto& element : *custom) {
      if (!element.is_string()) {
        continue;
      }
      const std::string_view entry = trim_white_space(element.get_ref<const std::string&>());
      if (!entry.empty() && std::find(settings.protected_paths.begin(),
                                      settings.protected_paths.end(),
                                      entry) == settings.protected_paths.end()) {
        settings.protected_paths.emplace_back(entry);
      }
    }
  }
  return settings;
}

Result<std::vector<FileLockTarget>> resolve_file_lock_targets(const nlohmann::json& view) {
  const FileLockSettings settings = read_file_lock_settings(view);
  if (!settings.enabled) {
    return std::vector<FileLockTarget>{};
  }
  const OwnFiles own = own_files();
  const fs::path state_dir = normalize_path(openclaw_state_dir());

  // Every bare name comes from one walk of the state folder, made before the first of them.
  std::vector<std::string_view> bare_names;
  // Collected in list order, the same order as the loop below, so bare_index pairs named[i] with
  // the i-th bare entry.
  for (const auto& entry : settings.protected_paths) {
    if (is_bare_file_name(entry)) {
      bare_names.push_back(entry);
    }
  }
  std::vector<std::vector<fs::path>> named(bare_names.size());
  bool walked = false;

  std::set<std::string> keys;
  std::vector<FileLockTarget> targets;
  std::size_t bare_index = 0;
  for (const auto& entry : settings.protected_paths) {
    std::vector<fs::path> candidates;
    if (is_bare_file_name(entry)) {
      for (const auto& own_path : own.paths) {
        // A bare name equal to an own file's name, when that file lies under the state folder, is
        // refused before any walk.
        if (own_path.filename() == entry && path_lies_under(own_path, state_dir)) {
          return own_file_refused(own_path);
        }
      }
      // The walk is made lazily, once, at the first bare entry. Without a state folder, every
      // named list stays empty.
      if (!walked) {
        walked = true;
        if (path_exists(state_dir)) {
          TRY(find_files_named_under(state_dir, bare_names, named));
        }
      }
      candidates = std::move(named[bare_index++]);
    } else {
      // An entry that cannot be expanded is skipped, not failed.
      auto expanded = expand_user_path(entry);
      if (!expanded) {
        continue;
      }
      const fs::path path = normalize_path(*expanded);
      // intended_path lets an own file that does not exist yet still be recognized.
      if (own.keys.contains(path_to_slash_string(intended_path(path)))) {
        return own_file_refused(path);
      }
      // A missing file has nothing to lock and is skipped.
      if (!path_exists(path)) {
        continue;
      }
      struct stat st {};
      // stat follows links, so a link to a folder is refused as a folder.
      if (::stat(path.c_str(), &st) != 0) {
        return fail(fmt::format("读取文件锁目标失败 ({}): {}", path_to_display(path),
                                os_error_text(errno)));
      }
      if (S_ISDIR(st.st_mode)) {
        return fail("文件锁名单仅支持文件或文件名，不能是目录: " + path_to_display(path));
      }
      candidates.push_back(path);
    }
    for (auto& candidate : candidates) {
      std::string key = path_to_slash_string(candidate);
      if (own.keys.contains(key)) {
        return own_file_refused(candidate);
      }
      // A file reached by two entries, such as a bare name and its full path, becomes one target
      // at its first position.
      if (keys.insert(key).second) {
        targets.push_back({std::move(key), std::move(candidate)});
      }
    }
  }
  return targets;
}

Status find_files_named_under(const fs::path& folder, const std::vector<std::string_view>& names,
                              std::vector<std::vector<fs::path>>& found) {
  // Resized, not cleared: results already in `found` stay, and new ones are appended.
  found.resize(names.size());
  // Only this top folder is opened through links; every subfolder below is opened with O_NOFOLLOW.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return fail(fmt::format("读取文件锁目录失败 ({}): {}", path_to_display(folder),
                            os_error_text(errno)));
  }
  return walk_folder(fd, folder, names, found);
}

Status find_files_named_under(const fs::path& folder, std::string_view name,
                              std::vector<fs::path>& found) {
  std::vector<std::vector<fs::path>> per_name(1);
  // The caller's vector moves in and back out, so its earlier items and any partial results
  // survive a failure.
  per_name[0] = std::move(found);
  Status outcome = find_files_named_under(folder, std::vector<std::string_view>{name}, per_name);
  found = std::move(per_name[0]);
  return outcome;
}

std::string path_to_slash_string(const fs::path& path) {
  std::string text = path_to_display(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

Status ensure_path_not_file_locked(const fs::path& path) {
  // The settings are read from disk on each call; the recorded FILE_LOCK_STATE plays no part.
  const nlohmann::json view = TRY(load_config_with_manager_settings());
  const FileLockSettings settings = read_file_lock_settings(view);
  if (!settings.enabled) {
    return {};
  }
  const fs::path state_dir = normalize_path(openclaw_state_dir());
  const fs::path target = normalize_path(path);
  const std::string key = path_to_slash_string(target);
  const std::string file_name = target.filename().native();
  const bool name_usable = !file_name.empty() && is_valid_utf8(file_name);
  for (const auto& entry : settings.protected_paths) {
    bool refused = false;
    if (is_bare_file_name(entry)) {
      // Example: with the lock on, <state>/agents/a/SOUL.md is refused, while /tmp/SOUL.md is not.
      refused = name_usable && file_name == entry && path_lies_under(target, state_dir);
    } else if (auto expanded = expand_user_path(entry)) {
      // Path entries compare whole normalized keys, so the protected file need not exist.
      refused = path_to_slash_string(normalize_path(*expanded)) == key;
    }
    if (refused) {
      return fail("该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " +
                  path_to_display(target));
    }
  }
  return {};
}

void replace_file_lock_state(const std::vector<FileLockTarget>& targets) {
  std::lock_guard lock(g_file_lock_state_mutex);
  // Cleared first, so keys missing from `targets` disappear; for a repeated key, the last path
  // wins.
  g_file_lock_state.clear();
  for (const auto& target : targets) {
    g_file_lock_state[target.key] = target.path;
  }
}

// The mutex is taken here and released by the member's destructor, so recorded() reads with no
// further locking.
FileLockStateReader::FileLockStateReader() : m_lock(g_file_lock_state_mutex) {}

bool FileLockStateReader::recorded(const std::string& key) const {
  return g_file_lock_state.contains(key);
}

}  // namespace store
