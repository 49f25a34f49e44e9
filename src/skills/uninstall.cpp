/*
 * Uninstalls a skill by trying several sources in turn: the manager's local-skill registry,
 * folders under the managed skills folder and the workspace roots, the folder OpenClaw reports,
 * and `openclaw plugins uninstall`. When none of these removes the skill but OpenClaw still
 * reports a source for it, the skill is switched off and hidden instead. Every whole-folder
 * deletion passes is_deletable_skill_folder, which needs a SKILL.md and refuses the home, state,
 * skills and workspace folders, compared after resolving. Each openclaw.json or store change is a
 * read, an edit of the JSON and a write under one ConfigWriteLock.
 */
#include "skills/uninstall.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "gateway/refresh.h"
#include "runner/runner.h"
#include "skills/cleanups.h"
#include "skills/records.h"
#include "skills/skill_files.h"
#include "skills/stores.h"
#include "store/agent_paths.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace skills {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string trimmed(std::string_view text) {
  return std::string(store::trim_white_space(text));
}

/// A member of the info when it is a string, trimmed; another type counts as absent.
std::string info_text(const json& info, std::string_view key) {
  if (!info.is_object()) {
    return {};
  }
  auto it = info.find(key);
  // A member that is not a string gives the same empty text as a missing one, so callers only need
  // to test for empty.
  return it != info.end() && it->is_string() ? trimmed(it->get_ref<const std::string&>())
                                             : std::string();
}

bool provided_by_plugin(const std::optional<json>& info) {
  if (!info || !info->is_object()) {
    return false;
  }
  // Plugin skills are recognised either by the source "openclaw-extra" or by a baseDir under a
  // plugin-skills folder; uninstall_skill then skips deleting the runtime folder.
  return info_text(*info, "source") == "openclaw-extra" ||
         info_text(*info, "baseDir").find("/.openclaw/plugin-skills/") != std::string::npos;
}

/// The resolved form of a path for comparisons; the lexical form when it cannot be resolved.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so such paths fall back to lexical
  // normalising, e.g. "/a/b/../c" becomes "/a/c".
  fs::path out = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

/// Folders a search must never delete whole, resolved.
std::vector<fs::path> folders_never_deleted() {
  std::vector<fs::path> out;
  // openclaw.json is read again on every call, so each is_deletable_skill_folder check sees the
  // current agent workspaces.
  if (auto home = store::home_dir()) {
    out.push_back(resolved(*home));
  }
  out.push_back(resolved(store::openclaw_state_dir()));
  out.push_back(resolved(skills_dir()));
  // The default workspace is always protected, even when the configuration names other workspaces;
  // an unreadable or non-object config adds nothing more.
  std::vector<std::string> workspaces = {store::default_agent_workspace()};
  if (auto document = store::read_openclaw_config(); document && document->is_object()) {
    if (const json* text = store::find_json_member(*document, {"agents", "defaults", "workspace"});
        text && text->is_string()) {
      workspaces.push_back(store::resolve_agent_workspace(text->get_ref<const std::string&>()));
    }
    if (const json* list = store::find_json_member(*document, {"agents", "list"});
        list && list->is_array()) {
      for (const json& agent : *list) {
        const json* text = store::find_json_member(agent, {"workspace"});
        if (text && text->is_string()) {
          workspaces.push_back(store::resolve_agent_workspace(text->get_ref<const std::string&>()));
        }
      }
    }
  }
  for (const std::string& workspace : workspaces) {
    out.push_back(resolved(workspace));
  }
  return out;
}

void warn_not_deleted(const fs::path& folder) {
  logs::get(logs::kConfig)
      ->warn("[技能库] 跳过删除 {}：它不是单个技能的目录", store::path_to_display(folder));
}

/// Deletes a found skill folder: true when it went; false (with a warning) when the guard
/// refuses it; the failure text under `lead` when the deletion fails.
Result<bool> delete_skill_folder(const fs::path& folder, std::string_view lead) {
  // The guard is checked again here so that no caller can reach remove_all with a protected
  // folder.
  if (!is_deletable_skill_folder(folder)) {
    warn_not_deleted(folder);
    return false;
  }
  std::error_code ec;
  // remove_all deletes recursively.
  fs::remove_all(folder, ec);
  if (ec) {
    return fail(fmt::format("{} ({}): {}", lead, store::path_to_display(folder),
                            store::os_error_text(ec)));
  }
  return true;
}

