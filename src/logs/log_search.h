#pragma once
// Keyword search over one log file of the catalogue: one sequential pass that groups lines
// into entries (a header line and its continuation lines) and keeps the last matches.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "logs/log_files.h"

namespace logs {

inline constexpr std::uint64_t kDefaultSearchLimit = 200;

struct LogSearchScan {
  std::vector<std::string> entries;  // the last `limit` matching entries, oldest first
  std::uint64_t total_matches = 0;
};

struct LogSearchResult {
  LogFileEntry file;
  std::string keyword;
  std::vector<std::string> entries;
  std::uint64_t total_matches = 0;
  bool truncated = false;
};

/// True when a line (leading white space already removed) starts a new entry: an RFC 3339
/// time at its start, or a "[" with "]:" or "] " further on.
bool is_log_entry_header(std::string_view line);

/// Scans `path` for entries whose lower-cased text contains `keyword` (lower-cased and trimmed
/// by the caller; not blank). Lines are read without their terminal escapes (colours), so the
/// entries, their headers and the matches are those of the text the logs page shows. Lines
/// that are not valid UTF-8 are decoded with U+FFFD.
/// Failures: "打开日志文件失败: {}", "读取日志内容失败: {}".
Result<LogSearchScan> scan_log_file(const std::filesystem::path& path, std::string_view keyword,
                                    std::uint64_t limit);

/// The search of one catalogue file by id. Failure: "未找到日志文件: {}", or the scan's.
Result<LogSearchResult> search_log_file(const std::vector<LogFileDescriptor>& files,
                                        const std::string& file_id, const std::string& keyword,
                                        std::uint64_t limit);

nlohmann::ordered_json log_search_result_json(const LogSearchResult& result);

}  // namespace logs
