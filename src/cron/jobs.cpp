/*
 * Builds the argument lists of `openclaw cron` commands from job forms and ids. normalize_job_form
 * trims every text and fills in the schedule kind and session target defaults; check_job_form then
 * refuses empty or unknown values. The add and edit builders need both to have run, because they
 * dereference schedule_kind and session_target without a check. Add sends only what is set, while
 * edit sends explicit clearing or negative flags, so an absent agent, tools, light context or
 * best-effort setting overwrites the stored job. The other builders are fixed lists around a
 * checked id.
 */
#include "cron/jobs.h"

#include "store/text.h"

namespace cron {
namespace {

void trim_in_place(std::string& text) {
  text = std::string(store::trim_white_space(text));
}

// An optional text that trims to empty becomes absent, so no builder sends a flag with an empty
// value: "  " turns into nullopt.
void trim_optional(std::optional<std::string>& text) {
  if (text) {
    trim_in_place(*text);
    if (text->empty()) {
      text.reset();
    }
  }
}

/// `flag` and the value, when there is one.
void push_option(std::vector<std::string>& args, std::string_view flag,
                 const std::optional<std::string>& value) {
  if (value) {
    args.insert(args.end(), {std::string(flag), *value});
  }
}

// Returns the trimmed value when present, else the fallback. A present value that trims to empty
// stays empty rather than taking the fallback, so check_job_form then refuses it.
std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
  return text ? std::string(store::trim_white_space(*text)) : std::string(fallback);
}

/// The schedule flag, its value and the time zone: the same for add and edit.
void push_schedule(std::vector<std::string>& args, const CronJobForm& form) {
  // Dereferenced without a check: normalize_job_form always sets schedule_kind, so it must run
  // first.
  const std::string& kind = *form.schedule_kind;
  // Any kind other than every or at becomes --cron; check_job_form limits the kind to these three.
  args.push_back(kind == "every" ? "--every" : kind == "at" ? "--at" : "--cron");
  args.push_back(form.schedule_value);
  push_option(args, "--tz", form.tz);
}

void push_announce(std::vector<std::string>& args, const CronJobForm& form) {
  // --announce always goes out first; channel and destination follow only when set.
  args.push_back("--announce");
  push_option(args, "--channel", form.channel);
  push_option(args, "--to", form.destination);
}

}  // namespace

CronJobForm normalize_job_form(CronJobForm form) {
  trim_in_place(form.name);
  form.schedule_kind = trimmed_or(form.schedule_kind, "cron");
  trim_in_place(form.schedule_value);
  trim_in_place(form.message);
  form.session_target = trimmed_or(form.session_target, "isolated");
  // Trims the seven optional texts that have no default. A new optional text field of the form
  // needs adding to this list.
  for (auto* text : {&form.agent_id, &form.tz, &form.channel, &form.destination, &form.model,
                     &form.thinking, &form.tools}) {
    trim_optional(*text);
  }
  return form;
}

Result<std::string> checked_job_id(std::string_view id) {
  const std::string_view trimmed = store::trim_white_space(id);
  if (trimmed.empty()) {
    return fail("任务 ID 不能为空");
  }
  return std::string(trimmed);
}

Status check_job_form(const CronJobForm& form) {
  if (form.name.empty()) {
    return fail("任务名称不能为空");
  }
  if (form.schedule_value.empty()) {
    return fail("调度值不能为空");
  }
  if (form.message.empty()) {
    return fail("任务消息不能为空");
  }
  // value_or matters only for a form that skipped normalisation; after it, the kind and target are
  // always set.
  const std::string kind = form.schedule_kind.value_or("cron");
  if (kind != "cron" && kind != "every" && kind != "at") {
    return fail("当前仅支持 cron、every 或 at 调度方式");
  }
  const std::string target = form.session_target.value_or("isolated");
  if (target != "isolated" && target != "current" && target != "main") {
    return fail("当前仅支持 isolated、current 或 main 会话类型");
  }
  // An empty Status means the form passed every check.
  return {};
}

