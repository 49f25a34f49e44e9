/*
 * Connects the dispatcher's command names to the skill library. command_rows gives the table that
 * pairs each name with its argument schema and handler. Each handler reads its arguments by
 * position, calls the library and wraps the result as JSON. TRY returns a library failure as the
 * command's error.
 */
#include "skills/commands.h"

#include <vector>

#include "skills/configure.h"
#include "skills/install.h"
#include "skills/list.h"
#include "skills/uninstall.h"

namespace skills {

Result<JsonText> cmd_get_skills_list(const dispatch::Args&) {
  // Items keep the order list_skills gives them.
  const std::vector<SkillListItem> items = TRY(list_skills());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const SkillListItem& item : items) {
    out.push_back(to_ordered_json(item));
  }
  return JsonText(out);
}

Result<JsonText> cmd_install_custom_skill(const dispatch::Args& args) {
  // Positions 0 and 1 match the row's argument order, source then sourceType.
  return JsonText::string(TRY(install_custom_skill(args.text(0), args.text(1))));
}

Result<JsonText> cmd_install_skill(const dispatch::Args& args) {
  return JsonText::string(TRY(install_skill(args.text(0), args.opt_text(1), args.opt_text(2))));
}

Result<JsonText> cmd_uninstall_skill(const dispatch::Args& args) {
  return JsonText::string(TRY(uninstall_skill(args.text(0), args.opt_text(1))));
}

Result<JsonText> cmd_save_skill_config(const dispatch::Args& args) {
  // Positions follow the row's order: skillId, enabled, config, installMode, packageName.
  return JsonText::string(TRY(save_skill_config(args.text(0), args.flag(1), args.json(2),
                                                args.opt_text(3), args.opt_text(4))));
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // The function-local static is built once, on the first call, and the span returned below refers
  // to it for the rest of the program.
  static const std::vector<dispatch::Command> rows = {
      {"get_skills_list", {}, cmd_get_skills_list},
      {"install_custom_skill",
       {{"source", ArgType::Text}, {"sourceType", ArgType::Text}},
       cmd_install_custom_skill},
      {"install_skill",
       {{"skillId", ArgType::Text},
        {"packageName", ArgType::OptText},
        {"clawhubSlug", ArgType::OptText}},
       cmd_install_skill},
      {"uninstall_skill",
       {{"skillId", ArgType::Text}, {"packageName", ArgType::OptText}},
       cmd_uninstall_skill},
      {"save_skill_config",
       {{"skillId", ArgType::Text},
        {"enabled", ArgType::Bool},
        {"config", ArgType::JsonObject},
        {"installMode", ArgType::OptText},
        {"packageName", ArgType::OptText}},
       cmd_save_skill_config},
  };
  return rows;
}

}  // namespace skills
