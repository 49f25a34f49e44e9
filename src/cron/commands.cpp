/*
 * Maps the scheduled-task commands of the command table to `openclaw cron` runs. Each body trims
 * and checks its arguments, logs what it is about to do, builds the argument list with the
 * cron/jobs builders and hands it to run_cron_command with one of three time limits; the printed
 * JSON goes back as JsonText. The add and update bodies read the same sixteen-field form through
 * read_form, whose positional order has to match form_specs. They normalise before checking, so
 * the checks see trimmed text and filled-in defaults.
 */
#include "cron/commands.h"

#include <vector>

#include "base/log.h"
#include "cron/jobs.h"
#include "cron/runner.h"

namespace cron {
namespace {

// Target name under which every cron command logs.
constexpr std::string_view kLogTarget = "vexlan_manager::commands::cron";
// Seconds a run may take: listing, history, removal and enabling use this short limit, add and
// update the form limit, and a manual run the longest; run_cron_command may raise each through the
// test floor of cli_limit_secs.
constexpr std::uint64_t kShortLimitSecs = 20;
constexpr std::uint64_t kFormLimitSecs = 30;
constexpr std::uint64_t kRunLimitSecs = 40;

// Wraps the JSON that run_cron_command returns as JsonText; a failed run, or output without
// readable JSON, comes back as the failure instead.
Result<JsonText> run(const std::vector<std::string>& args, std::uint64_t secs) {
  return JsonText(TRY(run_cron_command(args, secs)));
}

Result<JsonText> cmd_list_cron_jobs(const dispatch::Args& args) {
  logs::get(kLogTarget)->info("[Cron] 获取任务列表...");
  // An absent includeDisabled also lists disabled jobs, because list_jobs_args adds --all unless
  // the flag is explicitly false.
  return run(list_jobs_args(args.opt_flag(0)), kShortLimitSecs);
}

Result<JsonText> cmd_get_cron_job_runs(const dispatch::Args& args) {
  // The id is trimmed and refused when blank before anything is logged or run.
  const std::string id = TRY(checked_job_id(args.text(0)));
  // Absent gives 20, 0 or 1 give 1, and 50 stays 50; there is no upper cap.
  const std::uint64_t limit = effective_runs_limit(args.opt_uint(1));
  logs::get(kLogTarget)->info("[Cron] 获取运行历史: {} (limit={})", id, limit);
  return run(job_runs_args(id, limit), kShortLimitSecs);
}

Result<JsonText> cmd_remove_cron_job(const dispatch::Args& args) {
  const std::string id = TRY(checked_job_id(args.text(0)));
  logs::get(kLogTarget)->info("[Cron] 删除任务: {}", id);
  return run(remove_job_args(id), kShortLimitSecs);
}

Result<JsonText> cmd_run_cron_job(const dispatch::Args& args) {
  const std::string id = TRY(checked_job_id(args.text(0)));
  logs::get(kLogTarget)->info("[Cron] 执行任务: {}", id);
  // An absent or false dueOnly runs the job now; true adds --due.
  return run(run_job_args(id, args.opt_flag(1)), kRunLimitSecs);
}

Result<JsonText> cmd_set_cron_job_enabled(const dispatch::Args& args) {
  const std::string id = TRY(checked_job_id(args.text(0)));
  // Unlike the optional flags elsewhere, enabled is a required boolean: true sends `cron enable`,
  // false sends `cron disable`.
  const bool enabled = args.flag(1);
  logs::get(kLogTarget)->info("[Cron] 更新任务状态: {} -> {}", id, enabled ? "enabled" : "disabled");
  return run(set_job_enabled_args(id, enabled), kShortLimitSecs);
}

/// The job form from the arguments starting at `first`, normalised.
CronJobForm read_form(const dispatch::Args& args, std::size_t first) {
  // The read is positional, so index i must line up with spec i - first of form_specs. With first
  // = 1 (update), the name sits at index 1 behind the id. A new field has to go into both lists at
  // the same place.
  std::size_t i = first;
  CronJobForm form;
  form.name = args.text(i++);
  form.schedule_kind = args.opt_text(i++);
  form.schedule_value = args.text(i++);
  form.message = args.text(i++);
  form.agent_id = args.opt_text(i++);
  form.session_target = args.opt_text(i++);
  form.no_deliver = args.opt_flag(i++);
  form.tz = args.opt_text(i++);
  form.announce = args.opt_flag(i++);
  form.channel = args.opt_text(i++);
  form.destination = args.opt_text(i++);
  form.best_effort_deliver = args.opt_flag(i++);
  form.light_context = args.opt_flag(i++);
  form.model = args.opt_text(i++);
  form.thinking = args.opt_text(i++);
  form.tools = args.opt_text(i++);
  // Normalising here means both callers check trimmed values, so a name made only of spaces fails
  // as empty.
  return normalize_job_form(std::move(form));
}

Result<JsonText> cmd_add_cron_job(const dispatch::Args& args) {
  const CronJobForm form = read_form(args, 0);
  // The check comes after normalisation and before the log line, so a refused form is neither
  // logged nor sent.
  TRY(check_job_form(form));
  logs::get(kLogTarget)->info("[Cron] 创建任务: {}", form.name);
  return run(add_job_args(form), kFormLimitSecs);
}

Result<JsonText> cmd_update_cron_job(const dispatch::Args& args) {
  // For update, the id comes first and is checked before the form is read.
  const std::string id = TRY(checked_job_id(args.text(0)));
  const CronJobForm form = read_form(args, 1);
  TRY(check_job_form(form));
  logs::get(kLogTarget)->info("[Cron] 更新任务: {}", id);
  return run(edit_job_args(id, form), kFormLimitSecs);
}

// Argument specs shared by add and update. with_id puts the required id in front, which shifts
// every form position by one to match read_form(args, 1).
std::vector<dispatch::ArgSpec> form_specs(bool with_id) {
  using dispatch::ArgType;
  std::vector<dispatch::ArgSpec> specs;
  if (with_id) {
    specs.push_back({"id", ArgType::Text});
  }
  specs.insert(specs.end(), {{"name", ArgType::Text},
                             {"scheduleKind", ArgType::OptText},
                             {"scheduleValue", ArgType::Text},
                             {"message", ArgType::Text},
                             {"agentId", ArgType::OptText},
                             {"sessionTarget", ArgType::OptText},
                             {"noDeliver", ArgType::OptBool},
                             {"tz", ArgType::OptText},
                             {"announce", ArgType::OptBool},
                             {"channel", ArgType::OptText},
                             {"destination", ArgType::OptText},
                             {"bestEffortDeliver", ArgType::OptBool},
                             {"lightContext", ArgType::OptBool},
                             {"model", ArgType::OptText},
                             {"thinking", ArgType::OptText},
                             {"tools", ArgType::OptText}});
  return specs;
}

}  // namespace

// The table is built once, on the first call, and the returned span points into that static
// vector. The two form commands share form_specs, with and without the id.
std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"list_cron_jobs", {{"includeDisabled", ArgType::OptBool}}, cmd_list_cron_jobs},
      {"get_cron_job_runs", {{"id", ArgType::Text}, {"limit", ArgType::OptU32}},
       cmd_get_cron_job_runs},
      {"remove_cron_job", {{"id", ArgType::Text}}, cmd_remove_cron_job},
      {"run_cron_job", {{"id", ArgType::Text}, {"dueOnly", ArgType::OptBool}}, cmd_run_cron_job},
      {"set_cron_job_enabled", {{"id", ArgType::Text}, {"enabled", ArgType::Bool}},
       cmd_set_cron_job_enabled},
      {"add_cron_job", form_specs(false), cmd_add_cron_job},
      {"update_cron_job", form_specs(true), cmd_update_cron_job},
  };
  return rows;
}

}  // namespace cron