// Example: name "n", kind "every", value "10m", message "m" and nothing else set give cron add
// --json --name n --session isolated --message m --every 10m --no-deliver.
std::vector<std::string> add_job_args(const CronJobForm& form) {
  std::vector<std::string> args = {"cron",      "add",   "--json",  "--name",
                                   form.name,   "--session", *form.session_target,
                                   "--message", form.message};
  push_schedule(args, form);
  // Announcing wins: with announce set, noDeliver is ignored. Without it, delivery is turned off
  // unless noDeliver is explicitly false.
  if (form.announce.value_or(false)) {
    push_announce(args, form);
    if (form.best_effort_deliver.value_or(false)) {
      args.push_back("--best-effort-deliver");
    }
  } else if (form.no_deliver.value_or(true)) {
    args.push_back("--no-deliver");
  }
  push_option(args, "--agent", form.agent_id);
  if (form.light_context.value_or(false)) {
    args.push_back("--light-context");
  }
  push_option(args, "--model", form.model);
  push_option(args, "--thinking", form.thinking);
  push_option(args, "--tools", form.tools);
  return args;
}

std::vector<std::string> edit_job_args(std::string_view id, const CronJobForm& form) {
  // No --json: `cron edit` refuses it, and prints the job's JSON without it.
  std::vector<std::string> args = {"cron",      "edit",         std::string(id),
                                   "--name",    form.name,      "--session",
                                   *form.session_target, "--message", form.message};
  push_schedule(args, form);
  if (form.announce.value_or(false)) {
    push_announce(args, form);
    // Edit always sends one flag of this pair while announcing, so a stored best-effort setting is
    // overwritten rather than kept.
    args.push_back(form.best_effort_deliver.value_or(false) ? "--best-effort-deliver"
                                                            : "--no-best-effort-deliver");
  } else if (form.no_deliver.value_or(true)) {
    args.push_back("--no-deliver");
  }
  // An absent agent clears the stored one instead of leaving it as it was.
  if (form.agent_id) {
    args.insert(args.end(), {"--agent", *form.agent_id});
  } else {
    args.push_back("--clear-agent");
  }
  // Light context is always sent as on or off; an absent value counts as off.
  args.push_back(form.light_context.value_or(false) ? "--light-context" : "--no-light-context");
  push_option(args, "--model", form.model);
  push_option(args, "--thinking", form.thinking);
  if (form.tools) {
    args.insert(args.end(), {"--tools", *form.tools});
  } else {
    args.push_back("--clear-tools");
  }
  return args;
}

std::vector<std::string> list_jobs_args(std::optional<bool> include_disabled) {
  std::vector<std::string> args = {"cron", "list", "--json"};
  if (include_disabled.value_or(true)) {
    args.push_back("--all");
  }
  return args;
}

std::uint64_t effective_runs_limit(std::optional<std::uint64_t> limit) {
  if (!limit) {
    return 20;
  }
  return *limit <= 1 ? 1 : *limit;
}

std::vector<std::string> job_runs_args(std::string_view id, std::uint64_t limit) {
  return {"cron", "runs", "--id", std::string(id), "--limit", std::to_string(limit)};
}

std::vector<std::string> run_job_args(std::string_view id, std::optional<bool> due_only) {
  std::vector<std::string> args = {"cron", "run", std::string(id)};
  if (due_only.value_or(false)) {
    args.push_back("--due");
  }
  return args;
}

std::vector<std::string> set_job_enabled_args(std::string_view id, bool enabled) {
  return {"cron", enabled ? "enable" : "disable", std::string(id)};
}

std::vector<std::string> remove_job_args(std::string_view id) {
  // Remove asks for --json, but run, enable and disable send their lists without it.
  return {"cron", "remove", std::string(id), "--json"};
}

}  // namespace cron
