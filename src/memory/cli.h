#pragma once
// `openclaw memory …`: the argument lists of the five memory commands, their runner with the
// memory plugin's hints, and the message of an index rebuild.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace memory {

inline constexpr std::uint64_t kStatusLimitSecs = 25;
inline constexpr std::uint64_t kSearchLimitSecs = 25;
inline constexpr std::uint64_t kPromoteLimitSecs = 30;
inline constexpr std::uint64_t kExplainLimitSecs = 25;
inline constexpr std::uint64_t kIndexLimitSecs = 60;

/// A score as the shortest decimal that reads back as the same double, never with an exponent.
std::string format_min_score(double score);

struct StatusOptions {
  std::optional<std::string> agent_id;
  std::optional<bool> deep, auto_index, fix;
};
std::vector<std::string> status_args(const StatusOptions& options);

struct SearchOptions {
  std::string query;
  std::optional<std::string> agent_id;
  std::optional<std::uint64_t> max_results;
  std::optional<double> min_score;
};
/// Fails with "搜索内容不能为空" for a blank query.
Result<std::vector<std::string>> search_args(const SearchOptions& options);

struct PromoteOptions {
  std::optional<std::string> agent_id;
  std::optional<bool> apply;
  std::optional<std::uint64_t> limit;
  std::optional<double> min_score;
  std::optional<bool> include_promoted;
};
std::vector<std::string> promote_args(const PromoteOptions& options);

/// Fails with "候选选择器不能为空" for a blank selector.
Result<std::vector<std::string>> explain_args(std::string_view selector,
                                              const std::optional<std::string>& agent_id,
                                              std::optional<bool> include_promoted);

std::vector<std::string> index_args(const std::optional<std::string>& agent_id,
                                    std::optional<bool> force);

/// The hint for a misconfigured memory plugin named in the output text; none otherwise.
std::optional<std::string> memory_plugin_hint(std::string_view text);

/// Runs `openclaw {args}` with the limit and gives the JSON it printed; the run's failure text
/// unchanged, or for a successful run without JSON a plugin hint, the gateway hint or
/// OpenClaw's own lines.
Result<nlohmann::ordered_json> run_memory_command(const std::vector<std::string>& args,
                                                  std::uint64_t timeout_secs);

/// The message of an index run from its standard output and the configuration document
/// (none when it could not be read): OpenClaw's distinct lines, or an explanation of
/// "Memory search disabled.".
std::string index_message(std::string_view stdout_text, const nlohmann::json* document);

/// Runs `openclaw memory index` and gives {message, force}.
Result<nlohmann::ordered_json> index_memory(const std::optional<std::string>& agent_id,
                                            std::optional<bool> force);

}  // namespace memory
