#pragma once
// Installing skills: npm packages through `openclaw plugins install`, and local skills from a
// folder or a .zip file copied into the skills folder and registered in the manager's stores.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

/// Every SKILL.md under `root` (links followed, each folder once), keyed by the slug of the
/// folder holding it (a folder whose slug is empty is skipped). Fails at the first folder,
/// entry or file that cannot be read.
Result<LocalSkillRegistry> collect_local_skills(const std::filesystem::path& root);

/// The explanation shown for a failed npm install's output.
std::string classify_install_error(std::string_view output);

/// Drops the ids, and the slugs of the source's file name with and without its extension, from
/// plugins.entries and plugins.allow.
Status clean_stale_plugin_entries(std::string_view source, const std::vector<std::string>& ids);

/// install_custom_skill: `source_type` "npm" installs `source` with `openclaw plugins install`;
/// "local" installs the folder or .zip file at `source`. The answer is the success message.
Result<std::string> install_custom_skill(const std::string& source, const std::string& source_type);

/// install_skill: installs `package_name` as a plugin and switches `skill_id` on in
/// openclaw.json. Without a package it refuses: the cloud catalogue is closed.
Result<std::string> install_skill(const std::string& skill_id,
                                  const std::optional<std::string>& package_name,
                                  const std::optional<std::string>& clawhub_slug);

}  // namespace skills
