/*
 * Connects the memory commands of the dispatch table to their bodies. command_rows gives each
 * command's name, its argument names and types, and a handler. Handlers read arguments by
 * position, so the order in a row must match the indexes used in its handler. The OpenClaw memory
 * handlers build argv with the cli.h helpers, log, and run with that command's limit, returning
 * the JSON wrapped in JsonText. Workspace and settings handlers forward to their modules; the
 * settings results are texts wrapped by JsonText::string.
 */
#include "memory/commands.h"

#include <vector>

#include "base/log.h"
#include "memory/cli.h"
#include "memory/settings.h"
#include "memory/workspace.h"
#include "store/text.h"

namespace memory {
namespace {

Result<JsonText> cmd_get_memory_status(const dispatch::Args& args) {
  // Positions 0 to 3 are agentId, deep, autoIndex and fix, filling StatusOptions in its field
  // order.
  const auto argv = status_args({args.opt_text(0), args.opt_flag(1), args.opt_flag(2), args.opt_flag(3)});
  logs::get(logs::kMemory)->info("[Memory] 获取状态...");
  return JsonText(TRY(run_memory_command(argv, kStatusLimitSecs)));
}

Result<JsonText> cmd_search_memory(const dispatch::Args& args) {
  // The query is checked before logging, so a blank query fails without a log line; the log shows
  // it trimmed.
  const auto argv =
      TRY(search_args({args.text(0), args.opt_text(1), args.opt_uint(2), args.opt_f64(3)}));
  logs::get(logs::kMemory)->info("[Memory] 搜索记忆: {}", store::trim_white_space(args.text(0)));
  return JsonText(TRY(run_memory_command(argv, kSearchLimitSecs)));
}

Result<JsonText> cmd_promote_memory(const dispatch::Args& args) {
  // Positions follow the row: agentId, apply, limit, minScore, includePromoted, which is also
  // PromoteOptions' field order.
  const auto argv = promote_args(
      {args.opt_text(0), args.opt_flag(1), args.opt_uint(2), args.opt_f64(3), args.opt_flag(4)});
  logs::get(logs::kMemory)->info("[Memory] 预览/执行记忆提升...");
  return JsonText(TRY(run_memory_command(argv, kPromoteLimitSecs)));
}

Result<JsonText> cmd_explain_memory_promotion(const dispatch::Args& args) {
  // The selector must be non-blank; explain_args fails before anything is logged or run.
  const auto argv = TRY(explain_args(args.text(0), args.opt_text(1), args.opt_flag(2)));
  logs::get(logs::kMemory)->info("[Memory] 解释提升候选: {}", store::trim_white_space(args.text(0)));
  return JsonText(TRY(run_memory_command(argv, kExplainLimitSecs)));
}

Result<JsonText> cmd_index_memory(const dispatch::Args& args) {
  logs::get(logs::kMemory)->info("[Memory] 执行索引...");
  // index_memory applies its own limit, kIndexLimitSecs, and returns {message, force} rather than
  // OpenClaw's JSON.
  return JsonText(TRY(index_memory(args.opt_text(0), args.opt_flag(1))));
}

Result<JsonText> cmd_get_memory_workspace_overview(const dispatch::Args&) {
  return JsonText(TRY(build_memory_workspace_overview()));
}

Result<JsonText> cmd_read_memory_workspace_file(const dispatch::Args& args) {
  return JsonText(TRY(read_memory_workspace_file(args.text(0))));
}

Result<JsonText> cmd_read_memory_workspace_path(const dispatch::Args& args) {
  return JsonText(TRY(read_memory_workspace_path(args.text(0))));
}

Result<JsonText> cmd_write_memory_workspace_path(const dispatch::Args& args) {
  return JsonText(TRY(write_memory_workspace_path(args.text(0), args.text(1))));
}

Result<JsonText> cmd_set_memory_search_enabled(const dispatch::Args& args) {
  // "enabled" is a required Bool in the row, hence flag(0) rather than opt_flag.
  return JsonText::string(TRY(set_memory_search_enabled(args.flag(0))));
}

Result<JsonText> cmd_repair_memory_plugin_config(const dispatch::Args&) {
  return JsonText::string(TRY(repair_memory_plugin_config()));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Built once on the first call; the static lives for the whole program, so the returned span
  // stays valid.
  static const std::vector<dispatch::Command> rows = {
      {"get_memory_status",
       {{"agentId", ArgType::OptText},
        {"deep", ArgType::OptBool},
        {"autoIndex", ArgType::OptBool},
        {"fix", ArgType::OptBool}},
       cmd_get_memory_status},
      {"search_memory",
       {{"query", ArgType::Text},
        {"agentId", ArgType::OptText},
        {"maxResults", ArgType::OptU32},
        {"minScore", ArgType::OptF64}},
       cmd_search_memory},
      {"promote_memory",
       {{"agentId", ArgType::OptText},
        {"apply", ArgType::OptBool},
        {"limit", ArgType::OptU32},
        {"minScore", ArgType::OptF64},
        {"includePromoted", ArgType::OptBool}},
       cmd_promote_memory},
      {"explain_memory_promotion",
       {{"selector", ArgType::Text},
        {"agentId", ArgType::OptText},
        {"includePromoted", ArgType::OptBool}},
       cmd_explain_memory_promotion},
      {"index_memory", {{"agentId", ArgType::OptText}, {"force", ArgType::OptBool}},
       cmd_index_memory},
      {"get_memory_workspace_overview", {}, cmd_get_memory_workspace_overview},
      {"read_memory_workspace_file", {{"kind", ArgType::Text}}, cmd_read_memory_workspace_file},
      {"read_memory_workspace_path", {{"path", ArgType::Text}}, cmd_read_memory_workspace_path},
      {"write_memory_workspace_path",
       {{"path", ArgType::Text}, {"content", ArgType::Text}},
       cmd_write_memory_workspace_path},
      {"set_memory_search_enabled", {{"enabled", ArgType::Bool}}, cmd_set_memory_search_enabled},
      {"repair_memory_plugin_config", {}, cmd_repair_memory_plugin_config},
  };
  return rows;
}

}  // namespace memory
