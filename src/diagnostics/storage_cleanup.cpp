/*
 * Builds the storage overview from fixed kind descriptions and fresh measurements, and clears the
 * four clearable targets on request. get_storage_cleanup_overview measures one set of locations
 * per kind, in the order of cleanup_item_kinds. It turns each pair into an item through
 * build_cleanup_item and sums the sizes of clearable items into a total that stops at its maximum
 * instead of wrapping. The temp and download lists are recomputed by both the overview and
 * clear_storage_cleanup_target, so a clear removes whatever matches at call time, not what the
 * overview showed.
 */
#include "diagnostics/storage_cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "logs/log_files.h"
#include "logs/operation_log.h"
#include "store/config_document.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/scratch.h"
#include "store/stale_temp.h"
#include "store/text.h"

namespace diagnostics {
namespace fs = std::filesystem;

namespace {

// Milliseconds in one day; the recommendation compares an item's age against seven of these.
constexpr std::uint64_t kDayMs = 86'400'000;

// Leftover scratch entries are matched by prefix only, so a name such as
// "vexlan-skill-install-abc" matches the last entry.
constexpr std::string_view kTempInstallPrefixes[] = {
    "vexlan-openclaw-install", "vexlan-openclaw-node-runtime", "vexlan-uninstall-trash",
    "vexlan-skill-install-"};

// Wall-clock milliseconds since the epoch. It is none when the clock reads before 1970, which
// makes build_cleanup_item skip the age advice.
std::optional<std::uint64_t> now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(ms);
}

// Names gathered before a read error are kept, so a partial listing can still be used alongside
// entry_error.
struct Listing {
  std::vector<std::string> names;
  int error = 0;        // the folder could not be opened
  int entry_error = 0;  // an entry could not be read
};

// errno is reset before every readdir because readdir returns null both at the end and on error,
// and only a non-zero errno tells the two apart. The dot entries are dropped so callers can join
// names straight onto the folder.
Listing list_names(const fs::path& folder) {
  Listing listing;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    listing.error = errno;
    return listing;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      listing.names.emplace_back(name);
    }
    errno = 0;
  }
  listing.entry_error = errno;
  ::closedir(dir);
  return listing;
}

