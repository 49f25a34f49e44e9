#include "store/stale_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kSuffixDigits = 12;

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect(const fs::path& folder, std::chrono::seconds min_age, std::vector<fs::path>& out) {
  std::error_code ec;
  const std::time_t now = std::time(nullptr);
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (!is_save_temp_name(path.filename().string())) {
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    if (now - st.st_mtime >= min_age.count()) {
      out.push_back(path);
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
  if (!is_folder(state_dir)) {
    return found;
  }
  collect(state_dir, min_age, found);
  const fs::path agents = state_dir / "agents";
  if (!is_folder(agents)) {
    return found;
  }
  std::error_code ec;
  for (fs::directory_iterator agent(agents, ec); !ec && agent != fs::directory_iterator(); agent.increment(ec)) {
    if (!is_folder(agent->path())) {
      continue;
    }
    collect(agent->path(), min_age, found);
    std::error_code inner_ec;
    for (fs::directory_iterator sub(agent->path(), inner_ec);
         !inner_ec && sub != fs::directory_iterator(); sub.increment(inner_ec)) {
      if (is_folder(sub->path())) {
        collect(sub->path(), min_age, found);
      }
    }
  }
  return found;
}

std::vector<fs::path> remove_stale_save_temps(const fs::path& state_dir) {
  std::vector<fs::path> removed;
  for (const fs::path& path : list_stale_save_temps(state_dir)) {
    if (::unlink(path.c_str()) == 0) {
      removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace store
