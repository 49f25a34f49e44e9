#pragma once
// The manager's skill files in the state directory: the local skill registry, the local skill
// state, the settings-form registry, and the hidden skills in the manager settings.
// Nothing is cached: every call reads the file again.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

std::filesystem::path local_skill_registry_path();
std::filesystem::path local_skill_state_path();
std::filesystem::path skill_config_schemas_path();

/// The stores. A missing or unreadable file, or one malformed record, reads as empty.
LocalSkillRegistry read_local_skill_registry();
LocalSkillState read_local_skill_state();
SkillConfigSchemas read_skill_config_schemas();

/// Replace a store whole (two-space indent, no final newline). A file there that does not read
/// as a valid store is first copied beside it as "{name}.corrupt-{epoch millis}". The state
/// file holds settings such as API keys and is kept private (0600).
Status write_local_skill_registry(const LocalSkillRegistry& registry);
Status write_local_skill_state(const LocalSkillState& state);
Status write_skill_config_schemas(const SkillConfigSchemas& schemas);

/// Registers the settings forms (config.schema.json files) found under an installed skill's
/// folder. Returns the ids registered (none: the registry is not touched), or the first failure,
/// in which case nothing is written.
Result<std::vector<std::string>> scan_skill_config_schemas(const std::filesystem::path& root);

/// Adds the skill's slug to, or removes every entry of that slug from, the manager settings'
/// skills.hiddenSkillIds. Takes CONFIG_WRITE_LOCK. An id with an empty slug changes nothing.
Status set_skill_hidden(const std::string& id, bool hidden);

}  // namespace skills