/// The first sub-folder of `root`, in listing order, that belongs to the slug and may be
/// deleted. `skip` is a candidate already refused.
Result<std::optional<fs::path>> first_skill_in(const fs::path& root, std::string_view slug,
                                               std::string_view list_lead,
                                               const std::optional<fs::path>& skip) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    return fail(fmt::format("{} ({}): {}", list_lead, store::path_to_display(root),
                            store::os_error_text(ec)));
  }
  // Listing errors from increment are collected in ec and reported after the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code type_ec;
    // type_ec is not checked, so an entry whose type cannot be read counts as not a folder and is
    // skipped.
    if ((skip && entry == *skip) || !fs::is_directory(entry, type_ec) ||
        !skill_dir_matches_slug(entry, slug)) {
      continue;
    }
    if (is_deletable_skill_folder(entry)) {
      return entry;
    }
    // A refused match is only warned about; the search continues with the next entry.
    warn_not_deleted(entry);
  }
  if (ec) {
    return fail(fmt::format("读取技能目录项失败: {}", store::os_error_text(ec)));
  }
  return std::nullopt;
}

/// The managed folder `skills`: `skills`/slug, else the first folder there of the skill.
Result<bool> remove_managed_folder(const std::string& slug) {
  const fs::path root = skills_dir();
  std::error_code ec;
  // A missing skills folder means nothing was removed, not an error.
  if (!fs::is_directory(root, ec)) {
    return false;
  }
  std::optional<fs::path> refused;
  const fs::path direct = root / slug;
  // The exact `skills`/slug folder is tried first. If it is refused, it is remembered so the
  // listing below neither picks it nor warns about it twice.
  if (fs::exists(direct, ec)) {
    if (is_deletable_skill_folder(direct)) {
      return delete_skill_folder(direct, "删除受管技能目录失败");
    }
    warn_not_deleted(direct);
    refused = direct;
  }
  const auto hit = TRY(first_skill_in(root, slug, "读取受管技能目录失败", refused));
  if (!hit) {
    return false;
  }
  return delete_skill_folder(*hit, "删除受管技能目录失败");
}

/// The workspace roots in search order, without later duplicates.
Result<std::vector<fs::path>> workspace_roots() {
  std::vector<fs::path> roots;
  if (auto home = store::home_dir()) {
    // Search order is the home folder's .agents/skills, then the state workspace's .agents/skills,
    // then each configured extraDirs entry.
    roots.push_back(*home / ".agents" / "skills");
  }
  roots.push_back(fs::path(store::openclaw_state_dir()) / "workspace" / ".agents" / "skills");
  // An unreadable openclaw.json fails the whole workspace search, and with it the uninstall.
  const json document = TRY(store::read_openclaw_config());
  if (const json* dirs = store::find_json_member(document, {"skills", "load", "extraDirs"});
      dirs && dirs->is_array()) {
    for (const json& dir : *dirs) {
      if (!dir.is_string()) {
        continue;
      }
      if (std::string text = trimmed(dir.get_ref<const std::string&>()); !text.empty()) {
        // Entries are used as the trimmed text without expansion, so a leading "~" stays literal.
        roots.emplace_back(text);
      }
    }
  }
  std::vector<fs::path> unique;
  for (fs::path& root : roots) {
    // Duplicates are compared as written, not resolved, and the first occurrence keeps its place.
    if (std::find(unique.begin(), unique.end(), root) == unique.end()) {
      unique.push_back(std::move(root));
    }
  }
  return unique;
}

/// At most one workspace folder of the skill: the first root that is one, or holds one.
Result<bool> remove_workspace_folder(const std::string& slug) {
  // The search stops at the first deletion, so a skill present in several roots loses only its
  // first copy per uninstall.
  for (const fs::path& root : TRY(workspace_roots())) {
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      continue;
    }
    std::optional<fs::path> refused;
    // A root can itself be a single skill's folder, such as an extraDirs entry pointing straight
    // at one skill.
    if (fs::is_directory(root, ec) && skill_dir_matches_slug(root, slug)) {
      if (is_deletable_skill_folder(root)) {
        return delete_skill_folder(root, "删除技能目录失败");
      }
      warn_not_deleted(root);
      refused = root;
    }
    const auto hit = TRY(first_skill_in(root, slug, "读取技能目录失败", refused));
    if (hit) {
      return delete_skill_folder(*hit, "删除技能目录失败");
    }
  }
  return false;
}

