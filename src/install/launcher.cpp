/*
 * Generates the shell launcher from an embedded template by putting escaped paths in place of its
 * @-names, and writes it into the user's local bin folder by replacing the old file. It also
 * appends a PATH line to the shell start-up files. write_openclaw_launcher checks that the runtime
 * binary and the entry script exist before it asks launcher_text for the text. ensure_shell_path
 * reads each file in kShellFiles order, has with_shell_path_line compute the new text, and
 * rewrites the file. The first write failure stops it.
 */
#include "install/launcher.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "install/file_ops.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Puts a backslash before each character that stays active inside bash double quotes, so a$b"c
// becomes a\$b\"c. A '}' is escaped only when escape_brace is set.
std::string escape_for_double_quotes(std::string_view text, bool escape_brace) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '$' || c == '`' || c == '\\' || (escape_brace && c == '}')) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

std::string display(const fs::path& path) {
  return store::path_to_display(path);
}

}  // namespace

std::string launcher_text(const fs::path& install_dir, const fs::path& user_bin,
                          const fs::path& node, const fs::path& entry) {
  // At each '@' the fields are tried in array order, and the first name that matches at that
  // position is used.
  const struct {
    std::string_view name;
    std::string value;
  } fields[] = {
      {"@INSTALL_DIR@", escape_for_double_quotes(install_dir.native(), true)},
      {"@USER_BIN@", escape_for_double_quotes(user_bin.native(), false)},
      {"@NODE@", escape_for_double_quotes(node.native(), false)},
      {"@ENTRY@", escape_for_double_quotes(entry.native(), false)},
  };
  // One pass over the template, so a path that happens to hold a field's name stays as it is.
  const std::string_view tpl = launcher_template();
  std::string out;
  std::size_t pos = 0;
  // Substituted text goes straight into out and is never scanned again, so an @-name inside a path
  // is copied as it stands. An '@' that starts no field name is copied as an ordinary character,
  // so "a@b" stays "a@b".
  while (pos < tpl.size()) {
    bool replaced = false;
    if (tpl[pos] == '@') {
      for (const auto& field : fields) {
        if (tpl.substr(pos).starts_with(field.name)) {
          out += field.value;
          pos += field.name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out.push_back(tpl[pos++]);
    }
  }
  return out;
}

Status write_openclaw_launcher() {
  const fs::path bin = store::user_local_bin_dir();
  std::error_code ec;
  // An existing folder is not an error here, so ec stays clear when bin already exists.
  fs::create_directories(bin, ec);
  if (ec) {
    return fail(fmt::format("创建启动入口目录失败: {}", store::os_error_text(ec)));
  }
  const fs::path install_dir = store::managed_openclaw_root();
  const fs::path node = store::managed_node_binary_path();
  const fs::path entry = install_dir / "openclaw.mjs";
  // Both targets are checked before any text is made, so a launcher pointing at a missing binary
  // or script is not written.
  if (!store::path_exists(node)) {
    return fail(fmt::format("生成启动入口失败，Node Runtime 不存在: {}", display(node)));
  }
  if (!store::path_exists(entry)) {
    return fail(fmt::format("生成启动入口失败，OpenClaw 启动文件不存在: {}", display(entry)));
  }
  const std::string text = launcher_text(install_dir, bin, node, entry);

  const fs::path launcher = store::user_openclaw_entry_path();
  // A folder in the way goes to the trash; a file or link there is replaced by the rename, so a
  // terminal starting openclaw meanwhile finds the old launcher or the new one, never none.
  if (fs::is_directory(fs::symlink_status(launcher, ec))) {
    // symlink_status does not follow links, so a link to a folder does not count as a folder; it
    // is left for the rename to replace.
    TRY(remove_path_via_trash(launcher));
  }
  // replace_file_at works relative to this descriptor of bin. If open fails, the fallback branch
  // reads errno before any other call is made.
  const UniqueFd dir(::open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Status written = dir.valid() ? store::replace_file_at(dir.get(), launcher.filename().string(), text, 0755)
                               : fail(store::os_error_text(errno));
  if (!written) {
    return fail(fmt::format("替换启动入口失败 ({}): {}", display(launcher), written.error()));
  }
  return {};
}

// The line counts as present wherever it occurs in the text, even inside a longer line or a
// comment, and then nothing is changed.
std::optional<std::string> with_shell_path_line(std::string_view text) {
  if (text.find(kShellPathLine) != std::string_view::npos) {
    return std::nullopt;
  }
  // Whitespace after the last non-blank character is cut and replaced by one newline before the
  // line is appended. Leading text is kept because the prefix starts at text.data(). Example:
  // "a\n\n\n" becomes "a\n" + line + "\n". Empty or all-blank text becomes just the line and a
  // newline.
  const std::string_view trimmed = store::trim_white_space(text);
  std::string out;
  if (!trimmed.empty()) {
    out.assign(text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) +
                                  trimmed.size()));
    out.push_back('\n');
  }
  out.append(kShellPathLine);
  out.push_back('\n');
  return out;
}

Status ensure_shell_path() {
  const auto home = store::home_dir();
  // With no home folder there are no files to update, and the call counts as a success.
  if (!home) {
    return {};
  }
  for (std::string_view name : kShellFiles) {
    const fs::path path = *home / name;
    bool missing = false;
    // A missing file is read as empty text, so it gets created holding only the PATH line.
    auto bytes = store::read_file_bytes(path, &missing);
    if (!bytes && !missing) {
      logs::get(logs::kInstaller)
          ->warn("跳过无法读取的 shell 配置 ({}): {}", display(path), bytes.error());
      continue;
    }
    const std::string text = bytes ? std::move(*bytes) : std::string();
    if (!store::is_valid_utf8(text)) {
      logs::get(logs::kInstaller)->warn("跳过非 UTF-8 的 shell 配置: {}", display(path));
      continue;
    }
    const auto updated = with_shell_path_line(text);
    if (!updated) {
      continue;
    }
    // A write failure returns at once: later files in the list stay unchanged, and files already
    // written keep their new line.
    if (auto written = store::write_file_atomic(path, *updated); !written) {
      return fail(fmt::format("更新 shell 配置失败: {}", written.error()));
    }
  }
  return {};
}

}  // namespace install
