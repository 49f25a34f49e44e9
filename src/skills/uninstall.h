#pragma once
// Removing a skill whatever way it came in: a local skill of the manager, a folder OpenClaw
// manages, a plugin's skill through `openclaw plugins uninstall`, or, when nothing can be
// removed, switching it off and hiding it. Also the small openclaw.json helpers the skill
// configuration shares.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace skills {

/// What `openclaw skills info --json` prints for the id (any JSON value), or nothing when
/// the id is blank, the run fails or its output holds no JSON.
std::optional<nlohmann::json> read_skill_info(const std::string& id);

/// True for an object that is not `bundled` and names a non-blank `source`.
bool skill_info_has_source(const std::optional<nlohmann::json>& info);

/// The folder the info names for the skill: `baseDir`, else the folder of `filePath`.
std::optional<std::filesystem::path> skill_info_folder(const nlohmann::json& info);

/// True when the document names the id in plugins.entries or plugins.allow.
bool config_names_plugin(const nlohmann::json& document, const std::string& id);

/// config_names_plugin of openclaw.json (false when it cannot be read).
bool is_configured_plugin(const std::string& id);

/// Removes skills.entries.<id>; true when it was there.
bool remove_skill_entry(nlohmann::json& document, const std::string& id);

/// Makes skills and skills.entries objects (a value of another kind is replaced).
void ensure_skill_entries(nlohmann::json& document);

/// Drops the id from every plugin section and skills.entries; writes only when anything went.
/// Takes CONFIG_WRITE_LOCK.
Status remove_skill_from_config(const std::string& id);

/// Drops the id's settings form from the schema registry. Takes CONFIG_WRITE_LOCK.
Status remove_skill_config_schema(const std::string& id);

/// Switches the skill off under skills.entries.<slug>, clears its plugin traces and hides it.
/// An id whose slug is empty changes nothing. Takes CONFIG_WRITE_LOCK.
Status disable_and_hide_skill(const std::string& id);

/// True when the folder may be deleted as one skill: it holds a SKILL.md itself and is none of
/// the home folder, the state folder, the skills folder or an agent workspace.
bool is_deletable_skill_folder(const std::filesystem::path& folder);

/// uninstall_skill: one of "本地技能 {} 已移除", "技能 {} 已卸载", "技能 {} 已移除", or the
/// failure text.
Result<std::string> uninstall_skill(const std::string& id,
                                    const std::optional<std::string>& package_name);

}  // namespace skills
