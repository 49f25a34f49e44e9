#pragma once
// The environment file `env` of the state directory: lines of `export KEY="value"` that
// OpenClaw processes load and shell scripts source.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace store {

/// The file's lines: split at "\n", a "\r" before it dropped, no empty line after a final break.
std::vector<std::string_view> split_env_lines(std::string_view text);

/// Empty when `KEY="value"` is safe to write for a shell that sources the file; else the
/// reason: the key must match [A-Za-z_][A-Za-z0-9_]*, and the value may not hold `"`, `\`,
/// `$`, a backquote, CR or LF, and must be UTF-8.
std::string check_env_assignment(std::string_view key, std::string_view value);

/// Sets one variable: replaces the first line starting with `export KEY=` or appends one.
/// Refuses unsafe keys and values, and a file that exists but is unreadable or not UTF-8.
/// The failure is the cause alone; callers word the action.
Status set_env_file_value(const std::filesystem::path& path, std::string_view key,
                          std::string_view value);

/// The value of the first line that, trimmed, starts with `export KEY=`, with surrounding
/// quotes removed; none when the file cannot be read or holds no such line.
std::optional<std::string> get_env_file_value(const std::filesystem::path& path,
                                              std::string_view key);

/// Removes every line starting with `export KEY=`; a missing file is written empty.
/// Fails like set_env_file_value for an unreadable file.
Status remove_env_file_value(const std::filesystem::path& path, std::string_view key);

/// Every `NAME=value` of the state directory's env file (a later name wins); empty when
/// the file cannot be read.
std::map<std::string, std::string> read_env_file_map();

}  // namespace store
