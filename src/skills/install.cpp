/*
 * Installs skills in two ways. An npm spec goes through `openclaw plugins install`, and a
 * catalogue install then allows the plugin and switches it on in openclaw.json. A local source,
 * either a folder or a .zip, is copied into the skills folder, scanned for SKILL.md files and
 * registered in the manager's registry and state stores. After a local install, plugin entries
 * matching the new ids or the source's file name are removed and config schemas are scanned, but
 * failures in those steps are only logged. The two install entry points share one mutex, and every
 * config read-modify-write holds ConfigWriteLock.
 */
#include "skills/install.h"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "runner/runner.h"
#include "skills/bundle.h"
#include "skills/cleanups.h"
#include "skills/skill_files.h"
#include "skills/stores.h"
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

// Two installations never overlap: they would replace the same bundle and skills folders.
std::mutex g_install_mutex;

constexpr std::string_view kNoSkillFound = "安装失败: 未在本地包中发现可识别的 SKILL.md";
constexpr std::string_view kCatalogueClosed =
    "当前版本已关闭云端技能目录；请使用“安装本地技能”从 npm 包或本地路径安装。";

std::string join_ids(const std::vector<std::string>& ids) {
  return fmt::format("{}", fmt::join(ids, ", "));
}

// Only the last path component counts, and only ASCII letters are lowered, so "Pack.ZIP" matches.
// A name with no dot, or whose only dot is the first character (".zip"), has no extension and
// fails.
bool has_zip_extension(const fs::path& path) {
  const auto name = last_component_text(path);
  if (!name) {
    return false;
  }
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return false;
  }
  std::string extension = name->substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return extension == "zip";
}

/// `openclaw plugins install` of a spec; "--" keeps a spec that looks like an option a spec.
Result<std::string> run_plugins_install(const std::string& spec) {
  return runner::run_openclaw({"plugins", "install", "--", spec});
}

Result<std::string> install_npm_skill(const std::string& source) {
  auto log = logs::get(logs::kConfig);
  auto output = run_plugins_install(source);
  if (!output) {
    log->error("[技能库] ✗ npm 安装失败: {}", output.error());
    // The log keeps the raw command output, while the caller gets the explanation chosen by
    // classify_install_error.
    return fail(classify_install_error(output.error()));
  }
  log->info("[技能库] ✓ npm 安装成功: {}", *output);
  (void)set_skill_hidden(source, false);
  return fmt::format("自定义技能 {} 安装成功", source);
}

/// Step 7 of a local installation: every found skill in the registry, pointing at `root`,
/// and a switched-off state entry for the new ones.
Status register_local_skills(const LocalSkillRegistry& found, const std::string& root) {
  // The lock spans the reads and both writes, so no other holder of the lock can interleave a
  // change to the registry or state.
  store::ConfigWriteLock lock;
  LocalSkillRegistry registry = read_local_skill_registry();
  LocalSkillState state = read_local_skill_state();
  for (const auto& [id, entry] : found) {
    LocalSkillRegistryEntry registered = entry;
    // Every skill found under the install root records that root as its source path, replacing
    // what front matter reading put there.
    registered.source_path = root;
    registry[id] = std::move(registered);
    // try_emplace keeps an existing state entry, so a reinstalled skill keeps its switch and
    // settings. Only new ids start switched off with empty settings.
    state.try_emplace(id, LocalSkillStateEntry{false, json::object()});
  }
  // The registry is written first. If writing the state then fails, the registry already holds the
  // new ids and the error is returned.
  TRY(write_local_skill_registry(registry));
  return write_local_skill_state(state);
}

