#pragma once
// Start at login, two ways: the shell's login item (a plain launch) and our own
// service entry, which runs the headless login start. Here both are XDG autostart
// entries; the macOS LaunchAgent property list is kept as a pure builder.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "base/result.h"
#include "dispatch/command.h"

namespace app {

/// The LaunchAgent property list for `escaped_exe` (already XML-escaped).
std::string launch_agent_plist(std::string_view escaped_exe);

/// The five XML replacements, ampersand first.
std::string xml_escape(std::string_view text);

/// One argument of a desktop entry's Exec key, quoted where needed.
std::string desktop_exec_arg(std::string_view arg);

/// The autostart entry that runs `exe` with `args`.
std::string autostart_desktop_entry(std::string_view name, std::string_view exe,
                                    std::string_view args_line, std::string_view label);

/// The path of our own service entry, which stands where macOS keeps the LaunchAgent property
/// list: here the XDG entry ~/.config/autostart/com.vexlan.app.desktop.
Result<std::filesystem::path> autostart_plist_path();

/// The running executable, canonical.
Result<std::filesystem::path> current_executable_path();

/// The shell's login item: ~/.config/autostart/vexlan.desktop, a plain launch.
Result<bool> login_item_enabled();
Status set_login_item_enabled(bool enabled);

Result<JsonText> cmd_get_auto_start_enabled(const dispatch::Args& args);
Result<JsonText> cmd_set_auto_start_enabled(const dispatch::Args& args);

}  // namespace app
