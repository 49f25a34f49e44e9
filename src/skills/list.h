#pragma once
// The skills list: the manager's local skills merged with `openclaw skills list --json`, their
// switches and settings settled from openclaw.json, hidden skills left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

/// The origin class of a skill the command line reports: "builtin", "official", "community"
/// or "custom".
std::string classify_skill_source(std::string_view source, bool bundled);

/// "bundled", "local" or nothing, from the command line's source, bundled flag and homepage.
std::optional<std::string> skill_install_mode(std::string_view source, bool bundled,
                                              const std::optional<std::string>& homepage);

/// Merges the elements of the command line's "skills" array into `items` in order: an element
/// updates the first item of its slug or (ASCII case-insensitively) its name, else adds one.
/// Returns the ids of the items the elements reported.
std::vector<std::string> merge_cli_skills(std::vector<SkillListItem>& items,
                                          const nlohmann::json& cli_skills);

/// The snapshots of openclaw.json the switches and settings are settled from.
struct SettleSources {
  nlohmann::json skill_entries = nlohmann::json::object();
  nlohmann::json plugin_entries = nlohmann::json::object();
  std::vector<std::string> plugin_allow;
};

/// Settles `enabled` and `config_values` of every item. A bundled skill without a package is
/// settled from skills.entries only (OpenClaw switches its bundled skills there).
void settle_skill_states(std::vector<SkillListItem>& items, const SettleSources& sources,
                         const std::vector<std::string>& reported_ids);

/// `openclaw skills list --json` takes seconds on a busy machine; a run past this is killed.
inline constexpr std::uint64_t kSkillsListLimitSecs = 60;

/// get_skills_list: the list, after the list-time repairs. Fails only when openclaw.json or
/// the manager settings cannot be read.
Result<std::vector<SkillListItem>> list_skills();

/// Test seam: the limit of the command line's run (kSkillsListLimitSecs); none restores it.
void set_skills_list_limit_for_tests(std::optional<std::uint64_t> secs);

}  // namespace skills
