#pragma once
// The skill library's records: the manager's three skill files and the skills list item.
// Readers are strict (a wrong type or a missing required member gives nothing); writers keep
// the declared field order.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skills {

/// The icon of a skill that names none: U+1F9E9 (puzzle piece).
inline constexpr std::string_view kDefaultSkillIcon = "\U0001F9E9";

/// A skill the manager installed from a folder or a zip file.
struct LocalSkillRegistryEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string icon;
  std::optional<std::string> source_path;
};

/// The key OpenClaw gives a local skill in skills.entries: the name of its SKILL.md (trimmed),
/// else its id.
std::string local_skill_key(const std::string& id, const LocalSkillRegistryEntry& entry);

/// The switch and settings of one local skill.
struct LocalSkillStateEntry {
  bool enabled = true;
  nlohmann::json config = nlohmann::json::object();
};

struct SkillSelectOption {
  std::string value;
  std::string label;
};

/// One field of a skill's settings form.
struct SkillConfigField {
  std::string key;
  std::string label;
  std::string field_type;
  std::optional<std::string> placeholder;
  std::optional<std::vector<SkillSelectOption>> options;
  bool required = false;
  std::optional<std::string> default_value;
  std::optional<std::string> help_text;
};

/// The content of a skill's config.schema.json.
struct LocalSkillConfigSchema {
  std::optional<std::string> skill_id;
  std::vector<SkillConfigField> fields;
};

/// The stores in memory: skill id to record. Ordered by id so listings are stable.
using LocalSkillRegistry = std::map<std::string, LocalSkillRegistryEntry>;
using LocalSkillState = std::map<std::string, LocalSkillStateEntry>;
using SkillConfigSchemas = std::map<std::string, std::vector<SkillConfigField>>;

/// One element of the skills list.
struct SkillListItem {
  std::string id;
  std::string name;
  std::string description;
  std::string icon;
  std::string source;
  std::optional<std::string> author;
  std::optional<std::string> package_name;
  std::optional<std::string> install_mode;
  bool installed = true;
  bool enabled = false;
  std::vector<SkillConfigField> config_fields;
  nlohmann::json config_values = nlohmann::json::object();
  std::optional<std::string> docs_url;
  std::optional<std::string> category;
};

/// True for a skill that OpenClaw handles as a plugin: it names a package (not blank), or its
/// install mode is "bundled".
bool is_plugin_managed_skill(const SkillListItem& item);

/// Parsing: the record, or a description of what is wrong with it.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

Parsed<LocalSkillRegistryEntry> registry_entry_from_json(const nlohmann::json& value);
Parsed<LocalSkillStateEntry> state_entry_from_json(const nlohmann::json& value);
Parsed<SkillConfigField> config_field_from_json(const nlohmann::json& value);
Parsed<std::vector<SkillConfigField>> config_fields_from_json(const nlohmann::json& value);
Parsed<LocalSkillConfigSchema> config_schema_from_json(const nlohmann::json& value);

nlohmann::ordered_json to_ordered_json(const LocalSkillRegistryEntry& entry);
nlohmann::ordered_json to_ordered_json(const LocalSkillStateEntry& entry);
nlohmann::ordered_json to_ordered_json(const SkillConfigField& field);
nlohmann::ordered_json to_ordered_json(const std::vector<SkillConfigField>& fields);
nlohmann::ordered_json to_ordered_json(const SkillListItem& item);

/// A sorted JSON value in the ordered kind, keys in the same (ascending) order.
nlohmann::ordered_json to_ordered_json(const nlohmann::json& value);

}  // namespace skills
