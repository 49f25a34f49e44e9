#include "install/install_wizards.h"

namespace install {

std::optional<InstallWizard> install_wizard(std::string_view install_type) {
  if (install_type == "nodejs") {
    return InstallWizard{"openclaw_install_nodejs.command", nodejs_wizard_template()};
  }
  if (install_type == "openclaw") {
    return InstallWizard{"openclaw_install_openclaw.command", openclaw_wizard_template()};
  }
  return std::nullopt;
}

}  // namespace install
