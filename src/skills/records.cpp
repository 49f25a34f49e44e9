/*
 * Converts skill records between JSON and their structs in both directions. The readers check each
 * member's presence and type in a fixed order and stop at the first problem, returning it as a
 * `Parsed` with an empty value and a one-line reason. The writers build `ordered_json` objects
 * member by member, so a written file lists its keys in the order the assignments appear here. The
 * local helpers give every reader the same missing-field and wrong-type wording.
 */
#include "skills/records.h"

#include <fmt/format.h>

#include "store/text.h"

namespace skills {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Gives messages like "invalid type for `id`: number, expected a string"; `type_name()` supplies
// the JSON kind found.
std::string type_error(std::string_view key, const json& value, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, value.type_name(), expected);
}

/// Reads a required string member; false with `error` set when it is missing or not a string.
bool required_text(const json& object, std::string_view key, std::string& out,
                   std::string& error) {
  // A member that is present but null counts as the wrong type here, with a message naming "null".
  auto it = object.find(key);
  if (it == object.end()) {
    error = fmt::format("missing field `{}`", key);
    return false;
  }
  if (!it->is_string()) {
    error = type_error(key, *it, "a string");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

/// Reads a member that may be a string, null or absent.
bool optional_text(const json& object, std::string_view key, std::optional<std::string>& out,
                   std::string& error) {
  // An absent member and an explicit null are treated alike, so a reader cannot tell them apart
  // afterwards.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_string()) {
    error = type_error(key, *it, "a string or null");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// Inverse of `optional_text`: an empty optional is written as an explicit null, never left out.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Errors here use the key "options" because each element is checked inside that array; the
// element's index is not reported.
Parsed<SkillSelectOption> select_option_from_json(const json& value) {
  if (!value.is_object()) {
    return {std::nullopt, type_error("options", value, "an object")};
  }
  SkillSelectOption option;
  std::string error;
  if (!required_text(value, "value", option.value, error) ||
      !required_text(value, "label", option.label, error)) {
    return {std::nullopt, error};
  }
  return {std::move(option), {}};
}

}  // namespace

// A package name of only white space does not count; the install mode decides then.
bool is_plugin_managed_skill(const SkillListItem& item) {
  if (item.package_name && !store::trim_white_space(*item.package_name).empty()) {
    return true;
  }
  return item.install_mode == "bundled";
}

// Checks run in member order, so with several faults the error names the first of id, name,
// description, source_path, then icon.
Parsed<LocalSkillRegistryEntry> registry_entry_from_json(const json& value) {
  if (!value.is_object()) {
    return {std::nullopt, type_error("entry", value, "an object")};
  }
  LocalSkillRegistryEntry entry;
  std::string error;
  if (!required_text(value, "id", entry.id, error) ||
      !required_text(value, "name", entry.name, error) ||
      !required_text(value, "description", entry.description, error) ||
      !optional_text(value, "source_path", entry.source_path, error)) {
    return {std::nullopt, error};
  }
  // Only a missing icon gets the default; `"icon": null` is rejected because null is not a string.
  if (auto icon = value.find("icon"); icon == value.end()) {
    entry.icon = kDefaultSkillIcon;
  } else if (!icon->is_string()) {
    return {std::nullopt, type_error("icon", *icon, "a string")};
  } else {
    entry.icon = icon->get<std::string>();
  }
  return {std::move(entry), {}};
}

// Both members are optional: a missing `enabled` keeps the default true and a missing `config`
// keeps an empty object. Members not named here are ignored.
Parsed<LocalSkillStateEntry> state_entry_from_json(const json& value) {
  if (!value.is_object()) {
    return {std::nullopt, type_error("entry", value, "an object")};
  }
  LocalSkillStateEntry entry;
  if (auto enabled = value.find("enabled"); enabled != value.end()) {
    if (!enabled->is_boolean()) {
      return {std::nullopt, type_error("enabled", *enabled, "a boolean")};
    }
    entry.enabled = enabled->get<bool>();
  }
  if (auto config = value.find("config"); config != value.end()) {
    if (!config->is_object()) {
      return {std::nullopt, type_error("config", *config, "an object")};
    }
    entry.config = *config;
  }
  return {std::move(entry), {}};
}

// Required strings are checked first, then the optional ones, then `required`, then `options`; the
// error reports the first failure in that order.
Parsed<SkillConfigField> config_field_from_json(const json& value) {
  if (!value.is_object()) {
    return {std::nullopt, type_error("field", value, "an object")};
  }
  SkillConfigField field;
  std::string error;
  if (!required_text(value, "key", field.key, error) ||
      !required_text(value, "label", field.label, error) ||
      !required_text(value, "field_type", field.field_type, error) ||
      !optional_text(value, "placeholder", field.placeholder, error) ||
      !optional_text(value, "default_value", field.default_value, error) ||
      !optional_text(value, "help_text", field.help_text, error)) {
    return {std::nullopt, error};
  }
  auto required = value.find("required");
  if (required == value.end()) {
    return {std::nullopt, "missing field `required`"};
  }
  if (!required->is_boolean()) {
    return {std::nullopt, type_error("required", *required, "a boolean")};
  }
  field.required = required->get<bool>();
  // An absent or null `options` leaves the optional empty, while `[]` gives an empty list; the
  // writer keeps that distinction (null vs `[]`).
  if (auto options = value.find("options"); options != value.end() && !options->is_null()) {
    if (!options->is_array()) {
      return {std::nullopt, type_error("options", *options, "an array or null")};
    }
    std::vector<SkillSelectOption> list;
    // One bad option rejects the whole field, and its message is passed up unchanged.
    for (const json& element : *options) {
      auto option = select_option_from_json(element);
      if (!option.value) {
        return {std::nullopt, option.error};
      }
      list.push_back(std::move(*option.value));
    }
    field.options = std::move(list);
  }
  return {std::move(field), {}};
}

// All or nothing: the first element that fails to parse discards the whole list.
Parsed<std::vector<SkillConfigField>> config_fields_from_json(const json& value) {
  if (!value.is_array()) {
    return {std::nullopt, type_error("fields", value, "an array")};
  }
  std::vector<SkillConfigField> fields;
  for (const json& element : value) {
    auto field = config_field_from_json(element);
    if (!field.value) {
      return {std::nullopt, field.error};
    }
    fields.push_back(std::move(*field.value));
  }
  return {std::move(fields), {}};
}

// Unlike the other readers, the not-an-object message names no key, since the whole document is
// the value.
Parsed<LocalSkillConfigSchema> config_schema_from_json(const json& value) {
  if (!value.is_object()) {
    return {std::nullopt, fmt::format("invalid type: {}, expected an object", value.type_name())};
  }
  LocalSkillConfigSchema schema;
  std::string error;
  if (!optional_text(value, "skill_id", schema.skill_id, error)) {
    return {std::nullopt, error};
  }
  // `fields` and `config_fields` are two spellings of one member; giving both is an error, and
  // with neither the schema has no fields.
  auto fields = value.find("fields");
  auto alias = value.find("config_fields");
  if (fields != value.end() && alias != value.end()) {
    return {std::nullopt, "duplicate field `fields`"};
  }
  if (fields == value.end()) {
    fields = alias;
  }
  if (fields != value.end()) {
    auto parsed = config_fields_from_json(*fields);
    if (!parsed.value) {
      return {std::nullopt, parsed.error};
    }
    schema.fields = std::move(*parsed.value);
  }
  return {std::move(schema), {}};
}

// Key order here is the file's order; `source_path` is always present, null when unset.
ordered_json to_ordered_json(const LocalSkillRegistryEntry& entry) {
  ordered_json out = ordered_json::object();
  out["id"] = entry.id;
  out["name"] = entry.name;
  out["description"] = entry.description;
  out["icon"] = entry.icon;
  out["source_path"] = text_or_null(entry.source_path);
  return out;
}

ordered_json to_ordered_json(const LocalSkillStateEntry& entry) {
  ordered_json out = ordered_json::object();
  out["enabled"] = entry.enabled;
  // A config that is not an object is written as `{}`, so the state file always has an object
  // there.
  out["config"] = entry.config.is_object() ? to_ordered_json(entry.config) : ordered_json::object();
  return out;
}

// Written order differs from the reader's check order; `options` is written as null when the field
// has none.
ordered_json to_ordered_json(const SkillConfigField& field) {
  ordered_json out = ordered_json::object();
  out["key"] = field.key;
  out["label"] = field.label;
  out["field_type"] = field.field_type;
  out["placeholder"] = text_or_null(field.placeholder);
  if (field.options) {
    ordered_json options = ordered_json::array();
    for (const SkillSelectOption& option : *field.options) {
      ordered_json o = ordered_json::object();
      o["value"] = option.value;
      o["label"] = option.label;
      options.push_back(std::move(o));
    }
    out["options"] = std::move(options);
  } else {
    out["options"] = nullptr;
  }
  out["required"] = field.required;
  out["default_value"] = text_or_null(field.default_value);
  out["help_text"] = text_or_null(field.help_text);
  return out;
}

ordered_json to_ordered_json(const std::vector<SkillConfigField>& fields) {
  ordered_json out = ordered_json::array();
  for (const SkillConfigField& field : fields) {
    out.push_back(to_ordered_json(field));
  }
  return out;
}

// `version` and `clawhub_slug` are always written as null.
ordered_json to_ordered_json(const SkillListItem& item) {
  ordered_json out = ordered_json::object();
  out["id"] = item.id;
  out["name"] = item.name;
  out["description"] = item.description;
  out["icon"] = item.icon;
  out["source"] = item.source;
  out["version"] = nullptr;
  out["author"] = text_or_null(item.author);
  out["package_name"] = text_or_null(item.package_name);
  out["clawhub_slug"] = nullptr;
  out["install_mode"] = text_or_null(item.install_mode);
  out["installed"] = item.installed;
  out["enabled"] = item.enabled;
  out["config_fields"] = to_ordered_json(item.config_fields);
  // A non-object `config_values` becomes `{}`, as for state entries.
  out["config_values"] =
      item.config_values.is_object() ? to_ordered_json(item.config_values) : ordered_json::object();
  out["docs_url"] = text_or_null(item.docs_url);
  out["category"] = text_or_null(item.category);
  return out;
}

// `nlohmann::json` keeps object keys sorted, and inserting them one by one into `ordered_json`
// preserves that ascending order. Null, discarded and any other kinds fall to the default case and
// become null.
ordered_json to_ordered_json(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      ordered_json out = ordered_json::object();
      for (const auto& [key, member] : value.items()) {
        out[key] = to_ordered_json(member);
      }
      return out;
    }
    case json::value_t::array: {
      ordered_json out = ordered_json::array();
      for (const json& element : value) {
        out.push_back(to_ordered_json(element));
      }
      return out;
    }
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_float:
      return value.get<double>();
    case json::value_t::binary:
      return ordered_json::binary(value.get_binary());
    default:
      return nullptr;
  }
}

// For example a name of "  Weather  " gives "Weather"; an empty or all-white-space name falls back
// to `id`.
std::string local_skill_key(const std::string& id, const LocalSkillRegistryEntry& entry) {
  const std::string_view name = store::trim_white_space(entry.name);
  return name.empty() ? id : std::string(name);
}

}  // namespace skills
