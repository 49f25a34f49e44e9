#pragma once
// Where files the page downloads are saved: the user's download folder, under a name no file
// there has yet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

/// The XDG_DOWNLOAD_DIR line of a user-dirs.dirs text, with "$HOME" put in; none when the
/// line is absent, names no absolute folder, or names the home folder itself.
std::optional<std::filesystem::path> xdg_download_dir(std::string_view user_dirs, const std::filesystem::path& home);

/// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs (in XDG_CONFIG_HOME, else
/// ~/.config), else ~/Downloads; the temporary folder when there is no home folder.
std::filesystem::path download_dir();

/// The suggested name reduced to one plain file name (no folders, no "." or ".."), "download"
/// when nothing is left.
std::string safe_file_name(std::string_view suggested);

/// `name` in `dir`, or the first of "stem (1).ext", "stem (2).ext" … that no entry of `dir` takes.
std::filesystem::path free_file_path(const std::filesystem::path& dir, const std::string& name);

/// Both of the above: where a download suggested as `suggested` is saved. The folder is made
/// when missing. Failure: "创建下载目录失败: {}".
Result<std::filesystem::path> download_target(std::string_view suggested);

}  // namespace platform