/// The folder OpenClaw reports for the skill, asked again.
Result<bool> remove_runtime_folder(const std::string& id) {
  // OpenClaw is asked again here, after the managed and workspace folders may already have gone.
  const auto info = read_skill_info(id);
  if (!info) {
    return false;
  }
  const auto folder = skill_info_folder(*info);
  std::error_code ec;
  // Returns false when the info names no folder or the folder is already gone.
  if (!folder || !fs::exists(*folder, ec)) {
    return false;
  }
  return delete_skill_folder(*folder, "删除运行时技能目录失败");
}

/// True when `path` lies strictly inside the skills folder once both are resolved.
bool strictly_inside_skills_dir(const fs::path& path) {
  // The lexical check comes first; the resolved comparison then excludes the skills folder itself,
  // so a source equal to skills_dir gives false.
  if (!is_in_skills_dir(path)) {
    return false;
  }
  const fs::path base = resolved(skills_dir());
  const fs::path target = resolved(path);
  return target != base && store::path_lies_under(target, base);
}

bool same_source(const std::optional<std::string>& a, const std::string& b) {
  // Matches on equal text or on the same resolved path; an absent source never matches.
  return a && (*a == b || resolved(*a) == resolved(b));
}

/// The local skill's records, its settings form and plugin entry, then its folder (or its
/// extraDirs entry) once no other local skill names it.
Status remove_local_skill(const std::string& id) {
  auto log = logs::get(logs::kConfig);
  // A failure to remove the settings form is only logged, and removal of the skill goes on.
  if (auto removed = remove_skill_config_schema(id); !removed) {
    log->warn("[技能库] 移除技能配置 schema 失败: {}", removed.error());
  }
  std::optional<std::string> source_path;
  std::optional<std::string> switch_key;
  bool still_named = false;
  {
    // The lock covers the registry, state and openclaw.json edits and the still_named check; the
    // folder is deleted after the lock is released.
    store::ConfigWriteLock lock;
    LocalSkillRegistry registry = read_local_skill_registry();
    LocalSkillState state = read_local_skill_state();
    bool removed = false;
    if (auto it = registry.find(id); it != registry.end()) {
      source_path = it->second.source_path;
      // The switch key comes from the record, so it is taken before the record is erased.
      switch_key = local_skill_key(id, it->second);
      registry.erase(it);
      TRY(write_local_skill_registry(registry));
      removed = true;
    }
    if (state.erase(id) > 0) {
      TRY(write_local_skill_state(state));
      removed = true;
    }
    // openclaw.json is written only when a registry or state record actually went.
    if (removed) {
      json document = TRY(store::read_openclaw_config());
      if (auto plugins = document.is_object() ? document.find("plugins") : document.end();
          plugins != document.end() && plugins->is_object()) {
        if (auto entries = plugins->find("entries");
            entries != plugins->end() && entries->is_object()) {
          entries->erase(id);
        }
      }
      if (switch_key) {
        // The skills.entries key is the record's switch key, while plugins.entries is cleared
        // under the raw id.
        remove_skill_entry(document, *switch_key);
      }
      TRY(store::write_openclaw_config(document));
    }
    if (source_path) {
      // The registry here has already lost this id, so only other skills still naming the same
      // source keep the folder.
      still_named = std::any_of(registry.begin(), registry.end(), [&](const auto& item) {
        return same_source(item.second.source_path, *source_path);
      });
    }
  }
  if (!source_path || still_named) {
    // Skills found in one package share its folder: it stays while another one lives there.
    return {};
  }
  if (is_in_skills_dir(*source_path)) {
    std::error_code ec;
    if (!strictly_inside_skills_dir(*source_path)) {
      log->warn("[技能库] 跳过删除 {}：它不在技能目录之内", *source_path);
    } else if (fs::exists(fs::symlink_status(*source_path, ec))) {
      fs::remove_all(*source_path, ec);
      if (ec) {
        log->warn("[技能库] 删除本地技能目录失败 ({}): {}", *source_path,
                  store::os_error_text(ec));
      }
    }
  } else if (auto synced = sync_skill_extra_dir(*source_path, false); !synced) {
    log->warn("[技能库] 同步本地技能 extraDirs 失败: {}", synced.error());
  }
  return {};
}

/// Runs `openclaw plugins uninstall` for each target until one succeeds; the "{}: {}"
/// reasons of the failed ones otherwise.
Result<std::string> uninstall_plugin(const std::vector<std::string>& targets) {
  std::vector<std::string> reasons;
  // Targets are tried in order and the first success returns its output; an empty target list
  // fails with empty text.
  for (const std::string& target : targets) {
    // --force answers OpenClaw's "[y/N]" question: the page has asked the user already.
    auto output = runner::run_openclaw({"plugins", "uninstall", "--force", "--", target});
    if (output) {
      return std::move(*output);
    }
    reasons.push_back(fmt::format("{}: {}", target, output.error()));
  }
  // Failure text joins one "target: reason" line per target, e.g. "foo: exit 1\n@x/foo: not
  // found".
  return fail(fmt::format("{}", fmt::join(reasons, "\n")));
}

