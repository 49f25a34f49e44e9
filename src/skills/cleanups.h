#pragma once
// Traces a skill leaves in openclaw.json (skills.load.extraDirs and the plugin sections), and
// the repairs the skills list runs before it builds the list. None refreshes the gateway.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

/// The failure of a write into an openclaw.json whose top level is not an object.
inline constexpr std::string_view kConfigNotObject = "openclaw.json 配置格式无效";

/// Drops `id` from plugins.entries, installs, allow, deny and the memory and contextEngine
/// slots of the document; sections that are missing or of another kind are left alone.
/// True when anything was removed.
bool remove_plugin_from_config(nlohmann::json& document, const std::string& id);

/// Makes plugins an object ({"allow": [], "entries": {}} in place of anything else), with an
/// allow array when it has none and an entries object; returns plugins.
nlohmann::json& ensure_plugin_sections(nlohmann::json& document);

/// Adds the id to plugins.allow once, or removes every copy of it; an allow that is not an
/// array is left alone.
void set_plugin_allowed(nlohmann::json& plugins, const std::string& id, bool allowed);

/// Adds the folder's text to skills.load.extraDirs (once), or removes every copy of it, and
/// writes openclaw.json (also when nothing changed). Takes CONFIG_WRITE_LOCK.
Status sync_skill_extra_dir(const std::string& folder, bool add);

/// Drops the ids from plugins.entries and plugins.allow; writes only when something went.
/// Takes CONFIG_WRITE_LOCK.
Status remove_skill_ids_from_plugin_config(const std::vector<std::string>& ids);

/// The list-time repairs. Each logs its own failure as a warning and never fails the list.

/// Copies every local skill living outside the skills folder into it and points its registry
/// entry there (a folder shared by several entries is copied once).
void relocate_local_skills();

/// Puts the folder of every local skill outside the skills folder into extraDirs.
void sync_local_skill_extra_dirs();

/// Drops the local skills of the list from plugins.entries and plugins.allow.
void clean_local_skill_plugin_config(std::span<const SkillListItem> items);

/// Drops the skills of the list that are neither plugins nor bundled from every plugin section.
void clean_leftover_skill_plugin_config(std::span<const SkillListItem> items);

}  // namespace skills
