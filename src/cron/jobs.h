#pragma once
// Scheduled-task forms turned into `openclaw cron` argument lists: normalisation, the checks
// in their order, and the lists themselves. Pure functions; the commands run the lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace cron {

/// The job form of the add and edit commands, as sent.
struct CronJobForm {
  std::string name;
  std::optional<std::string> schedule_kind;
  std::string schedule_value;
  std::string message;
  std::optional<std::string> agent_id;
  std::optional<std::string> session_target;
  std::optional<bool> no_deliver;
  std::optional<std::string> tz;
  std::optional<bool> announce;
  std::optional<std::string> channel;
  std::optional<std::string> destination;
  std::optional<bool> best_effort_deliver;
  std::optional<bool> light_context;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::string> tools;
};

/// Every text trimmed; an optional text left empty becomes absent, except the schedule kind
/// and session target, whose defaults ("cron", "isolated") stand only for an absent value.
CronJobForm normalize_job_form(CronJobForm form);

/// The trimmed id, or "任务 ID 不能为空".
Result<std::string> checked_job_id(std::string_view id);

/// The checks of a normalised form in their order: name, schedule value, message, schedule
/// kind, session target. The first failure's text.
Status check_job_form(const CronJobForm& form);

/// `cron add --json …` for a normalised, checked form.
std::vector<std::string> add_job_args(const CronJobForm& form);

/// `cron edit ID …` for a normalised, checked form: what it leaves out keeps its stored value,
/// while agent, light context and tools are always sent (or cleared).
std::vector<std::string> edit_job_args(std::string_view id, const CronJobForm& form);

/// `cron list --json`, with --all unless disabled jobs are left out explicitly.
std::vector<std::string> list_jobs_args(std::optional<bool> include_disabled);

/// The history length asked for: 20 when absent, at least 1.
std::uint64_t effective_runs_limit(std::optional<std::uint64_t> limit);

std::vector<std::string> job_runs_args(std::string_view id, std::uint64_t limit);
std::vector<std::string> run_job_args(std::string_view id, std::optional<bool> due_only);
std::vector<std::string> set_job_enabled_args(std::string_view id, bool enabled);
std::vector<std::string> remove_job_args(std::string_view id);

}  // namespace cron
