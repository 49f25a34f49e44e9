#pragma once
// Strict JSON reading and the pretty two-space form of the state files.

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "base/result.h"
#include "store/file_write.h"

namespace store {

/// Deepest nesting of arrays and objects a document may have.
inline constexpr int kMaxJsonDepth = json_depth::kMax;

/// Parses strict JSON: no comments, trailing commas, byte-order mark, NUL byte or text after
/// the value, at most kMaxJsonDepth levels. Objects come out sorted by key; of repeated keys
/// the last wins. Fails with the parser's description, which names the line and column.
Result<nlohmann::json> parse_json_strict(std::string_view text);

/// parse_json_strict keeping the members of each object in the order the text gives them,
/// for files another program owns whose entries must come back as they were.
Result<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text);

/// parse_json_strict that also refuses an object naming a member twice ("duplicate member …"),
/// except the object that is the value of the top-level member `repeatable_member`, where the
/// last of equal keys wins.
Result<nlohmann::json> parse_json_unique_keys(std::string_view text,
                                              std::string_view repeatable_member = {});

/// The value at `keys` below `value`, through objects only; null when a step is missing or
/// not an object.
const nlohmann::json* find_json_member(const nlohmann::json& value,
                                       std::initializer_list<std::string_view> keys);

/// The member `key` of the object `parent`, made an empty object when missing or null.
/// Failure "{label} 配置格式无效" when it holds anything else, or `parent` is not an object.
Result<nlohmann::json*> object_member(nlohmann::json& parent, std::string_view key,
                                      std::string_view label);

/// The value with a two-space indent, members sorted, no final newline.
/// Fails with the serialiser's description (invalid UTF-8 in a string).
Result<std::string> to_pretty_json(const nlohmann::json& value);
Result<std::string> to_pretty_json(const nlohmann::ordered_json& value);

/// The parsed file, or none when the path does not exist.
/// Failures: "读取文件失败 ({}): {}", "解析 JSON 失败 ({}): {}".
Result<std::optional<nlohmann::json>> read_json_file(const std::filesystem::path& path);

/// read_json_file for files that hold keys: a parse failure names the line and column but
/// never quotes the text where the parser stopped, which may be part of a key.
Result<std::optional<nlohmann::json>> read_secret_json_file(const std::filesystem::path& path);

/// Writes the value in the pretty form with one final "\n", creating missing folders.
/// A new file is private by default: these files hold keys.
/// Failures: "创建目录失败 ({}): {}", "序列化 JSON 失败 ({}): {}", "写入文件失败 ({}): {}".
Status write_json_file_pretty(const std::filesystem::path& path, const nlohmann::json& value,
                              mode_t new_file_mode = kPrivateFileMode);

/// write_json_file_pretty that leaves a file already holding that text untouched; true when it
/// was written.
Result<bool> write_json_file_pretty_if_changed(const std::filesystem::path& path,
                                               const nlohmann::json& value,
                                               mode_t new_file_mode = kPrivateFileMode);

/// The cause given when a file's bytes are not UTF-8.
inline constexpr std::string_view kNotUtf8Cause = "文件内容不是有效的 UTF-8 文本";

}  // namespace store
