/*
 * Maps an install type to an embedded wizard script, writes it out and starts a terminal on it
 * without waiting.
 */
#include "install/install_wizards.h"

#include <fmt/format.h>

#include "platform/terminal_script.h"

namespace install {

// Matching is exact and case-sensitive: "NodeJS" or "node" gets nothing.
std::optional<InstallWizard> install_wizard(std::string_view install_type) {
  if (install_type == "nodejs") {
    return InstallWizard{"openclaw_install_nodejs.command", nodejs_wizard_template()};
  }
  if (install_type == "openclaw") {
    return InstallWizard{"openclaw_install_openclaw.command", openclaw_wizard_template()};
  }
  return std::nullopt;
}

Result<std::string> open_install_terminal(std::string_view install_type) {
  const auto wizard = install_wizard(install_type);
  if (!wizard) {
    return fail(fmt::format("未知的安装类型: {}", install_type));
  }
  // Written 0700 by the writer itself, so no separate chmod step.
  const auto script = TRY(platform::write_terminal_script(wizard->file_name, wizard->text));
  TRY(platform::open_terminal_script(script));
  // Success only means the terminal was started; how the script ends is never observed here.
  return std::string("已打开安装终端");
}

}  // namespace install
