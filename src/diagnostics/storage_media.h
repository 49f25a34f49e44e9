#pragma once
// The files of OpenClaw's media folder: listed one by one, largest first, and deleted by
// their paths below the folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace diagnostics {

struct StorageMediaFile {
  std::string name;
  std::string relative_path;  // also the id
  std::string directory;
  std::string category;
  std::string extension;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> modified_ms;
};

struct StorageMediaOverview {
  std::string root_path;
  std::uint64_t total_size_bytes = 0;
  std::vector<StorageMediaFile> files;
};

/// The lower-cased text after the last dot of a file name; empty when there is none or the
/// only dot starts the name.
std::string media_extension(std::string_view name);

/// "图片", "视频", "音频", "文档", "压缩包" or "其他" for a lower-cased extension.
std::string_view media_category(std::string_view extension);

/// The regular files below `media_dir` (links and special files left out, nothing followed,
/// unreadable folders and paths that are not UTF-8 skipped), appended in walk order.
void list_media_files(const std::filesystem::path& media_dir, std::vector<StorageMediaFile>& out);

/// Larger first, then newer first (files without a time last), then by path bytes.
void sort_media_files(std::vector<StorageMediaFile>& files);

/// The media folder's files, sorted.
StorageMediaOverview get_storage_media_overview();
nlohmann::ordered_json to_json(const StorageMediaOverview& overview);

/// Deletes the regular files named by paths below `media_dir`, in order; "已删除 {} 个媒体文件".
/// A path that is empty, climbs out, or passes through a link fails the call at that path;
/// missing paths and folders are skipped without counting.
Result<std::string> delete_media_files(const std::filesystem::path& media_dir,
                                       const std::vector<std::string>& relative_paths);

/// delete_media_files on the current media folder.
Result<std::string> delete_storage_media_files(const std::vector<std::string>& relative_paths);

}  // namespace diagnostics
