/*
 * Creates and checks XDG autostart desktop entries for two ways of starting at login, both in one
 * autostart directory. The shell's login item, "vexlan.desktop", launches the executable with no
 * arguments. The service entry, named from kIdentifier, runs the helper program beside the
 * executable with kAutostartFlag. Each Exec line is quoted through desktop_exec_arg, and the
 * service entry's state is read by searching its text for that same quoted helper path. The
 * LaunchAgent property list and XML escaping are text builders only and touch no files.
 */
#include "app/autostart.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/app_context.h"
#include "app/mode.h"
#include "base/log.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; a relative value is ignored
// in favour of the home directory's .config/autostart. This fails only when no home directory can
// be found.
Result<fs::path> autostart_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && config[0] == '/') {
    return fs::path(config) / "autostart";
  }
  auto home = store::home_dir();
  if (!home) {
    return fail("获取用户目录失败，无法配置 macOS 启动项");
  }
  return *home / ".config" / "autostart";
}

// Rejecting non-UTF-8 content here means the substring searches that follow always run on text.
Result<std::string> read_text(const fs::path& path) {
  auto bytes = TRY(store::read_file_bytes(path));
  if (!store::is_valid_utf8(bytes)) {
    return fail("stream did not contain valid UTF-8");
  }
  return bytes;
}

// The logger is fetched from the registry on every call, under the autostart channel.
std::shared_ptr<spdlog::logger> log() { return logs::get(logs::kAutostart); }

}  // namespace

// Each input character is replaced once, so an ampersand produced by another replacement is never
// escaped again: "a<&" becomes "a&lt;&amp;". Multibyte UTF-8 bytes pass through unchanged.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the executable comes from the caller and must already be escaped; kIdentifier and
// kAutostartFlag are inserted as they are.
std::string launch_agent_plist(std::string_view escaped_exe) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>{}</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>{}</string>\n"
      "    <string>{}</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>KeepAlive</key>\n"
      "  <false/>\n"
      "  <key>LimitLoadToSessionType</key>\n"
      "  <string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n",
      kIdentifier, escaped_exe, kAutostartFlag);
}

// Example: "/opt/my app" contains a space, so it becomes "\"/opt/my app\"". "a$b" becomes
// "\"a\$b\"" in the first pass and "\"a\\\\$b\"" in the second, which doubles that backslash. An
// unquoted "50%" becomes "50%%", and an empty argument becomes a pair of quotes.
std::string desktop_exec_arg(std::string_view arg) {
  // Desktop entries: reserved characters need double quotes, inside which " ` $ \ are
  // backslash-escaped; the value itself escapes backslashes once more, and % is doubled.
  const bool needs_quotes = arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") !=
                                               std::string_view::npos;
  std::string quoted;
  if (needs_quotes) quoted += '"';
  for (char c : arg) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  // This second pass covers the whole quoted text, including the backslashes the first pass added.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Only `exe` is quoted; `args_line` is appended verbatim, so the caller must pass it already in
// Exec form. `name` and `label` are written unescaped.
std::string autostart_desktop_entry(std::string_view name, std::string_view exe,
                                    std::string_view args_line, std::string_view label) {
  std::string exec = desktop_exec_arg(exe);
  if (!args_line.empty()) {
    exec += " ";
    exec += args_line;
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "Hidden=false\n"
      "NoDisplay=false\n"
      "X-GNOME-Autostart-enabled=true\n"
      "X-Vexlan-Label={}\n",
      name, exec, label);
}

// The name differs from the login item's "vexlan.desktop", so both entries can sit in the same
// directory.
Result<fs::path> autostart_plist_path() {
  auto dir = TRY(autostart_dir());
  return dir / fmt::format("{}.desktop", kIdentifier);
}

// The target of the /proc/self/exe link is returned as read, with no further resolution.
Result<fs::path> current_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return fail(fmt::format("获取当前程序路径失败: {}", store::os_error_text(ec)));
  }
  // A binary replaced while running (an upgrade, a rebuild) reads as "… (deleted)";
  // the file now at its path is the one to start next time.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = exe.string();
  // The length must be strictly greater, so a path that is only the marker is never cut down to
  // empty.
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    fs::path replaced = text.substr(0, text.size() - kDeleted.size());
    // An error from exists counts as absent, so this fails instead of pointing an entry at a
    // missing program.
    if (!fs::exists(replaced, ec)) {
      return fail(fmt::format("获取当前程序路径失败: {} 已被删除", replaced.string()));
    }
    exe = replaced;
  }
  return exe;
}

