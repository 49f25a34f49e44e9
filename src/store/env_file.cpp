#include "store/env_file.h"

#include <mutex>

#include <fmt/format.h>

#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Every writer reads the whole file and rewrites it; one at a time, or a change is lost.
std::mutex g_env_file_mutex;

std::string key_prefix(std::string_view key) {
  return fmt::format("export {}=", key);
}

/// The file as text for a reader: none when it cannot be read or is not UTF-8.
std::optional<std::string> read_for_lookup(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

/// The file as text for a writer: empty when missing; a failure when it exists but cannot be
/// read as text, so that rewriting does not throw its lines away.
Result<std::string> read_for_rewrite(const fs::path& path) {
  bool missing = false;
  auto bytes = read_file_bytes(path, &missing);
  if (!bytes) {
    if (missing) {
      return std::string();
    }
    return fail(fmt::format("读取环境文件失败 ({}): {}", path_to_display(path), bytes.error()));
  }
  if (!is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取环境文件失败 ({}): {}", path_to_display(path), kNotUtf8Cause));
  }
  return std::move(*bytes);
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out.append(lines[i]);
  }
  return out;
}

std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == c) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view unquote(std::string_view text) {
  return trim_char(trim_char(text, '"'), '\'');
}

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

std::vector<std::string_view> split_env_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string check_env_assignment(std::string_view key, std::string_view value) {
  bool key_ok = !key.empty() && is_name_start(key.front());
  for (char c : key) {
    key_ok = key_ok && (is_name_start(c) || (c >= '0' && c <= '9'));
  }
  if (!key_ok) {
    return fmt::format("环境变量名无效: \"{}\"（只能包含字母、数字和下划线，且不能以数字开头）",
                       utf8_lossy(key));
  }
  // Inside double quotes a shell still expands $ and backquotes and reads \ and " specially;
  // CR and LF would split the line. The value itself never goes into the message.
  if (value.find_first_of("\"\\$`\r\n") != std::string_view::npos) {
    return fmt::format("环境变量 {} 的值不能包含双引号、反斜杠、$、反引号或换行符", key);
  }
  // Every reader refuses a file that is not UTF-8: one such value would hide all the others.
  if (!is_valid_utf8(value)) {
    return fmt::format("环境变量 {} 的值不是有效的 UTF-8 文本", key);
  }
  return {};
}

Status set_env_file_value(const fs::path& path, std::string_view key, std::string_view value) {
  if (std::string problem = check_env_assignment(key, value); !problem.empty()) {
    return fail(std::move(problem));
  }
  std::lock_guard lock(g_env_file_mutex);
  const std::string text = TRY(read_for_rewrite(path));
  std::vector<std::string_view> lines = split_env_lines(text);
  const std::string prefix = key_prefix(key);
  const std::string new_line = fmt::format("{}\"{}\"", prefix, value);
  bool replaced = false;
  for (auto& line : lines) {
    if (line.starts_with(prefix)) {
      line = new_line;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    lines.push_back(new_line);
  }
  return write_file_creating_dirs(path, join_lines(lines), kPrivateFileMode);
}

std::optional<std::string> get_env_file_value(const fs::path& path, std::string_view key) {
  auto text = read_for_lookup(path);
  if (!text) {
    return std::nullopt;
  }
  const std::string prefix = key_prefix(key);
  for (std::string_view line : split_env_lines(*text)) {
    line = trim_white_space(line);
    if (!line.starts_with(prefix)) {
      continue;
    }
    while (line.starts_with(prefix)) {
      line.remove_prefix(prefix.size());
    }
    return std::string(unquote(line));
  }
  return std::nullopt;
}

Status remove_env_file_value(const fs::path& path, std::string_view key) {
  std::lock_guard lock(g_env_file_mutex);
  const std::string text = TRY(read_for_rewrite(path));
  const std::string prefix = key_prefix(key);
  std::vector<std::string_view> kept;
  for (std::string_view line : split_env_lines(text)) {
    if (!line.starts_with(prefix)) {
      kept.push_back(line);
    }
  }
  return write_file_creating_dirs(path, join_lines(kept), kPrivateFileMode);
}

std::map<std::string, std::string> read_env_file_map() {
  std::map<std::string, std::string> map;
  auto text = read_for_lookup(openclaw_env_file_path());
  if (!text) {
    return map;
  }
  for (std::string_view line : split_env_lines(*text)) {
    line = trim_white_space(line);
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    if (line.starts_with("export ")) {
      line.remove_prefix(7);
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    map.insert_or_assign(std::string(trim_white_space(line.substr(0, eq))),
                         std::string(unquote(trim_white_space(line.substr(eq + 1)))));
  }
  return map;
}

}  // namespace store