Result<std::string> install_local_skill(const std::string& source) {
  auto log = logs::get(logs::kConfig);
  const fs::path path(source);
  fs::path package;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as "not a directory", so it
  // falls through to the .zip check instead of throwing.
  if (fs::is_directory(path, ec)) {
    // Registering the skills folder (or a folder above it) would tie every skill in it to one
    // source path, and the copy would run into itself.
    if (contains_skills_dir(path)) {
      return fail(fmt::format("不支持的本地技能来源: {}", source));
    }
    package = path;
  } else if (has_zip_extension(path)) {
    package = TRY(extract_skill_bundle(path));
  } else {
    return fail(fmt::format("不支持的本地技能来源: {}", source));
  }

  // Everything after this works on the copy's root inside the skills folder, never on the original
  // source.
  const fs::path root = TRY(copy_skill_to_skills_dir(package));
  auto found = collect_local_skills(root);
  if (!found) {
    log->error("[技能库] ✗ 本地技能注册失败: {}", found.error());
    return fail(fmt::format("安装失败: {}", found.error()));
  }
  // A package with no usable SKILL.md is a failure, not an empty success.
  if (found->empty()) {
    return fail(std::string(kNoSkillFound));
  }
  if (auto registered = register_local_skills(*found, store::path_to_display(root)); !registered) {
    log->error("[技能库] ✗ 本地技能注册失败: {}", registered.error());
    return fail(fmt::format("安装失败: {}", registered.error()));
  }

  std::vector<std::string> ids;
  for (const auto& [id, entry] : *found) {
    ids.push_back(id);
  }
  for (const std::string& id : ids) {
    (void)set_skill_hidden(id, false);
  }
  // From here on the skills are already registered, so cleanup and schema failures only warn and
  // the install still reports success.
  if (auto cleaned = clean_stale_plugin_entries(source, ids); !cleaned) {
    log->warn("[技能库] 清理旧本地插件配置失败: {}", cleaned.error());
  }
  if (auto schemas = scan_skill_config_schemas(root); !schemas) {
    log->warn("[技能库] 本地技能 schema 注册失败: {}", schemas.error());
  } else if (!schemas->empty()) {
    log->info("[技能库] ✓ 已注册本地技能配置 schema: {}", join_ids(*schemas));
  } else {
    log->info("[技能库] 本地技能未提供 {}", "config.schema.json");
  }
  log->info("[技能库] ✓ 本地技能已注册: {}", join_ids(ids));
  return fmt::format("本地技能安装成功: {}", join_ids(ids));
}

/// Turns the plugin on in openclaw.json: allowed once, and its entry replaced by
/// {"enabled": true}. A failure is logged only: the package is installed either way.
void enable_installed_plugin(const std::string& id) {
  auto log = logs::get(logs::kConfig);
  // The lock covers the read, the edit and the write of openclaw.json as one step.
  store::ConfigWriteLock lock;
  auto document = store::read_openclaw_config();
  if (!document) {
    log->warn("[技能库] 读取配置失败，未启用技能 {}: {}", id, document.error());
    return;
  }
  if (!document->is_object()) {
    log->warn("[技能库] {}，未启用技能 {}", kConfigNotObject, id);
    return;
  }
  json& plugins = ensure_plugin_sections(*document);
  set_plugin_allowed(plugins, id, true);
  // The whole entry is replaced, so any earlier settings stored under this id are dropped.
  plugins["entries"][id] = json{{"enabled", true}};
  if (auto written = store::write_openclaw_config(*document); !written) {
    log->warn("[技能库] 写入配置失败，未启用技能 {}: {}", id, written.error());
  }
}

}  // namespace

Result<LocalSkillRegistry> collect_local_skills(const fs::path& root) {
  LocalSkillRegistry found;
  // The callback runs once per file and skips anything not named SKILL.md. A failing Status stops
  // the walk, and TRY returns that failure.
  TRY(walk_skill_tree(root, [&found](const fs::path& folder, const fs::path& name) -> Status {
    if (name != "SKILL.md") {
      return {};
    }
    const auto holder = last_component_text(folder);
    // The id comes from the holding folder's name. A folder whose name cannot be read as text, or
    // slugs to empty, is skipped silently.
    const std::string id = holder ? skill_slug(*holder) : std::string();
    if (id.empty()) {
      return {};
    }
    const fs::path file = folder / name;
    auto text = store::read_file_bytes(file);
    if (!text) {
      return fail(fmt::format("读取 {} 失败: {}", store::path_to_display(file), text.error()));
    }
    // The bytes must be valid UTF-8 before front matter is parsed; otherwise the whole walk fails.
    if (!store::is_valid_utf8(*text)) {
      return fail(fmt::format("读取 {} 失败: {}", store::path_to_display(file), store::kNotUtf8Cause));
    }
    // A later SKILL.md whose folder slugs to an id already found overwrites the earlier entry.
    found[id] = read_skill_front_matter(*text, id, store::path_to_display(folder));
    return {};
  }));
  return found;
}

