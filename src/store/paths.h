#pragma once
// OpenClaw's locations and the small path helpers. Every call reads the
// environment and the home folder afresh; nothing is cached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace store {

/// A user's entry in the user database.
struct UserEntry {
  unsigned uid = 0;
  unsigned gid = 0;
  std::string name;
  std::filesystem::path home;
};

/// The user database's entry for `uid`; none when the lookup fails or finds nothing.
std::optional<UserEntry> user_entry(unsigned uid);

/// The home folder: HOME when set and not empty, else the user database's entry; none when unknown.
std::optional<std::filesystem::path> home_dir();

std::string openclaw_state_dir();
std::string openclaw_config_path();
std::string openclaw_env_file_path();
std::filesystem::path openclaw_cache_dir();
std::filesystem::path package_cache_dir();
std::filesystem::path managed_openclaw_root();
std::filesystem::path managed_runtime_dir();
std::filesystem::path managed_node_binary_path();
std::filesystem::path user_local_bin_dir();
std::filesystem::path user_openclaw_entry_path();

/// The platform this build runs on: "linux".
std::string_view platform_name();

/// A path the user typed, made absolute (relative paths are taken from the state directory).
std::optional<std::filesystem::path> expand_user_path(std::string_view text);

/// Lexical normalisation, then the canonical form when the path exists.
std::filesystem::path normalize_path(const std::filesystem::path& path);

/// True when both name the same file (device and inode, links followed), or when they are
/// equal after lexical normalisation (a trailing separator ignored).
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

/// True when the text holds neither "/" nor "\".
bool is_bare_file_name(std::string_view text);

/// True when `path` is `folder` or lies below it, compared by whole components (a sibling whose
/// name merely begins with the folder's does not). False for an empty folder.
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);

/// True when the path's metadata can be read, following symbolic links.
bool path_exists(const std::filesystem::path& path);

/// A new gateway token: 48 lower-case hexadecimal characters.
std::string generate_gateway_token();

/// A path as display text (invalid UTF-8 becomes U+FFFD).
std::string path_to_display(const std::filesystem::path& path);

/// The folder or file a picker should open at for what the user typed: the nearest existing
/// ancestor (the folder of a file when `directory`); none for blank text or a web address.
std::optional<std::string> resolve_dialog_default_path(std::string_view raw_path, bool directory);

}  // namespace store
