/*
 * Builds the skills list for display. It reads openclaw.json and the manager settings, then
 * snapshots skills.entries, plugins.entries and plugins.allow before the list-time repairs run. It
 * starts from the manager's local skills, merges in what `openclaw skills list --json` reports,
 * and fills in any missing config field schemas. Each item's switch and settings are then settled
 * from those snapshots, and hidden skills that are neither builtin nor bundled are removed. The
 * command-line time limit sits in an atomic that a test seam can change.
 */
#include "skills/list.h"

#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "base/log.h"
#include "runner/runner.h"
#include "skills/cleanups.h"
#include "skills/skill_files.h"
#include "skills/stores.h"
#include "store/config_document.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/text.h"

namespace skills {
using nlohmann::json;

namespace {

// Atomic because a test can set the limit while a listing reads it, with no shared lock.
std::atomic<std::uint64_t> g_list_limit_secs{kSkillsListLimitSecs};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// True only for a JSON boolean true. A missing member, any other type, or a non-object element
// gives false.
bool flag_member(const json& element, std::string_view key) {
  if (!element.is_object()) {
    return false;
  }
  auto it = element.find(key);
  return it != element.end() && it->is_boolean() && it->get<bool>();
}

bool is_blank(std::string_view text) {
  return store::trim_white_space(text).empty();
}

const json* find_entry(const json& entries, const std::string& id) {
  auto it = entries.find(id);
  return it == entries.end() ? nullptr : &*it;
}

// Walks the key path and returns a copy, so callers hold a snapshot. Any non-object step, missing
// key or non-object end gives {}: for {"skills": {"entries": []}} and the path skills, entries the
// result is {}.
json object_or_empty(const json& document, std::initializer_list<std::string_view> path) {
  const json* at = &document;
  for (std::string_view key : path) {
    if (!at->is_object()) {
      return json::object();
    }
    auto it = at->find(key);
    if (it == at->end()) {
      return json::object();
    }
    at = &*it;
  }
  return at->is_object() ? *at : json::object();
}

// A local item is always installed. Its switch and settings come from the state only when the
// state has its id; otherwise they stay at the item's defaults. docs_url holds the registered
// source path.
SkillListItem local_item(const std::string& id, const LocalSkillRegistryEntry& entry,
                         const LocalSkillState& state, const SkillConfigSchemas& schemas) {
  SkillListItem item;
  item.id = id;
  item.name = entry.name;
  item.description = entry.description;
  item.icon = entry.icon;
  item.docs_url = entry.source_path;
  item.source = "custom";
  item.author = "Local Skill";
  item.install_mode = "local";
  item.category = "本地技能";
  item.installed = true;
  if (auto it = state.find(id); it != state.end()) {
    item.enabled = it->second.enabled;
    item.config_values = it->second.config;
  }
  if (auto it = schemas.find(id); it != schemas.end()) {
    item.config_fields = it->second;
  }
  return item;
}

/// The skills of `openclaw skills list --json`; nothing when it reports none. A run that fails
/// or answers no readable JSON fails: an empty list would hide it.
Result<std::optional<json>> cli_skills() {
  // Stdin is the null device, so the command cannot wait on input. The limit is read once per run.
  auto output = runner::run_openclaw_with_timeout({"skills", "list", "--json"}, g_list_limit_secs.load(),
                                                 runner::Stdin::null_device);
  if (!output) {
    return fail(fmt::format("读取 OpenClaw 技能列表失败: {}", output.error()));
  }
  // The JSON text is extracted from the command's output before strict parsing.
  auto text = extract_cli_json_text(*output);
  if (!text) {
    return fail("读取 OpenClaw 技能列表失败: openclaw skills list --json 的输出中没有 JSON");
  }
  auto parsed = store::parse_json_strict(*text);
  if (!parsed) {
    return fail(fmt::format("读取 OpenClaw 技能列表失败: 无法解析 openclaw skills list --json 的输出: {}",
                            parsed.error()));
  }
  // A non-object answer, or one without a non-empty "skills" array, yields nothing rather than a
  // failure.
  if (!parsed->is_object()) {
    return std::optional<json>();
  }
  auto skills = parsed->find("skills");
  if (skills == parsed->end() || !skills->is_array() || skills->empty()) {
    return std::optional<json>();
  }
  return std::optional<json>(std::move(*skills));
}

}  // namespace

// The checks run in order. The bundled flag comes first, then exact trimmed names, then substrings
// of the lowercased, untrimmed source. "clawhub-openclaw" contains "openclaw", so it is classed
// official before the community check is reached.
std::string classify_skill_source(std::string_view source, bool bundled) {
  if (bundled) {
    return "builtin";
  }
  const std::string trimmed = store::lower_ascii(store::trim_white_space(source));
  if (trimmed == "openclaw-bundled" || trimmed == "openclaw-extra") {
    return "builtin";
  }
  const std::string lower = store::lower_ascii(source);
  if (contains(lower, "bundled")) {
    return "builtin";
  }
  if (contains(lower, "official") || contains(lower, "openclaw")) {
    return "official";
  }
  if (contains(lower, "community") || contains(lower, "clawhub")) {
    return "community";
  }
  return "custom";
}

std::optional<std::string> skill_install_mode(std::string_view source, bool bundled,
                                              const std::optional<std::string>& homepage) {
  if (bundled) {
    return "bundled";
  }
  const std::string trimmed = store::lower_ascii(store::trim_white_space(source));
  if (contains(trimmed, "workspace") || contains(trimmed, "local")) {
    return "local";
  }
  if (homepage) {
    const std::string_view h = store::trim_white_space(*homepage);
    if (h.starts_with("file://") || h.starts_with("/") || h.starts_with("~/") ||
        h.starts_with("./") || h.starts_with(".\\") || contains(h, ":\\")) {
      return "local";
    }
  }
  return std::nullopt;
}

std::vector<std::string> merge_cli_skills(std::vector<SkillListItem>& items,
                                          const json& cli_skills) {
  std::vector<std::string> reported;
  for (const json& element : cli_skills) {
    const std::string name = store::text_member(element, "name").value_or("");
    const std::string slug = skill_slug(name);
    const auto description = store::text_member(element, "description");
    const auto homepage = store::text_member(element, "homepage");
    const auto source = store::text_member(element, "source");
    const auto emoji = store::text_member(element, "emoji");
    const bool bundled = flag_member(element, "bundled");
    const bool enabled =
        !flag_member(element, "disabled") && !flag_member(element, "blockedByAllowlist");

    // An element matches the first item with its slug or, ignoring ASCII case, its name, so a
    // local skill reported by the command line is updated rather than duplicated.
    auto match = std::find_if(items.begin(), items.end(), [&](const SkillListItem& item) {
      return item.id == slug || store::lower_ascii(item.name) == store::lower_ascii(name);
    });
    if (match != items.end()) {
      SkillListItem& item = *match;
      // A description or docs link is filled only when missing, the source is reclassified
      // whenever one is reported, and a non-empty emoji replaces the icon. The switch is always
      // overwritten here, though settle_skill_states may change it again.
      if (item.description.empty() && description) {
        item.description = *description;
      }
      if (!item.docs_url && homepage) {
        item.docs_url = homepage;
      }
      if (source) {
        item.source = classify_skill_source(*source, bundled);
        if (!item.category) {
          item.category = source;
        }
      }
      if (emoji && !emoji->empty()) {
        item.icon = *emoji;
      }
      item.installed = true;
      item.enabled = enabled;
      // An install mode that is already set, such as "local" for a manager skill, is kept.
      if (!item.install_mode) {
        item.install_mode = skill_install_mode(source.value_or(""), bundled, homepage);
      }
      reported.push_back(item.id);
      continue;
    }
    if (is_blank(name)) {
      continue;
    }
    SkillListItem item;
    // The id is the slug of the untrimmed name, while the displayed name is trimmed.
    item.id = slug;
    item.name = std::string(store::trim_white_space(name));
    item.description = description.value_or("");
    item.icon = emoji && !emoji->empty() ? *emoji : std::string(default_skill_icon());
    item.source = classify_skill_source(source.value_or(""), bundled);
    item.install_mode = skill_install_mode(source.value_or(""), bundled, homepage);
    item.docs_url = homepage;
    if (source && !is_blank(*source)) {
      item.category = source;
    }
    item.installed = true;
    item.enabled = enabled;
    reported.push_back(item.id);
    items.push_back(std::move(item));
  }
  return reported;
}

void settle_skill_states(std::vector<SkillListItem>& items, const SettleSources& sources,
                         const std::vector<std::string>& reported_ids) {
  for (SkillListItem& item : items) {
    // A packaged skill is looked up in plugins.entries only and a bundled one in skills.entries
    // only. Any other skill tries skills.entries first, then plugins.entries.
    const bool has_package = item.package_name && !is_blank(*item.package_name);
    const json* entry = nullptr;
    if (has_package) {
      entry = find_entry(sources.plugin_entries, item.id);
    } else if (item.install_mode == "bundled") {
      // OpenClaw switches its bundled skills only through skills.entries; a plugins.entries
      // record of the same id belongs to a plugin (slack is both).
      entry = find_entry(sources.skill_entries, item.id);
    } else {
      entry = find_entry(sources.skill_entries, item.id);
      if (!entry) {
        entry = find_entry(sources.plugin_entries, item.id);
      }
    }
    // With no entry, an id in plugins.allow switches the item on only if the command line did not
    // report it. A reported item keeps the command line's switch.
    if (!entry) {
      const auto& allow = sources.plugin_allow;
      if (std::find(allow.begin(), allow.end(), item.id) != allow.end() &&
          std::find(reported_ids.begin(), reported_ids.end(), item.id) == reported_ids.end()) {
        item.enabled = true;
      }
      continue;
    }
    // Once an entry exists the item starts switched off and turns on only through a boolean
    // "enabled". A non-object entry such as true leaves it off.
    item.enabled = false;
    if (!entry->is_object()) {
      continue;
    }
    if (auto enabled = entry->find("enabled"); enabled != entry->end() && enabled->is_boolean()) {
      item.enabled = enabled->get<bool>();
    }
    if (!item.config_values.is_object()) {
      item.config_values = json::object();
    }
    // Members of a "config" object are laid over the existing values. Without one, the entry's own
    // members except "enabled" count as settings: {"enabled": true, "mode": "fast"} adds mode.
    if (auto config = entry->find("config"); config != entry->end() && config->is_object()) {
      for (const auto& [key, value] : config->items()) {
        item.config_values[key] = value;
      }
    } else {
      for (const auto& [key, value] : entry->items()) {
        if (key != "enabled") {
          item.config_values[key] = value;
        }
      }
    }
  }
}

Result<std::vector<SkillListItem>> list_skills() {
  auto log = logs::get(logs::kConfig);
  log->info("[技能库] 获取技能列表...");
  const json config = TRY(store::read_openclaw_config());
  const json settings = TRY(store::read_manager_settings());

  std::set<std::string> hidden;
  const json skill_settings = object_or_empty(settings, {"skills"});
  if (auto ids = skill_settings.find("hiddenSkillIds");
      ids != skill_settings.end() && ids->is_array()) {
    for (const json& id : *ids) {
      if (id.is_string()) {
        // Hidden ids are compared by slug, and strings that slug to empty are ignored.
        if (std::string slug = skill_slug(id.get_ref<const std::string&>()); !slug.empty()) {
          hidden.insert(std::move(slug));
        }
      }
    }
  }
  SettleSources sources;
  sources.skill_entries = object_or_empty(config, {"skills", "entries"});
  sources.plugin_entries = object_or_empty(config, {"plugins", "entries"});
  const json plugins = object_or_empty(config, {"plugins"});
  if (auto allow = plugins.find("allow"); allow != plugins.end() && allow->is_array()) {
    for (const json& id : *allow) {
      if (id.is_string()) {
        sources.plugin_allow.push_back(id.get<std::string>());
      }
    }
  }

  // These repairs run on every listing, and their outcomes are not checked here. The snapshots
  // above were taken before them.
  relocate_local_skills();

  std::vector<SkillListItem> items;
  if (const LocalSkillRegistry registry = read_local_skill_registry(); !registry.empty()) {
    const SkillConfigSchemas schemas = read_skill_config_schemas();
    const LocalSkillState state = read_local_skill_state();
    for (const auto& [id, entry] : registry) {
      items.push_back(local_item(id, entry, state, schemas));
    }
  }

  sync_local_skill_extra_dirs();
  clean_local_skill_plugin_config(items);
  clean_leftover_skill_plugin_config(items);

  std::vector<std::string> reported;
  // When the command reports no skills, the items stay as built so far and no id counts as
  // reported.
  if (const auto skills = TRY(cli_skills())) {
    reported = merge_cli_skills(items, *skills);
  }

  // Schemas are read again after the repairs. Only items without fields are filled, so local items
  // keep the fields they already have.
  const SkillConfigSchemas schemas = read_skill_config_schemas();
  for (SkillListItem& item : items) {
    if (item.config_fields.empty()) {
      if (auto it = schemas.find(item.id); it != schemas.end()) {
        item.config_fields = it->second;
      }
    }
  }

  settle_skill_states(items, sources, reported);

  // Builtin and bundled skills are never removed by the hidden list.
  std::erase_if(items, [&hidden](const SkillListItem& item) {
    return item.source != "builtin" && item.install_mode != "bundled" && hidden.contains(item.id);
  });
  log->info("[技能库] ✓ 返回 {} 个技能", items.size());
  return items;
}

// Passing nothing restores kSkillsListLimitSecs.
void set_skills_list_limit_for_tests(std::optional<std::uint64_t> secs) {
  g_list_limit_secs = secs.value_or(kSkillsListLimitSecs);
}

}  // namespace skills