std::string classify_install_error(std::string_view output) {
  const std::string trimmed(store::trim_white_space(output));
  const auto has = [&trimmed](std::string_view part) {
    return trimmed.find(part) != std::string::npos;
  };
  // The checks run in order and the first match wins. Output containing both "package.json missing
  // openclaw.hooks" and "404" gets the package-format message.
  if (has("package.json missing openclaw.extensions") ||
      has("package.json missing openclaw.hooks")) {
    return fmt::format(
        "安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。\n\n原因：目标包的 `package.json` "
        "缺少 `openclaw.extensions` 或 `openclaw.hooks` 字段，所以无法被识别为可安装技能。\n\n"
        "你可以这样处理：\n1. 换一个支持 OpenClaw 的技能包\n2. 让包作者在 `package.json` 中补齐 "
        "`openclaw.extensions` 或 `openclaw.hooks`\n\n原始错误：{}",
        trimmed);
  }
  if (has("404") || has("E404") || has("not found") || has("Not found")) {
    return fmt::format(
        "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。\n\n"
        "请检查包名是否正确，或确认 npm 源是否可用。\n\n原始错误：{}",
        trimmed);
  }
  if (has("permission denied") || has("Permission denied") || has("EACCES")) {
    return fmt::format(
        "安装失败：当前环境没有足够权限执行安装。\n\n请检查 OpenClaw 工作目录和 npm "
        "缓存目录的读写权限。\n\n原始错误：{}",
        trimmed);
  }
  return fmt::format("安装失败：{}", trimmed);
}

Status clean_stale_plugin_entries(std::string_view source, const std::vector<std::string>& ids) {
  // The list starts with the given ids. Each added slug is appended only if it is non-empty and
  // not already present.
  std::vector<std::string> list = ids;
  const fs::path path{std::string(source)};
  const auto add = [&list](const std::optional<std::string>& name) {
    if (!name) {
      return;
    }
    std::string slug = skill_slug(*name);
    if (!slug.empty() && std::find(list.begin(), list.end(), slug) == list.end()) {
      list.push_back(std::move(slug));
    }
  };
  // For "/tmp/my-skill.zip" the candidates are the slugs of "my-skill.zip" and of "my-skill". For
  // a folder named "tools" both candidates are the same name, so it is added once.
  const std::optional<std::string> file_name = last_component_text(path);
  add(file_name);
  if (file_name) {
    // The name without its extension: a leading dot alone is no extension.
    const auto dot = file_name->rfind('.');
    add(dot == std::string::npos || dot == 0 ? *file_name : file_name->substr(0, dot));
  }
  return remove_skill_ids_from_plugin_config(list);
}

Result<std::string> install_custom_skill(const std::string& source,
                                         const std::string& source_type) {
  logs::get(logs::kConfig)->info("[技能库] 安装自定义技能: {} (类型: {})", source, source_type);
  // The type is checked before taking the mutex, so a bad request never waits behind a running
  // install.
  if (source_type != "npm" && source_type != "local") {
    return fail(fmt::format("不支持的安装类型: {}", source_type));
  }
  // The lock is held through the whole install, including the copy, registration and cleanup.
  std::lock_guard install_lock(g_install_mutex);
  return source_type == "npm" ? install_npm_skill(source) : install_local_skill(source);
}

Result<std::string> install_skill(const std::string& skill_id,
                                  const std::optional<std::string>& package_name,
                                  const std::optional<std::string>& clawhub_slug) {
  auto log = logs::get(logs::kConfig);
  log->info("[技能库] 安装技能: {} (pkg: {}, slug: {})", skill_id,
            package_name.value_or("None"), clawhub_slug.value_or("None"));
  // Without a package the install is always refused. The slug is only logged.
  if (!package_name) {
    if (clawhub_slug) {
      log->warn("[技能库] 已禁用云端技能安装: {} (slug: {})", skill_id, *clawhub_slug);
    }
    return fail(std::string(kCatalogueClosed));
  }
  std::lock_guard install_lock(g_install_mutex);
  log->info("[技能库] 通过 npm 包安装: {}", *package_name);
  auto output = run_plugins_install(*package_name);
  if (!output) {
    log->error("[技能库] ✗ npm 安装失败: {}", output.error());
    return fail(classify_install_error(output.error()));
  }
  log->info("[技能库] ✓ 安装成功: {}", *output);
  // The plugin is switched on only after the install succeeds; a failure here is logged and still
  // reports success.
  enable_installed_plugin(skill_id);
  (void)set_skill_hidden(skill_id, false);
  return fmt::format("技能 {} 安装成功", skill_id);
}

}  // namespace skills
