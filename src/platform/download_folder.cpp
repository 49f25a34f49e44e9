/*
 * Picks where a download is saved. download_target asks download_dir for the folder and creates
 * it. download_dir reads XDG_DOWNLOAD_DIR from user-dirs.dirs through xdg_download_dir, and falls
 * back to ~/Downloads or the temporary folder. safe_file_name then cuts the suggested name down to
 * one file name, and free_file_path moves it past any entry already present.
 */
#include "platform/download_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;  // a dangling link takes its name too
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::optional<fs::path> xdg_download_dir(std::string_view user_dirs, const fs::path& home) {
  std::optional<fs::path> found;
  // Each usable XDG_DOWNLOAD_DIR line replaces the result of the one before, so the last one
  // decides. A line naming neither $HOME nor an absolute folder leaves the earlier result as it
  // is.
  while (!user_dirs.empty()) {
    const std::size_t lf = user_dirs.find('\n');
    std::string_view line = store::trim_white_space(user_dirs.substr(0, lf));
    user_dirs = lf == std::string_view::npos ? std::string_view() : user_dirs.substr(lf + 1);
    if (!line.starts_with("XDG_DOWNLOAD_DIR=")) {
      continue;
    }
    line.remove_prefix(std::string_view("XDG_DOWNLOAD_DIR=").size());
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      line = line.substr(1, line.size() - 2);
    }
    fs::path dir;
    // For home /home/a, "$HOME/Downloads" gives /home/a/Downloads and "/srv/dl" stays as written;
    // a relative value such as "Downloads" is skipped.
    if (line == "$HOME") {
      dir = home;
    } else if (line.starts_with("$HOME/")) {
      dir = home / std::string(line.substr(6));
    } else if (line.starts_with("/")) {
      dir = std::string(line);
    } else {
      continue;
    }
    // xdg-user-dirs reads a folder equal to the home folder as unset.
    found = (dir / "").lexically_normal() == (home / "").lexically_normal() ? std::nullopt : std::optional(dir);
  }
  // A "$HOME/" value ends as nullopt too, because the comparison above adds a trailing separator
  // to both sides, so /home/a/ matches /home/a.
  return found;
}

fs::path download_dir() {
  const auto home = store::home_dir();
  if (!home) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it holds an absolute path; an unset, empty or relative value
  // falls back to ~/.config.
  const fs::path config_dir = (config && config[0] == '/') ? fs::path(config) : *home / ".config";
  if (auto dir = xdg_download_dir(read_text(config_dir / "user-dirs.dirs"), *home)) {
    return *dir;
  }
  return *home / "Downloads";
}

std::string safe_file_name(std::string_view suggested) {
  std::string name = store::utf8_lossy(suggested);
  // Only the text after the last slash is kept: "../../etc/passwd" becomes "passwd", and "a/"
  // becomes empty and so "download".
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  std::erase(name, '\0');
  const std::string trimmed(store::trim_white_space(name));
  if (trimmed.empty() || trimmed == "." || trimmed == "..") {
    return "download";
  }
  return trimmed;
}

fs::path free_file_path(const fs::path& dir, const std::string& name) {
  fs::path candidate = dir / name;
  if (!entry_exists(candidate)) {
    return candidate;
  }
  // "report.tar.gz" keeps ".gz" as its extension; a leading dot is part of the stem.
  const std::size_t dot = name.find_last_of('.');
  // With dot > 0, "report.tar.gz" becomes "report.tar (1).gz" and "report" becomes "report (1)".
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (unsigned n = 1;; ++n) {
    candidate = dir / fmt::format("{} ({}){}", stem, n, ext);
    if (!entry_exists(candidate)) {
      return candidate;
    }
  }
}

Result<fs::path> download_target(std::string_view suggested) {
  const fs::path dir = download_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return fail("创建下载目录失败: " + store::os_error_text(ec));
  }
  return free_file_path(dir, safe_file_name(suggested));
}

}  // namespace platform