// Only the file's presence is checked, not its content; an error from exists reads as false.
Result<bool> login_item_enabled() {
  auto dir = TRY(autostart_dir());
  std::error_code ec;
  return fs::exists(dir / "vexlan.desktop", ec);
}

Status set_login_item_enabled(bool enabled) {
  auto dir = TRY(autostart_dir());
  const fs::path file = dir / "vexlan.desktop";
  std::error_code ec;
  if (!enabled) {
    // When the file is missing, remove returns false with no error, so disabling twice succeeds.
    if (!fs::remove(file, ec) && ec) {
      return fail(fmt::format("删除登录项失败 ({}): {}", file.string(), ec.message()));
    }
    return {};
  }
  // The executable is resolved before the directory is created, so a failed lookup leaves nothing
  // behind.
  auto exe = TRY(current_executable_path());
  fs::create_directories(dir, ec);
  if (ec) {
    return fail(fmt::format("创建登录项目录失败 ({}): {}", dir.string(), ec.message()));
  }
  // A login item opens the application without arguments.
  auto written = store::write_file_atomic(file, autostart_desktop_entry("Vexlan", exe.string(), "", kIdentifier));
  if (!written) {
    return fail(fmt::format("写入登录项失败 ({}): {}", file.string(), written.error()));
  }
  return {};
}

// Reports true only when the entry exists, is UTF-8 and contains the identifier, the Exec-quoted
// helper path and the flag. An entry that points at another helper reads as false, not as an
// error.
Result<JsonText> cmd_get_auto_start_enabled(const dispatch::Args&) {
  log()->info("[开机自启动] 读取当前状态");
  auto run = []() -> Result<bool> {
    const fs::path file = TRY(autostart_plist_path());
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      return false;
    }
    auto text = read_text(file);
    if (!text) {
      return fail(fmt::format("读取 macOS 启动项失败 ({}): {}", file.string(), text.error()));
    }
    // The search uses the same quoting that was applied when the entry was written, so it matches
    // the Exec line's text.
    const fs::path exe = privileged::helper_program_beside(TRY(current_executable_path()));
    return text->find(kIdentifier) != std::string::npos &&
           text->find(desktop_exec_arg(exe.string())) != std::string::npos &&
           text->find(kAutostartFlag) != std::string::npos;
  };
  auto enabled = run();
  if (!enabled) {
    log()->error("[开机自启动] 读取状态失败: {}", enabled.error());
    return fail(enabled.error());
  }
  log()->info("[开机自启动] 当前状态: {}", *enabled);
  return JsonText(nlohmann::json(*enabled));
}

// The first positional argument selects the state; the reply is a JSON string describing the
// outcome.
Result<JsonText> cmd_set_auto_start_enabled(const dispatch::Args& args) {
  const bool enabled = args.flag(0);
  log()->info("[开机自启动] 设置状态: {}", enabled);
  auto run = [enabled]() -> Result<std::string> {
    const fs::path file = TRY(autostart_plist_path());
    std::error_code ec;
    if (enabled) {
      // The headless start runs in the small helper: the window's libraries are never loaded.
      const fs::path exe = privileged::helper_program_beside(TRY(current_executable_path()));
      // An empty parent means the path has no directory part.
      const fs::path dir = file.parent_path();
      if (dir.empty()) {
        return fail("macOS 启动项路径无效");
      }
      fs::create_directories(dir, ec);
      if (ec) {
        return fail(fmt::format("创建 macOS 启动项目录失败 ({}): {}", dir.string(),
                                store::os_error_text(ec)));
      }
      auto written = store::write_file_atomic(file, autostart_desktop_entry("Vexlan", exe.string(),
                                                              kAutostartFlag, kIdentifier));
      if (!written) {
        return fail(fmt::format("写入 macOS 启动项失败 ({}): {}", file.string(), written.error()));
      }
      return std::string("开机自启动已开启");
    }
    // A missing file counts as already disabled, whether remove reports false with no error or
    // with no_such_file_or_directory.
    if (!fs::remove(file, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      return fail(fmt::format("{} ({}): {}", "删除 macOS 启动项失败", file.string(),
                              store::os_error_text(ec)));
    }
    return std::string("开机自启动已关闭");
  };
  auto text = run();
  if (!text) {
    log()->error("[开机自启动] ✗ 设置失败: {}", text.error());
    return fail(text.error());
  }
  log()->info("[开机自启动] ✓ {}", *text);
  return JsonText::string(*text);
}

}  // namespace app
