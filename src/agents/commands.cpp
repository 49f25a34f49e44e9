/*
 * Connects the agent functions to the command table. Each row pairs a command name with its typed
 * arguments and a handler, and each handler takes its arguments by position. TRY turns any failure
 * into the command's failure. Text results are wrapped as JSON strings, and records and file lists
 * become ordered JSON.
 */
#include "agents/commands.h"

#include <vector>

#include "agents/agent_records.h"
#include "agents/agent_save.h"
#include "agents/bootstrap_files.h"

namespace agents {
namespace {

Result<JsonText> cmd_get_agents_list(const dispatch::Args&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& agent : TRY(get_agents_list())) {
    out.push_back(to_ordered_json(agent));
  }
  return JsonText(out);
}

Result<JsonText> cmd_save_agent(const dispatch::Args& args) {
  // The row pairs this argument with check_agent_config, the check decode_agent_config expects to
  // have passed.
  return JsonText::string(TRY(save_agent(decode_agent_config(args.json(0)))));
}

Result<JsonText> cmd_set_default_agent(const dispatch::Args& args) {
  // refresh takes its default, models::default_refresh.
  return JsonText::string(TRY(set_default_agent(args.text(0))));
}

Result<JsonText> cmd_delete_agent(const dispatch::Args& args) {
  return JsonText::string(TRY(delete_agent(args.text(0))));
}

Result<JsonText> cmd_list_agent_bootstrap_files(const dispatch::Args& args) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& file : TRY(list_agent_bootstrap_files(args.text(0)))) {
    out.push_back(to_ordered_json(file));
  }
  return JsonText(out);
}

Result<JsonText> cmd_read_agent_bootstrap_file(const dispatch::Args& args) {
  return JsonText(to_ordered_json(TRY(read_agent_bootstrap_file(args.text(0), args.text(1)))));
}

Result<JsonText> cmd_write_agent_bootstrap_file(const dispatch::Args& args) {
  return JsonText::string(
      TRY(write_agent_bootstrap_file(args.text(0), args.text(1), args.text(2))));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // The static table is built on the first call; the returned span stays valid for the rest of the
  // program.
  static const std::vector<dispatch::Command> rows = {
      {"get_agents_list", {}, cmd_get_agents_list},
      {"save_agent", {{"agent", ArgType::Record, check_agent_config}}, cmd_save_agent},
      {"set_default_agent", {{"agentId", ArgType::Text}}, cmd_set_default_agent},
      {"delete_agent", {{"agentId", ArgType::Text}}, cmd_delete_agent},
      {"list_agent_bootstrap_files", {{"agentId", ArgType::Text}}, cmd_list_agent_bootstrap_files},
      {"read_agent_bootstrap_file",
       {{"agentId", ArgType::Text}, {"fileName", ArgType::Text}},
       cmd_read_agent_bootstrap_file},
      {"write_agent_bootstrap_file",
       {{"agentId", ArgType::Text}, {"fileName", ArgType::Text}, {"content", ArgType::Text}},
       cmd_write_agent_bootstrap_file},
  };
  return rows;
}

}  // namespace agents