Result<std::string> switch_off(const std::string& id) {
  // The log mark is taken before the config write and given to the refresh together with that
  // save.
  const gateway::GatewayLogMark before_write = gateway::mark_gateway_logs();
  TRY(disable_and_hide_skill(id));
  TRY(gateway::refresh_gateway_after_config_save("技能卸载", before_write));
  (void)remove_skill_config_schema(id);
  return fmt::format("技能 {} 已卸载", id);
}

/// The clean-up after the skill's files went: its configuration, schema and hidden mark.
Status forget_skill(const std::string& id) {
  // Only a configuration failure stops the clean-up; the hidden mark is cleared because the skill
  // is gone, and both later results are ignored.
  TRY(remove_skill_from_config(id));
  (void)set_skill_hidden(id, false);
  (void)remove_skill_config_schema(id);
  return {};
}

}  // namespace

std::optional<json> read_skill_info(const std::string& id) {
  const std::string key = trimmed(id);
  // A blank id returns nothing without running the CLI.
  if (key.empty()) {
    return std::nullopt;
  }
  auto output = runner::run_openclaw({"skills", "info", "--json", "--", key});
  if (!output) {
    return std::nullopt;
  }
  // JSON is cut out of any surrounding output when possible, else the whole output is parsed
  // strictly.
  const std::string text = extract_cli_json_text(*output).value_or(*output);
  auto parsed = store::parse_json_strict(text);
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

bool skill_info_has_source(const std::optional<json>& info) {
  if (!info || !info->is_object()) {
    return false;
  }
  // A bundled skill counts as having no source even when `source` is set.
  if (auto bundled = info->find("bundled");
      bundled != info->end() && bundled->is_boolean() && bundled->get<bool>()) {
    return false;
  }
  return !info_text(*info, "source").empty();
}

std::optional<fs::path> skill_info_folder(const json& info) {
  if (std::string base = info_text(info, "baseDir"); !base.empty()) {
    return fs::path(base);
  }
  if (std::string file = info_text(info, "filePath"); !file.empty()) {
    // Only used when baseDir is blank, e.g. filePath "/x/y/SKILL.md" gives "/x/y".
    return fs::path(file).parent_path();
  }
  return std::nullopt;
}

bool config_names_plugin(const json& document, const std::string& id) {
  if (const json* entries = store::find_json_member(document, {"plugins", "entries"});
      entries && entries->is_object() && entries->contains(id)) {
    return true;
  }
  const json* allow = store::find_json_member(document, {"plugins", "allow"});
  // plugins.allow must hold the id as an exact JSON string.
  return allow && allow->is_array() &&
         std::find(allow->begin(), allow->end(), json(id)) != allow->end();
}

bool is_configured_plugin(const std::string& id) {
  auto document = store::read_openclaw_config();
  // An unreadable openclaw.json reads as "not configured".
  return document && config_names_plugin(*document, id);
}

bool remove_skill_entry(json& document, const std::string& id) {
  json* entries = nullptr;
  if (document.is_object()) {
    auto skills = document.find("skills");
    if (skills != document.end() && skills->is_object()) {
      auto it = skills->find("entries");
      if (it != skills->end() && it->is_object()) {
        entries = &*it;
      }
    }
  }
  // Nothing is created: a missing or non-object section just gives false.
  return entries && entries->erase(id) > 0;
}

void ensure_skill_entries(json& document) {
  // The document must be an object or null, because nlohmann's keyed operator[] throws on other
  // kinds; disable_and_hide_skill checks this first.
  json& section = document["skills"];
  if (!section.is_object()) {
    section = json::object();
  }
  json& entries = section["entries"];
  if (!entries.is_object()) {
    entries = json::object();
  }
}

Status remove_skill_from_config(const std::string& id) {
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  // Both removals always run, so plugin and skill sections are both cleaned; the file is written
  // only when either one changed something.
  const bool from_plugins = remove_plugin_from_config(document, id);
  const bool from_skills = remove_skill_entry(document, id);
  if (!from_plugins && !from_skills) {
    return {};
  }
  return store::write_openclaw_config(document);
}

Status remove_skill_config_schema(const std::string& id) {
  store::ConfigWriteLock lock;
  SkillConfigSchemas schemas = read_skill_config_schemas();
  // An id with no schema leaves the registry file untouched.
  if (schemas.erase(id) == 0) {
    return {};
  }
  return write_skill_config_schemas(schemas);
}

Status disable_and_hide_skill(const std::string& id) {
  // The configuration is keyed by the slug here, not by the full id.
  const std::string slug = skill_slug(id);
  if (slug.empty()) {
    return {};
  }
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    if (!document.is_object()) {
      return fail(std::string(kConfigNotObject));
    }
    remove_plugin_from_config(document, slug);
    remove_skill_entry(document, slug);
    ensure_skill_entries(document);
    // Any earlier entry for the slug was removed above, so its old settings are replaced by
    // {"enabled":false,"config":{}}.
    document["skills"]["entries"][slug] = json{{"enabled", false}, {"config", json::object()}};
    TRY(store::write_openclaw_config(document));
  }
  // The lock scope ends before this call, which takes the config lock itself.
  return set_skill_hidden(slug, true);
}

