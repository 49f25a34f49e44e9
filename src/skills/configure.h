#pragma once
// Switching a skill on or off and storing its settings: in the manager's local skill state
// for its own local skills, else in openclaw.json, with credential-like settings also written
// to OpenClaw's env file.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

/// "OPENCLAW_SKILL_{ID}_{KEY}": both upper-cased (Unicode), "-" in the id made "_".
/// Nothing when either text is not valid UTF-8.
std::optional<std::string> skill_env_name(std::string_view id, std::string_view key);

/// True for a setting key that names a credential: it ends in "Key", "Token", "token" or
/// "Secret".
bool is_credential_key(std::string_view key);

/// Writes the {enabled, config} record of a skill that is not one of the manager's local
/// skills into the document: under skills.entries for plain skills and for bundled ones
/// without a package, else under plugins.entries with plugins.allow following the switch.
/// A skill the document already names as a plugin stays one. The document must be an object.
void apply_skill_config(nlohmann::json& document, const std::string& id, bool enabled,
                        const nlohmann::json& config,
                        const std::optional<std::string>& install_mode,
                        const std::optional<std::string>& package_name);

/// save_skill_config: "技能 {} 配置已保存", or the failure text.
Result<std::string> save_skill_config(const std::string& id, bool enabled,
                                      const nlohmann::json& config,
                                      const std::optional<std::string>& install_mode,
                                      const std::optional<std::string>& package_name);

}  // namespace skills