/// The scratch root when it is a folder of this user reached without a link.
std::optional<fs::path> trusted_scratch_root() {
  auto root = store::private_scratch_root_location();
  if (!root) {
    return std::nullopt;
  }
  struct stat st {};
  // lstat is used so that a root which is itself a symlink fails the S_ISDIR test. A root owned by
  // another effective user is refused as well.
  if (::lstat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  return root;
}

bool is_temp_install_name(std::string_view name) {
  return std::any_of(std::begin(kTempInstallPrefixes), std::end(kTempInstallPrefixes),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Removes the paths in order and stops at the first failure, leaving earlier removals done. On
// success the reply is formatted at run time with the number of paths, so 3 paths put 3 into its
// placeholder.
Result<std::string> remove_all_of(const std::vector<fs::path>& paths, std::string_view reply) {
  for (const auto& path : paths) {
    TRY(remove_storage_path(path));
  }
  return fmt::format(fmt::runtime(reply), paths.size());
}

// The folder is created first, so an absent cache clears to success. An error opening the folder
// stops before any removal. A read error partway through is reported only after the names already
// listed have been removed.
Result<std::string> clear_package_cache() {
  const fs::path folder = store::package_cache_dir();
  const std::string shown = store::path_to_display(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return fail(fmt::format("创建目录失败 ({}): {}", shown, store::os_error_text(ec)));
  }
  const Listing listing = list_names(folder);
  if (listing.error != 0) {
    return fail(fmt::format("读取目录失败 ({}): {}", shown, store::os_error_text(listing.error)));
  }
  for (const auto& name : listing.names) {
    TRY(remove_storage_path(folder / name));
  }
  if (listing.entry_error != 0) {
    return fail(fmt::format("读取目录项失败 ({}): {}", shown, store::os_error_text(listing.entry_error)));
  }
  return std::string("已清理下载缓存");
}

}  // namespace

// Built once on first call and shared. Its order is the item order and must match the measured
// list in get_storage_cleanup_overview, which is indexed in parallel. The four clearable ids are
// exactly the targets clear_storage_cleanup_target accepts.
const std::vector<CleanupItemKind>& cleanup_item_kinds() {
  static const std::vector<CleanupItemKind> kinds = {
      {"logs", "运行日志", "清空管理端与 OpenClaw 网关日志，适合排查后觉得日志过大时手动回收。", true, false},
      {"package-cache", "下载缓存", "删除安装器下载过的 Node/OpenClaw 压缩包缓存，需要时会自动重新下载。", true,
       true},
      {"temp-files", "临时安装目录", "清理系统临时目录里遗留的安装、卸载、技能安装中转目录。", true, false},
      {"download-temp", "残留下载临时文件", "清理下载中断后留下的 `.download-*` 文件，不影响正式安装包。", true,
       false},
      {"skills-overview", "Skills 占用", "统计已安装 skills、本地 bundle 与相关注册表文件的总体占用。", false,
       false},
      {"memory-overview", "Memory 占用", "统计 MEMORY、DREAMS 和 memory 目录的总体占用。", false, false},
      {"media-overview", "媒体文件",
       "统计 media 目录下的附件、生成图片和其它媒体文件占用，支持按文件查看后手动清理。", false, true},
      {"workspace-overview", "Workspace 占用",
       "统计当前默认工作空间目录大小，帮助判断是否由工作区文件导致占用增加。", false, true},
  };
  return kinds;
}

StorageCleanupItem build_cleanup_item(const CleanupItemKind& kind, const std::string& path,
                                      const PathUsage& usage, std::optional<std::uint64_t> now_ms) {
  StorageCleanupItem item;
  item.id = kind.id;
  item.title = kind.title;
  item.description = kind.description;
  item.path = path;
  item.size_bytes = usage.size_bytes;
  item.entry_count = usage.entry_count;
  // The measured root folder is taken off the entry count. The > 0 check keeps the unsigned count
  // from wrapping below zero.
  if (kind.subtract_root && item.entry_count > 0) {
    --item.entry_count;
  }
  item.can_clear = kind.can_clear;
  item.last_updated_ms = usage.last_modified_ms;
  // Zero bytes or zero entries each count as empty, so a measurement with entries but no bytes
  // still reads as having nothing.
  if (usage.size_bytes == 0 || usage.entry_count == 0) {
    item.recommendation = kind.can_clear ? "当前没有可清理内容" : "当前没有检测到占用";
  } else if (!kind.can_clear) {
    item.recommendation = "仅展示占用，不在这里直接清理";
  } else if (usage.last_modified_ms && now_ms) {
    // The age is clamped to 0 when the modification time lies in the future. Example: 10 days
    // gives an age of 864,000,000 ms and 10 days, which reaches 7 days, so the item is marked
    // recommended. An age of 6.9 days gives 6 days and no recommendation.
    const std::uint64_t age = *now_ms > *usage.last_modified_ms ? *now_ms - *usage.last_modified_ms : 0;
    const std::uint64_t days = age / kDayMs;
    if (age >= 7 * kDayMs) {
      item.recommendation = fmt::format("最近 {} 天未更新，建议优先清理", days);
      item.recommended = true;
    } else {
      item.recommendation = fmt::format("最近 {} 天内仍有更新，可按需清理", days);
    }
  } else {
    item.recommendation = "可按需清理";
  }
  return item;
}

// An unreadable configuration arrives as a null pointer. The value is trimmed before the checks. A
// relative path, a bare "~", or "~/..." without a known home all fall back, as do a non-object
// config and a non-string value.
fs::path default_workspace_dir(const nlohmann::json* config, const std::optional<fs::path>& home,
                               const fs::path& state_dir) {
  const fs::path fallback = state_dir / "workspace";
  if (config == nullptr) {
    return fallback;
  }
  const nlohmann::json::json_pointer pointer("/agents/defaults/workspace");
  if (!config->is_object() || !config->contains(pointer) || !config->at(pointer).is_string()) {
    return fallback;
  }
  const std::string value(store::trim_white_space(config->at(pointer).get_ref<const std::string&>()));
  if (value.starts_with("/")) {
    return value;
  }
  if (value.starts_with("~/") && home) {
    return *home / value.substr(2);
  }
  return fallback;
}

std::vector<fs::path> list_temp_install_dirs() {
  std::vector<fs::path> paths;
  const auto root = trusted_scratch_root();
  if (!root) {
    return paths;
  }
  for (const auto& name : list_names(*root).names) {
    // Names that are not valid UTF-8 are skipped. A listing error just yields fewer entries, or
    // none.
    if (store::is_valid_utf8(name) && is_temp_install_name(name)) {
      paths.push_back(*root / name);
    }
  }
  return paths;
}

std::vector<fs::path> list_download_temp_files() {
  std::vector<fs::path> paths;
  const fs::path folder = store::package_cache_dir();
  for (const auto& name : list_names(folder).names) {
    // ".download-" may appear anywhere in the name, not only at its start, and the entry kind is
    // not checked.
    if (store::is_valid_utf8(name) && name.find(".download-") != std::string::npos) {
      paths.push_back(folder / name);
    }
  }
  return paths;
}

StorageCleanupOverview get_storage_cleanup_overview() {
  const fs::path state = store::openclaw_state_dir();
  const fs::path cache = store::package_cache_dir();
  const auto scratch = store::private_scratch_root_location();
  const fs::path media = storage_media_dir();
  auto config = store::read_openclaw_config();
  const fs::path workspace = default_workspace_dir(config ? &*config : nullptr, store::home_dir(), state);

  fs::path dreams = state / "DREAMS.md";
  // The memory item uses DREAMS.md when lstat finds it; otherwise it uses dreams.md, whether or
  // not that file exists.
  if (struct stat st {}; ::lstat(dreams.c_str(), &st) != 0) {
    dreams = state / "dreams.md";
  }

  const std::string state_text = store::path_to_display(state);
  const std::string cache_text = store::path_to_display(cache);
  const std::string scratch_text = scratch ? store::path_to_display(*scratch) : std::string();
  // The temp-files item combines the scratch install folders with interrupted-save temporaries
  // from the state folder, yet it shows only the scratch root as its path.
  std::vector<fs::path> temp_files = list_temp_install_dirs();
  for (auto& stale : store::list_stale_save_temps(state)) {
    temp_files.push_back(std::move(stale));
  }
  // One entry per kind, in the order of cleanup_item_kinds. The loop below pairs entries with
  // kinds by position, so a new kind needs an entry at the same place here.
  const std::vector<std::pair<std::string, PathUsage>> measured = {
      {state_text, combined_path_usage({logs::manager_log_path(), state / "logs" / "gateway.log",
                                        state / "logs" / "gateway.err.log", state / "stdout.log",
                                        state / "stderr.log"})},
      {cache_text, path_usage(cache)},
      {scratch_text, combined_path_usage(temp_files)},
      {cache_text, combined_path_usage(list_download_temp_files())},
      {state_text, combined_path_usage({state / "skills", state / "local-skill-bundles",
                                        state / "skill-config-schemas.json",
                                        state / "local-skill-metadata.json", state / "local-skill-state.json"})},
      {state_text, combined_path_usage({state / "MEMORY.md", dreams, state / "memory"})},
      {store::path_to_display(media), path_usage(media)},
      {store::path_to_display(workspace), path_usage(workspace)},
  };

  StorageCleanupOverview overview;
  overview.config_dir = state_text;
  overview.temp_dir = scratch_text;
  // One clock reading is shared by all items, so their ages are measured against the same moment.
  const auto now = now_millis();
  const auto& kinds = cleanup_item_kinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    overview.items.push_back(build_cleanup_item(kinds[i], measured[i].first, measured[i].second, now));
    if (kinds[i].can_clear) {
      const std::uint64_t size = overview.items.back().size_bytes;
      // When adding the size would pass UINT64_MAX, the total stays at UINT64_MAX instead of
      // wrapping.
      overview.total_reclaimable_bytes = overview.total_reclaimable_bytes > UINT64_MAX - size
                                             ? UINT64_MAX
                                             : overview.total_reclaimable_bytes + size;
    }
  }
  return overview;
}

// Keys are written in insertion order, and a missing last-update time becomes JSON null.
nlohmann::ordered_json to_json(const StorageCleanupOverview& overview) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : overview.items) {
    items.push_back({{"id", item.id},
                     {"title", item.title},
                     {"description", item.description},
                     {"path", item.path},
                     {"sizeBytes", item.size_bytes},
                     {"entryCount", item.entry_count},
                     {"canClear", item.can_clear},
                     {"recommended", item.recommended},
                     {"recommendation", item.recommendation},
                     {"lastUpdatedMs", item.last_updated_ms ? nlohmann::ordered_json(*item.last_updated_ms)
                                                            : nlohmann::ordered_json(nullptr)}});
  }
  return {{"configDir", overview.config_dir},
          {"tempDir", overview.temp_dir},
          {"totalReclaimableBytes", overview.total_reclaimable_bytes},
          {"items", std::move(items)}};
}

// Each target recomputes what to remove at call time, and an unknown target fails without touching
// anything.
Result<std::string> clear_storage_cleanup_target(const std::string& target) {
  if (target == "logs") {
    TRY(logs::clear_log_files());
    return std::string("已清空运行日志");
  }
  if (target == "package-cache") {
    return clear_package_cache();
  }
  if (target == "temp-files") {
    std::string reply = TRY(remove_all_of(list_temp_install_dirs(), "已清理 {} 个临时安装目录"));
    // Save temporaries are removed only after every scratch folder removal has succeeded. Their
    // display names are then appended to the reply.
    const auto removed = store::remove_stale_save_temps(store::openclaw_state_dir());
    if (!removed.empty()) {
      std::vector<std::string> shown;
      for (const auto& path : removed) {
        shown.push_back(store::path_to_display(path));
      }
      reply += fmt::format("，已删除 {} 个中断保存留下的临时文件: {}", removed.size(), fmt::join(shown, ", "));
    }
    return reply;
  }
  if (target == "download-temp") {
    return remove_all_of(list_download_temp_files(), "已清理 {} 个残留下载临时文件");
  }
  return fail(fmt::format("不支持的清理目标: {}", target));
}

}  // namespace diagnostics