bool is_deletable_skill_folder(const fs::path& folder) {
  std::error_code ec;
  // SKILL.md must be a regular file directly inside the folder, not deeper down.
  if (!fs::is_directory(folder, ec) || !fs::is_regular_file(folder / "SKILL.md", ec)) {
    return false;
  }
  const fs::path target = resolved(folder);
  const auto never = folders_never_deleted();
  // Only exact matches are refused: a skill folder inside a protected folder may still be deleted.
  return std::find(never.begin(), never.end(), target) == never.end();
}

Result<std::string> uninstall_skill(const std::string& id,
                                    const std::optional<std::string>& package_name) {
  auto log = logs::get(logs::kConfig);
  log->info("[技能库] 卸载技能: {} (pkg: {})", id, package_name.value_or("None"));
  // The info is read before anything is deleted; the source check below asks again only when this
  // first answer shows no source.
  const std::optional<json> info = read_skill_info(id);
  const bool from_plugin = provided_by_plugin(info);

  // A local skill is handled completely by remove_local_skill, with no folder search or plugin
  // uninstall.
  if (read_local_skill_registry().contains(id)) {
    TRY(remove_local_skill(id));
    return fmt::format("本地技能 {} 已移除", id);
  }

  bool removed = false;
  if (const std::string slug = skill_slug(id); !slug.empty()) {
    // Both searches always run and their results are OR-ed; any failure stops the uninstall.
    removed |= TRY(remove_managed_folder(slug));
    removed |= TRY(remove_workspace_folder(slug));
  }
  if (!from_plugin) {
    removed |= TRY(remove_runtime_folder(id));
  }
  // The second CLI query runs only when the first info shows no source, because || short-circuits.
  const bool has_source = skill_info_has_source(info) || skill_info_has_source(read_skill_info(id));

  std::optional<std::string> reason;
  const std::string package = trimmed(package_name.value_or(""));
  // The plugin uninstall runs only with a package name or when openclaw.json names the id as a
  // plugin.
  if (!package.empty() || is_configured_plugin(id)) {
    std::vector<std::string> targets;
    if (std::string first = trimmed(id); !first.empty()) {
      targets.push_back(std::move(first));
    }
    // A package equal to the id is not tried twice: id "foo" with package "foo" gives ["foo"],
    // while with package "@x/foo" it gives ["foo", "@x/foo"].
    if (!package.empty() && (targets.empty() || targets.front() != package)) {
      targets.push_back(package);
    }
    auto output = uninstall_plugin(targets);
    if (output) {
      log->info("[技能库] ✓ 卸载成功: {}", *output);
      TRY(forget_skill(id));
      return fmt::format("技能 {} 已卸载", id);
    }
    // The failure reason is kept for the final error, in case no later step succeeds.
    reason = output.error();
    log->warn("[技能库] 卸载命令失败: {}", *reason);
  }

  // A plugin skill that still reports a source is switched off even when some of its folders were
  // deleted above.
  if (from_plugin && has_source) {
    return switch_off(id);
  }
  if (removed) {
    TRY(forget_skill(id));
    return fmt::format("技能 {} 已移除", id);
  }
  if (has_source) {
    return switch_off(id);
  }
  if (reason) {
    return fail(fmt::format("卸载技能 {} 失败：{}", id, *reason));
  }
  return fail(fmt::format("卸载技能 {} 失败：未找到可移除的安装来源", id));
}

}  // namespace skills
