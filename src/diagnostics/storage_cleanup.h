#pragma once
// The storage overview: eight fixed items measured afresh on every call, four of which
// can be cleared.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "diagnostics/storage_usage.h"

namespace diagnostics {

struct StorageCleanupItem {
  std::string id;
  std::string title;
  std::string description;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::uint64_t entry_count = 0;
  bool can_clear = false;
  bool recommended = false;
  std::string recommendation;
  std::optional<std::uint64_t> last_updated_ms;
};

struct StorageCleanupOverview {
  std::string config_dir;
  std::string temp_dir;
  std::uint64_t total_reclaimable_bytes = 0;
  std::vector<StorageCleanupItem> items;
};

/// The fixed texts of one item and how its measurement is counted.
struct CleanupItemKind {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  bool can_clear;
  bool subtract_root;  // the measured root folder is not counted as an entry
};

/// The eight kinds in overview order.
const std::vector<CleanupItemKind>& cleanup_item_kinds();

/// An item from its raw measurement: the advice text, the 7-day recommendation against
/// `now_ms` (none when the clock is before 1970) and the entry count less the root folder.
StorageCleanupItem build_cleanup_item(const CleanupItemKind& kind, const std::string& path,
                                      const PathUsage& usage, std::optional<std::uint64_t> now_ms);

/// The default workspace: agents.defaults.workspace of `config` when it is absolute or
/// starts with "~/" (and `home` is known), else {state}/workspace.
std::filesystem::path default_workspace_dir(const nlohmann::json* config,
                                            const std::optional<std::filesystem::path>& home,
                                            const std::filesystem::path& state_dir);

/// The entries of the private scratch root left by installs, uninstalls and skill installs,
/// in listing order. Empty when the root is missing, unreadable, a link or not the user's.
std::vector<std::filesystem::path> list_temp_install_dirs();

/// The entries of the download cache whose names hold ".download-", in listing order.
std::vector<std::filesystem::path> list_download_temp_files();

/// Measures the eight items now.
StorageCleanupOverview get_storage_cleanup_overview();
nlohmann::ordered_json to_json(const StorageCleanupOverview& overview);

/// Clears "logs", "package-cache", "temp-files" or "download-temp"; the confirmation text.
/// Stops at the first failure; what was removed stays removed.
Result<std::string> clear_storage_cleanup_target(const std::string& target);

}  // namespace diagnostics
