/*
 * Builds the argument lists of the memory subcommands of the openclaw command, runs them under a
 * time limit, and turns their output into JSON or a readable message. Each *_args function starts
 * from fixed words and adds optional flags through push_agent, push_count and push_score, which
 * leave out blank agents, zero counts and absent scores. Before every run, pre_run_check reads the
 * configuration. run_memory_command hands the output to cron::read_cli_json along with
 * memory_plugin_hint. index_memory instead builds a message from the printed lines, explaining a
 * disabled-search line from the configuration.
 */
#include "memory/cli.h"

#include <charconv>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "cron/cli_output.h"
#include "cron/runner.h"
#include "runner/runner.h"
#include "store/config_document.h"
#include "store/json_file.h"
#include "store/text.h"

namespace memory {
namespace {

void push_agent(std::vector<std::string>& args, const std::optional<std::string>& agent_id) {
  if (!agent_id) {
    return;
  }
  // Trimmed first, so an id of only spaces adds no flag at all.
  const std::string_view id = store::trim_white_space(*agent_id);
  if (!id.empty()) {
    args.insert(args.end(), {"--agent", std::string(id)});
  }
}

void push_count(std::vector<std::string>& args, std::string_view flag,
                std::optional<std::uint64_t> count) {
  // Zero is treated like absent, so "--max-results 0" or "--limit 0" is never sent.
  if (count && *count != 0) {
    args.insert(args.end(), {std::string(flag), std::to_string(*count)});
  }
}

void push_score(std::vector<std::string>& args, std::optional<double> score) {
  if (score) {
    // Formatted by format_min_score, so 0.1 goes out as "0.1" and never in exponent form.
    args.insert(args.end(), {"--min-score", format_min_score(*score)});
  }
}

/// The read the runner makes first: it may bring the file up to date, and only warns.
void pre_run_check() {
  if (auto document = store::read_openclaw_config(); !document) {
    logs::get(logs::kMemory)->warn("[Memory] 清理非插件型技能残留配置失败: {}",
                                   document.error());
  }
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

constexpr std::string_view kSearchDisabledHint =
    "Memory 搜索当前已禁用。请先检查 `openclaw memory status`，确认 `memorySearch.enabled` "
    "已开启，并补齐可用的 memory provider / API Key。";

// Gives the most specific reason it can find. A null document gets the generic hint. An explicit
// false switch gets the switch message. Otherwise the provider of the primary model is checked:
// for "acme/m1" the provider is "acme", and a missing or blank models.providers.acme.apiKey yields
// a message naming both.
std::string explain_search_disabled(const nlohmann::json* document) {
  if (!document) {
    return std::string(kSearchDisabledHint);
  }
  const nlohmann::json* enabled =
      store::find_json_member(*document, {"agents", "defaults", "memorySearch", "enabled"});
  if (enabled && enabled->is_boolean() && !enabled->get<bool>()) {
    return "Memory 搜索当前已禁用：`agents.defaults.memorySearch.enabled` 现在是 `false`。"
           "这和聊天主模型、服务是否启动是两回事；请先把 Memory Search 开关打开，再重建索引。";
  }
  const nlohmann::json* primary =
      store::find_json_member(*document, {"agents", "defaults", "model", "primary"});
  const std::string model(
      store::trim_white_space(primary && primary->is_string() ? primary->get_ref<const std::string&>()
                                                              : std::string()));
  // Without a '/', find gives npos and substr keeps the whole model text as the provider.
  const std::string provider(store::trim_white_space(std::string_view(model).substr(0, model.find('/'))));
  if (provider.empty()) {
    return std::string(kSearchDisabledHint);
  }
  const nlohmann::json* key = store::find_json_member(*document, {"models", "providers", provider, "apiKey"});
  // A non-blank key leaves the cause unknown, so the generic hint is returned.
  if (key && key->is_string() && !store::trim_white_space(key->get_ref<const std::string&>()).empty()) {
    return std::string(kSearchDisabledHint);
  }
  return fmt::format(
      "Memory 搜索当前仍不可用：默认主模型是 `{}`，但 `models.providers.{}.apiKey` 为空。"
      "若你不是走独立 env / secret 注入，请先补齐这个 provider 的 API Key。",
      model, provider);
}

}  // namespace

std::string format_min_score(double score) {
  // 400 bytes hold any double in fixed notation, the largest having about 309 integer digits; e.g.
  // 0.25 gives "0.25" and 1e20 gives twenty-one digits.
  char buffer[400];
  // Fixed notation without a precision is the shortest text that reads back the same.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed);
  if (ec != std::errc()) {
    return fmt::format("{}", score);
  }
  return std::string(buffer, end);
}

std::vector<std::string> status_args(const StatusOptions& options) {
  std::vector<std::string> args = {"memory", "status", "--json"};
  // Deep is on by default: only an explicit false leaves out --deep, while the other flags need an
  // explicit true.
  if (options.deep.value_or(true)) {
    args.push_back("--deep");
  }
  if (options.auto_index.value_or(false)) {
    args.push_back("--index");
  }
  if (options.fix.value_or(false)) {
    args.push_back("--fix");
  }
  push_agent(args, options.agent_id);
  return args;
}

Result<std::vector<std::string>> search_args(const SearchOptions& options) {
  const std::string_view query = store::trim_white_space(options.query);
  if (query.empty()) {
    return fail("搜索内容不能为空");
  }
  // The trimmed query is one argument, so inner spaces stay inside a single argv entry.
  std::vector<std::string> args = {"memory", "search", "--query", std::string(query), "--json"};
  push_agent(args, options.agent_id);
  push_count(args, "--max-results", options.max_results);
  push_score(args, options.min_score);
  return args;
}

std::vector<std::string> promote_args(const PromoteOptions& options) {
  std::vector<std::string> args = {"memory", "promote", "--json"};
  if (options.apply.value_or(false)) {
    args.push_back("--apply");
  }
  if (options.include_promoted.value_or(false)) {
    args.push_back("--include-promoted");
  }
  push_agent(args, options.agent_id);
  push_count(args, "--limit", options.limit);
  push_score(args, options.min_score);
  return args;
}

Result<std::vector<std::string>> explain_args(std::string_view selector,
                                              const std::optional<std::string>& agent_id,
                                              std::optional<bool> include_promoted) {
  const std::string_view trimmed = store::trim_white_space(selector);
  if (trimmed.empty()) {
    return fail("候选选择器不能为空");
  }
  std::vector<std::string> args = {"memory", "promote-explain", std::string(trimmed), "--json"};
  if (include_promoted.value_or(false)) {
    args.push_back("--include-promoted");
  }
  push_agent(args, agent_id);
  return args;
}

std::vector<std::string> index_args(const std::optional<std::string>& agent_id,
                                    std::optional<bool> force) {
  std::vector<std::string> args = {"memory", "index"};
  if (force.value_or(false)) {
    args.push_back("--force");
  }
  push_agent(args, agent_id);
  return args;
}

std::optional<std::string> memory_plugin_hint(std::string_view text) {
  // Checked in order, so the first phrase found wins; the first two cases need both substrings
  // present.
  if (contains(text, "plugins.allow") && contains(text, "excludes \"memory\"")) {
    return "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。";
  }
  if (contains(text, "plugins.slots.memory") && contains(text, "\"none\"")) {
    return "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。";
  }
  if (contains(text, "plugin not found: memory")) {
    return "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。";
  }
  if (contains(text, "unknown command 'memory'")) {
    return "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 "
           "`memory` 插件标识。";
  }
  return std::nullopt;
}

Result<nlohmann::ordered_json> run_memory_command(const std::vector<std::string>& args,
                                                  std::uint64_t timeout_secs) {
  pre_run_check();
  // Standard input is the null device, so the child reads end of file instead of this process's
  // input.
  const std::string out =
      TRY(runner::run_openclaw_with_timeout(args, cron::cli_limit_secs(timeout_secs),
                                        runner::Stdin::null_device));
  return cron::read_cli_json(out, memory_plugin_hint);
}

std::string index_message(std::string_view stdout_text, const nlohmann::json* document) {
  const std::vector<std::string> kept = cron::meaningful_cli_lines(cron::cli_text_for_lines(stdout_text));
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  // Duplicates are dropped, keeping each line's first position; the set only records what has been
  // seen.
  for (const std::string& line : kept) {
    if (seen.insert(line).second) {
      distinct.push_back(line);
    }
  }
  if (distinct.empty()) {
    return "命令执行完成。";
  }
  // Only when this is the sole distinct line; beside other lines it is shown as printed.
  if (distinct.size() == 1 && distinct.front() == "Memory search disabled.") {
    return explain_search_disabled(document);
  }
  return fmt::format("{}", fmt::join(distinct, "\n"));
}

Result<nlohmann::ordered_json> index_memory(const std::optional<std::string>& agent_id,
                                            std::optional<bool> force) {
  pre_run_check();
  const std::string out = TRY(runner::run_openclaw_with_timeout(
      index_args(agent_id, force), cron::cli_limit_secs(kIndexLimitSecs), runner::Stdin::null_device));
  // The configuration is read again after the run; a failed read passes nullptr, which yields the
  // generic hint rather than an error.
  const auto document = store::read_openclaw_config();
  nlohmann::ordered_json result;
  result["message"] = index_message(out, document ? &*document : nullptr);
  // An absent force is reported as false.
  result["force"] = force.value_or(false);
  return result;
}

}  // namespace memory
