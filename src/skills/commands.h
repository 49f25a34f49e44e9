#pragma once
// Command bodies of the skill library.

#include <span>

#include "dispatch/command.h"

namespace skills {

/// The skill library's rows of the command table.
std::span<const dispatch::Command> command_rows();

/// get_skills_list: the array of skills list items.
Result<JsonText> cmd_get_skills_list(const dispatch::Args& args);

/// install_custom_skill {source, sourceType}: the success message.
Result<JsonText> cmd_install_custom_skill(const dispatch::Args& args);

/// install_skill {skillId, packageName, clawhubSlug}: the success message.
Result<JsonText> cmd_install_skill(const dispatch::Args& args);

/// uninstall_skill {skillId, packageName}: the success message.
Result<JsonText> cmd_uninstall_skill(const dispatch::Args& args);

/// save_skill_config {skillId, enabled, config, installMode, packageName}: the success message.
Result<JsonText> cmd_save_skill_config(const dispatch::Args& args);

}  // namespace skills
