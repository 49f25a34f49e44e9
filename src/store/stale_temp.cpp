#include "store/stale_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/unique_fd.h"

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kSuffixDigits = 12;

// Folders under the state folder that the manager saves files into (besides the state folder
// itself and each agent's folders): device tokens, channel records and credentials, the
// built-in model scripts, the helper scripts of the cache, the default workspace's memory.
constexpr std::string_view kSavedIntoFolders[] = {
    "devices", "credentials", "openclaw-weixin", "model-script", "cache/helpers", "workspace", "workspace/memory",
};

// `relative` (names separated by "/") inside the folder open as `parent`, each step a real
// folder: a link on the way is not followed. Invalid when there is no such folder.
UniqueFd open_folder_at(int parent, std::string_view relative) {
  UniqueFd current;
  int at = parent;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    UniqueFd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      return UniqueFd();
    }
    current = std::move(next);
    at = current.get();
  }
  return current;
}

// The names in the folder open as `folder`, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> folder_names(int folder) {
  std::vector<std::string> names;
  // Opened afresh: a duplicate would share the reading position of earlier listings.
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) {
    return names;
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

// Calls found(folder, name, shown path) for each of this user's regular files with a save's
// temporary name in the folder open as `folder`, last changed at least `min_age` ago.
template <class Found>
void scan_folder(int folder, const fs::path& shown, std::chrono::seconds min_age, Found& found) {
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : folder_names(folder)) {
    if (!is_save_temp_name(name)) {
      continue;
    }
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    if (now - st.st_mtime >= min_age.count()) {
      found(folder, name, shown / name);
    }
  }
}

// Every folder the manager saves into, reached from the state folder opened once (a link to
// it, as in a dotfiles set-up, followed there and nowhere below).
template <class Found>
void scan_state(const fs::path& state_dir, std::chrono::seconds min_age, Found&& found) {
  const UniqueFd state(::open(state_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!state.valid()) {
    return;
  }
  scan_folder(state.get(), state_dir, min_age, found);
  if (const UniqueFd agents = open_folder_at(state.get(), "agents"); agents.valid()) {
    for (const std::string& agent_name : folder_names(agents.get())) {
      const UniqueFd agent = open_folder_at(agents.get(), agent_name);
      if (!agent.valid()) {
        continue;
      }
      const fs::path agent_shown = state_dir / "agents" / agent_name;
      scan_folder(agent.get(), agent_shown, min_age, found);
      for (const std::string& sub_name : folder_names(agent.get())) {
        if (const UniqueFd sub = open_folder_at(agent.get(), sub_name); sub.valid()) {
          scan_folder(sub.get(), agent_shown / sub_name, min_age, found);
        }
      }
    }
  }
  for (const std::string_view relative : kSavedIntoFolders) {
    if (const UniqueFd folder = open_folder_at(state.get(), relative); folder.valid()) {
      scan_folder(folder.get(), state_dir / relative, min_age, found);
    }
  }
}

}  // namespace

bool is_save_temp_name(std::string_view name) {
  const std::size_t marker = name.rfind(kTempMarker);
  if (name.size() < 2 || name.front() != '.' || marker == std::string_view::npos || marker < 2) {
    return false;
  }
  const std::string_view suffix = name.substr(marker + kTempMarker.size());
  return suffix.size() == kSuffixDigits &&
         suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::vector<fs::path> list_stale_save_temps(const fs::path& state_dir, std::chrono::seconds min_age) {
  std::vector<fs::path> found;
  scan_state(state_dir, min_age, [&](int, const std::string&, const fs::path& shown) { found.push_back(shown); });
  return found;
}

std::vector<fs::path> remove_stale_save_temps(const fs::path& state_dir) {
  std::vector<fs::path> removed;
  // Removed through the folder it was found in, so a folder swapped for a link meanwhile
  // cannot lead the removal elsewhere.
  scan_state(state_dir, kStaleTempAge, [&](int folder, const std::string& name, const fs::path& shown) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) {
      removed.push_back(shown);
    }
  });
  return removed;
}

}  // namespace store
