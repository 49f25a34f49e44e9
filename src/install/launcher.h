#pragma once
// The `openclaw` command in ~/.local/bin, which runs the managed install with the managed
// Node.js, and the PATH line in the shell start-up files that makes that folder searched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace install {

/// The launcher template (resources/launcher/openclaw.sh.in), embedded at build time.
std::string_view launcher_template();

/// The shell start-up files in the home folder that get the PATH line, in order.
inline constexpr std::string_view kShellFiles[] = {".zshrc", ".zprofile", ".bashrc", ".profile"};
inline constexpr std::string_view kShellPathLine = R"(export PATH="$HOME/.local/bin:$PATH")";

/// The launcher's text for these paths. Each path is escaped for bash's double quotes
/// (`"`, `$`, backquote and `\`; also `}` for the install folder, which stands inside
/// ${OPENCLAW_HOME:-…}), so no path can end its quotes or run text.
std::string launcher_text(const std::filesystem::path& install_dir,
                          const std::filesystem::path& user_bin,
                          const std::filesystem::path& node, const std::filesystem::path& entry);

/// Writes the launcher for the managed install, mode 0755, as every state file is written: a
/// temporary file beside it, renamed over the old one, so the launcher is never missing. A
/// folder standing at its path is moved through the trash first. Fails with a Chinese text.
Status write_openclaw_launcher();

/// The shell file's new text with the PATH line, or none when it already holds the line.
std::optional<std::string> with_shell_path_line(std::string_view text);

/// Appends the PATH line to each shell file that lacks it (a missing file is created). A file
/// that is not UTF-8 or cannot be read is left untouched. The first write failure ends it.
Status ensure_shell_path();

}  // namespace install
