#pragma once
// The log centre's files: the fixed catalogue, their description, and readers that take
// lines from the end of a file in a bounded window without reading it whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace logs {

/// Readers walk backwards in chunks of this size...
inline constexpr std::uint64_t kLogChunkBytes = 16 * 1024;
/// ...and read at most about this much per call.
inline constexpr std::uint64_t kLogWindowBytes = 512 * 1024;

/// Where OpenClaw writes its rolling runtime logs (its folder in the shared temporary folder).
inline constexpr std::string_view kRuntimeLogDir = "/tmp/openclaw";

/// kRuntimeLogDir, unless the test-only VEXLAN_RUNTIME_LOG_DIR names another folder:
/// every OpenClaw on the machine writes to the shared one, so tests read their own.
std::filesystem::path runtime_log_dir();

struct LogFileDescriptor {
  std::string id;
  std::string label;
  std::string path;
};

struct LogFileEntry {
  std::string id;
  std::string label;
  std::string path;
  bool exists = false;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> last_modified_ms;
};

struct LogPageRead {
  std::optional<std::uint64_t> next_before_offset;
  std::vector<std::string> lines;  // oldest first
  std::uint64_t bytes_read = 0;
  bool truncated = false;
};

/// The five fixed files of `state_dir`, then the newest runtime log of `runtime_dir` when one is found.
std::vector<LogFileDescriptor> list_log_file_entries(const std::string& state_dir,
                                                     const std::filesystem::path& runtime_dir);

/// The newest "openclaw-*.log" of `runtime_dir` (never "openclaw-gateway.log"). Only a real
/// folder of this user that no one else may write is trusted, and only regular files of the
/// user in it (links are skipped): the folder lies in the temporary folder all users share.
std::optional<std::string> find_runtime_log_file(const std::filesystem::path& runtime_dir);

LogFileEntry describe_log_file(const LogFileDescriptor& descriptor);

/// A file's modification time in milliseconds since 1970 (links followed); none when the file
/// is missing or the time does not fit.
std::optional<std::uint64_t> file_modified_ms(const std::filesystem::path& path);
nlohmann::ordered_json log_file_entry_json(const LogFileEntry& entry);

/// Up to `lines` non-blank lines ending before `before_offset` (the end when none). The first
/// line of a window that does not start the file is dropped as partial.
/// Failures: "打开日志文件失败: {}", "读取日志元数据失败: {}", "定位日志游标失败: {}",
/// "读取日志内容失败: {}".
Result<LogPageRead> read_log_page(const std::filesystem::path& path, std::uint64_t lines,
                                  std::optional<std::uint64_t> before_offset);

/// The last `n` non-blank lines, the window's partial first line kept; empty on any failure.
std::vector<std::string> tail_log_lines(const std::filesystem::path& path, std::uint64_t n);

/// LogFilePage: the entry, the echoed offset and the page read.
nlohmann::ordered_json log_file_page_json(const LogFileEntry& entry,
                                          std::optional<std::uint64_t> before_offset,
                                          const LogPageRead& page);

/// The newest `n` distinct lines over every existing file of the catalogue, in byte order.
std::vector<std::string> gather_log_lines(const std::vector<LogFileDescriptor>& files, std::uint64_t n);

/// Empties the five fixed files (creating missing ones and their folders), then the runtime
/// log. Stops at the first failure: "清空日志失败 ({}): {}", "创建日志文件失败 ({}): {}".
Result<std::string> clear_log_files(const std::string& state_dir,
                                    const std::filesystem::path& runtime_dir);
/// clear_log_files for the current state directory and OpenClaw's runtime-log folder.
Result<std::string> clear_log_files();

}  // namespace logs
