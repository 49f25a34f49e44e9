/*
 * Wraps nlohmann parsing and printing with the checks the state files need and joins them to file
 * reads and writes. parse_checked runs the byte-order mark, NUL and depth checks before
 * Json::parse, optionally with a UniqueKeys callback that throws on a repeated member, and turns
 * every nlohmann exception and duplicate into a failure text. read_json_file_as adds existence and
 * UTF-8 checks around parse_json_strict; write_pretty serialises, appends a newline, creates
 * folders and writes atomically or only when changed.
 */
#include "store/json_file.h"
#include "store/json_member.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/json_depth.h"
#include "store/paths.h"
#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

namespace {

/// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; users need the rest.
std::string parser_description(const std::exception& e) {
  // "[json.exception.parse_error.101] parse error at …" becomes "parse error at …"; a message
  // without "] " is kept whole.
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  return std::string(what);
}

std::string position_error(std::string_view text, std::size_t offset, std::string_view problem) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("parse error at line {}, column {}: {}", line, column, problem);
}

/// Thrown from the parser callback to stop at a member named twice.
struct DuplicateMember {
  std::string name;
};

/// Tracks the member names of every open object and throws at the second of two equal ones,
/// except inside the object that is the value of the top-level member `repeatable`.
class UniqueKeys {
 public:
  // Holds only a view of the name, so its text must outlive the parse.
  explicit UniqueKeys(std::string_view repeatable) : m_repeatable(repeatable) {}

  // Always returns true, so no value is dropped; a duplicate is signalled by throwing, which
  // leaves Json::parse and is caught in parse_checked.
  bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
        // Each object takes its repeatable flag from the key just before it, then the flag is
        // cleared so objects nested inside check their keys again.
        m_open.push_back({{}, m_next_repeatable});
        m_next_repeatable = false;
        break;
      case Event::object_end:
        m_open.pop_back();
        break;
      case Event::key: {
        auto& object = m_open.back();
        const auto& name = parsed.get_ref<const std::string&>();
        // In the repeatable object names are not recorded at all; elsewhere a failed insert means
        // the second of two equal names.
        if (!object.repeatable && !object.names.insert(name).second) {
          throw DuplicateMember{name};
        }
        // Depth 1 is a member of the top-level object; the flag lasts only until the next event,
        // so a member whose value is an array or scalar clears it in the default branch.
        m_next_repeatable = depth == 1 && !m_repeatable.empty() && name == m_repeatable;
        break;
      }
      default:
        m_next_repeatable = false;
        break;
    }
    return true;
  }

 private:
  struct Open {
    std::set<std::string> names;
    bool repeatable = false;
  };
  std::string_view m_repeatable;
  std::vector<Open> m_open;
  bool m_next_repeatable = false;
};

template <class Json>
Result<Json> parse_checked(std::string_view text,
                           const typename Json::parser_callback_t& callback) {
  // nlohmann would skip a byte-order mark silently; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail(position_error(text, 0, "a byte-order mark is not allowed"));
  }
  // The parser takes a NUL byte for the end of the input and would drop what follows it.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail(position_error(text, nul, "a NUL byte is not allowed"));
  }
  // Depth is measured on the raw text before parsing, so a too deeply nested document is refused
  // before the parser reads it.
  if (auto offset = json_depth::too_deep_at(text, kMaxJsonDepth)) {
    return fail(position_error(
        text, *offset, fmt::format("nesting is deeper than {} levels", kMaxJsonDepth)));
  }
  try {
    // ignore_comments false makes a comment a parse error; allow_exceptions makes each failure
    // throw so the catch branches see it.
    return Json::parse(text, callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_description(e));
  } catch (const DuplicateMember& d) {
    return fail(fmt::format("duplicate member \"{}\"", d.name));
  }
}

template <class Json>
Result<std::string> pretty_checked(const Json& value) {
  try {
    // dump throws a type error on a string that is not valid UTF-8, which becomes the failure
    // text.
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_description(e));
  }
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  return parse_checked<nlohmann::json>(text, nullptr);
}

Result<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text) {
  return parse_checked<nlohmann::ordered_json>(text, nullptr);
}

Result<nlohmann::json> parse_json_unique_keys(std::string_view text,
                                              std::string_view repeatable_member) {
  return parse_checked<nlohmann::json>(text, UniqueKeys(repeatable_member));
}

const nlohmann::json* find_json_member(const nlohmann::json& value,
                                       std::initializer_list<std::string_view> keys) {
  // An empty key list yields `value` itself; the walk stops at the first missing step.
  const nlohmann::json* node = &value;
  for (std::string_view key : keys) {
    node = json_member(*node, key);
    if (node == nullptr) {
      return nullptr;
    }
  }
  return node;
}

Result<nlohmann::json*> object_member(nlohmann::json& parent, std::string_view key,
                                      std::string_view label) {
  if (!parent.is_object()) {
    return fail(fmt::format("{} 配置格式无效", label));
  }
  // operator[] adds a missing key as null, which then becomes an empty object, so the parent gains
  // the member; a member holding another type fails unchanged.
  nlohmann::json& member = parent[std::string(key)];
  if (member.is_null()) {
    member = nlohmann::json::object();
  }
  if (!member.is_object()) {
    return fail(fmt::format("{} 配置格式无效", label));
  }
  return &member;
}

Result<std::string> to_pretty_json(const nlohmann::json& value) {
  return pretty_checked(value);
}

Result<std::string> to_pretty_json(const nlohmann::ordered_json& value) {
  return pretty_checked(value);
}

namespace {

/// nlohmann ends a parse error with "; last read: '…'", the text where it stopped.
std::string without_quoted_input(std::string message) {
  // Everything from "; last read:" on is cut, so "syntax error …; last read: 'abc'" keeps only
  // "syntax error …".
  if (auto at = message.find("; last read:"); at != std::string::npos) {
    message.erase(at);
  }
  return message;
}

Result<std::optional<nlohmann::json>> read_json_file_as(const fs::path& path, bool secret) {
  // A path that does not exist gives an empty optional, not an error; every later failure carries
  // the path as shown.
  if (!path_exists(path)) {
    return std::optional<nlohmann::json>();
  }
  const std::string shown = path_to_display(path);
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    return fail(fmt::format("读取文件失败 ({}): {}", shown, bytes.error()));
  }
  if (!is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取文件失败 ({}): {}", shown, kNotUtf8Cause));
  }
  auto parsed = parse_json_strict(*bytes);
  if (!parsed) {
    return fail(fmt::format("解析 JSON 失败 ({}): {}", shown,
                            secret ? without_quoted_input(parsed.error()) : parsed.error()));
  }
  return std::optional<nlohmann::json>(std::move(*parsed));
}

}  // namespace

Result<std::optional<nlohmann::json>> read_json_file(const fs::path& path) {
  return read_json_file_as(path, false);
}

Result<std::optional<nlohmann::json>> read_secret_json_file(const fs::path& path) {
  return read_json_file_as(path, true);
}

namespace {

Result<bool> write_pretty(const fs::path& path, const nlohmann::json& value, mode_t new_file_mode,
                          bool keep_unchanged) {
  auto text = to_pretty_json(value);
  if (!text) {
    return fail(fmt::format("序列化 JSON 失败 ({}): {}", path_to_display(path), text.error()));
  }
  // The newline is part of the compared text, so a file already holding the same text with it is
  // left alone.
  text->push_back('\n');
  if (auto created = create_parent_dirs(path); !created) {
    return fail(fmt::format("创建目录失败 ({}): {}", path_to_display(path.parent_path()),
                            created.error()));
  }
  // keep_unchanged compares first and gives false for an untouched file; otherwise the write
  // always happens and map turns its success into true.
  auto written = keep_unchanged
                     ? write_file_if_changed(path, *text, new_file_mode)
                     : write_file_atomic(path, *text, new_file_mode).map([] { return true; });
  if (!written) {
    return fail(fmt::format("写入文件失败 ({}): {}", path_to_display(path), written.error()));
  }
  return *written;
}

}  // namespace

Status write_json_file_pretty(const fs::path& path, const nlohmann::json& value,
                              mode_t new_file_mode) {
  TRY(write_pretty(path, value, new_file_mode, false));
  return {};
}

Result<bool> write_json_file_pretty_if_changed(const fs::path& path, const nlohmann::json& value,
                                               mode_t new_file_mode) {
  return write_pretty(path, value, new_file_mode, true);
}

}  // namespace store
