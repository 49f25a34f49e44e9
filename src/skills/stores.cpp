/*
 * Keeps three JSON store files in the OpenClaw state folder, each one object mapping skill id to a
 * record: registry entries, enabled/config state, and config-field schemas. Reading never fails: a
 * missing or invalid file reads as an empty map, with a warning when it exists but cannot be used.
 * Writing serialises the whole map, copies aside a file on disk that no longer parses, then
 * replaces it atomically; the state file is kept private. `scan_skill_config_schemas` merges
 * schemas found in a folder tree into the schema store, and `set_skill_hidden` edits the manager
 * settings under the config write lock.
 */
#include "skills/stores.h"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "skills/skill_files.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace skills {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

/// The leads of a store's failure texts; the system's error text follows.
struct StoreTexts {
  std::string_view create_dir;
  std::string_view serialise;
  std::string_view write;
};

// Each store's messages are the lead text followed directly by the cause, with no separator added.
constexpr StoreTexts kRegistryTexts{"创建本地技能元数据目录失败: ", "序列化本地技能元数据失败: ",
                                    "写入本地技能元数据失败: "};
constexpr StoreTexts kStateTexts{"创建本地技能状态目录失败: ", "序列化本地技能状态失败: ",
                                 "写入本地技能状态失败: "};
constexpr StoreTexts kSchemaTexts{"创建技能 schema 目录失败: ", "序列化技能 schema 失败: ",
                                  "写入技能 schema 注册表失败: "};

/// A store file's text as its map, or what is wrong with it.
template <class Map, class ParseRecord>
Result<Map> parse_store(std::string_view bytes, ParseRecord parse_record) {
  // One bad record rejects the whole file, with the record's key in front, such as "weather:
  // missing field `id`".
  auto document = TRY(store::parse_json_strict(bytes));
  if (!document.is_object()) {
    return fail(fmt::format("not an object but {}", document.type_name()));
  }
  Map map;
  for (const auto& [key, value] : document.items()) {
    auto record = parse_record(value);
    if (!record.value) {
      return fail(fmt::format("{}: {}", key, record.error));
    }
    map.emplace(key, std::move(*record.value));
  }
  return map;
}

Result<LocalSkillRegistry> parse_registry(std::string_view bytes) {
  return parse_store<LocalSkillRegistry>(bytes, registry_entry_from_json);
}
Result<LocalSkillState> parse_state(std::string_view bytes) {
  return parse_store<LocalSkillState>(bytes, state_entry_from_json);
}
Result<SkillConfigSchemas> parse_schemas(std::string_view bytes) {
  return parse_store<SkillConfigSchemas>(bytes, config_fields_from_json);
}

template <class Map>
Map read_store(const fs::path& path, Result<Map> (*parse)(std::string_view)) {
  // A missing file gives an empty map silently; other read failures and bad content are logged,
  // then give an empty map as well.
  bool missing = false;
  auto bytes = store::read_file_bytes(path, &missing);
  if (!bytes) {
    if (!missing) {
      logs::get(logs::kConfig)
          ->warn("[技能库] 读取 {} 失败，按空处理: {}", store::path_to_display(path), bytes.error());
    }
    return {};
  }
  auto parsed = parse(*bytes);
  if (!parsed) {
    logs::get(logs::kConfig)
        ->warn("[技能库] {} 格式无效，按空处理: {}", store::path_to_display(path), parsed.error());
    return {};
  }
  return std::move(*parsed);
}

std::int64_t epoch_millis_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// Copies a store file that does not read as a valid store beside it before it is replaced,
/// so one bad record never wipes the other skills' records.
template <class Map>
Status keep_damaged_store(const fs::path& path, Result<Map> (*parse)(std::string_view)) {
  // A missing file needs no copy, but any other read failure aborts the write so the file is not
  // replaced unseen.
  bool missing = false;
  auto bytes = store::read_file_bytes(path, &missing);
  if (!bytes) {
    if (missing) {
      return {};
    }
    return fail(bytes.error());
  }
  if (parse(*bytes)) {
    return {};
  }
  fs::path copy = path;
  // The copy is named after the store file plus ".corrupt-" and the current milliseconds since the
  // epoch, and is written private.
  copy += fmt::format(".corrupt-{}", epoch_millis_now());
  TRY(store::write_file_atomic(copy, *bytes, store::kPrivateFileMode));
  logs::get(logs::kConfig)
      ->warn("[技能库] {} 无法解析，已另存为 {}", store::path_to_display(path),
             store::path_to_display(copy));
  return {};
}

template <class Map>
Status write_store(const fs::path& path, const ordered_json& document, const StoreTexts& texts,
                   Result<Map> (*parse)(std::string_view), mode_t new_file_mode) {
  // Serialising comes first so that a dump failure, such as invalid UTF-8 in a string, leaves the
  // disk untouched.
  std::string text;
  try {
    text = document.dump(2);
  } catch (const json::exception& e) {
    return fail(fmt::format("{}{}", texts.serialise, e.what()));
  }
  if (auto made = store::create_parent_dirs(path); !made) {
    return fail(fmt::format("{}{}", texts.create_dir, made.error()));
  }
  if (auto kept = keep_damaged_store(path, parse); !kept) {
    return fail(fmt::format("{}{}", texts.write, kept.error()));
  }
  if (new_file_mode == store::kPrivateFileMode) {
    // The atomic writer keeps an existing file's mode; a file left readable by an older
    // version becomes private too. A missing file is no error here.
    (void)::chmod(path.c_str(), store::kPrivateFileMode);
  }
  if (auto written = store::write_file_atomic(path, text, new_file_mode); !written) {
    return fail(fmt::format("{}{}", texts.write, written.error()));
  }
  return {};
}

// The maps are ordered by key, so written files list skills by ascending id.
template <class Map, class ToJson>
ordered_json map_to_json(const Map& map, ToJson to_json) {
  ordered_json out = ordered_json::object();
  for (const auto& [key, value] : map) {
    out[key] = to_json(value);
  }
  return out;
}

/// The id a config.schema.json registers under, or nothing.
std::optional<std::string> schema_id(const LocalSkillConfigSchema& schema, const fs::path& folder) {
  // An explicit `skill_id` wins; if its slug is empty the folder name is not tried and nothing
  // results.
  std::optional<std::string> candidate = schema.skill_id;
  if (!candidate) {
    if (auto name = last_component_text(folder); name && !skill_slug(*name).empty()) {
      candidate = *name;
    }
  }
  if (!candidate) {
    return std::nullopt;
  }
  // The id stored is always a slug; for example `skill_id` "My Tool" registers as "my-tool".
  std::string id = skill_slug(*candidate);
  if (id.empty()) {
    return std::nullopt;
  }
  return id;
}

Result<LocalSkillConfigSchema> read_config_schema_file(const fs::path& file) {
  const std::string shown = store::path_to_display(file);
  auto bytes = store::read_file_bytes(file);
  if (!bytes) {
    return fail(fmt::format("读取 {} 失败: {}", shown, bytes.error()));
  }
  // UTF-8 is checked before parsing so the message gives the encoding cause rather than a parser
  // error.
  if (!store::is_valid_utf8(*bytes)) {
    return fail(fmt::format("读取 {} 失败: {}", shown, store::kNotUtf8Cause));
  }
  auto document = store::parse_json_strict(*bytes);
  if (!document) {
    return fail(fmt::format("解析 {} 失败: {}", shown, document.error()));
  }
  auto schema = config_schema_from_json(*document);
  if (!schema.value) {
    return fail(fmt::format("解析 {} 失败: {}", shown, schema.error));
  }
  return std::move(*schema.value);
}

}  // namespace

fs::path local_skill_registry_path() {
  return fs::path(store::openclaw_state_dir()) / "local-skill-metadata.json";
}

fs::path local_skill_state_path() {
  return fs::path(store::openclaw_state_dir()) / "local-skill-state.json";
}

fs::path skill_config_schemas_path() {
  return fs::path(store::openclaw_state_dir()) / "skill-config-schemas.json";
}

LocalSkillRegistry read_local_skill_registry() {
  return read_store(local_skill_registry_path(), parse_registry);
}

LocalSkillState read_local_skill_state() {
  return read_store(local_skill_state_path(), parse_state);
}

SkillConfigSchemas read_skill_config_schemas() {
  return read_store(skill_config_schemas_path(), parse_schemas);
}

Status write_local_skill_registry(const LocalSkillRegistry& registry) {
  return write_store(local_skill_registry_path(),
                     map_to_json(registry, [](const auto& e) { return to_ordered_json(e); }),
                     kRegistryTexts, parse_registry, store::kDefaultFileMode);
}

Status write_local_skill_state(const LocalSkillState& state) {
  return write_store(local_skill_state_path(),
                     map_to_json(state, [](const auto& e) { return to_ordered_json(e); }),
                     kStateTexts, parse_state, store::kPrivateFileMode);
}

Status write_skill_config_schemas(const SkillConfigSchemas& schemas) {
  return write_store(skill_config_schemas_path(),
                     map_to_json(schemas, [](const auto& e) { return to_ordered_json(e); }),
                     kSchemaTexts, parse_schemas, store::kDefaultFileMode);
}

// Returns the ids registered, in ascending order. Nothing is written unless the whole walk
// succeeds.
Result<std::vector<std::string>> scan_skill_config_schemas(const fs::path& root) {
  SkillConfigSchemas found;
  TRY(walk_skill_tree(root, [&found](const fs::path& folder, const fs::path& name) -> Status {
    if (name != "config.schema.json") {
      return {};
    }
    const LocalSkillConfigSchema schema = TRY(read_config_schema_file(folder / name));
    // A schema without fields is skipped without error and registers nothing.
    if (schema.fields.empty()) {
      return {};
    }
    auto id = schema_id(schema, folder);
    if (!id) {
      return fail(fmt::format("{} 缺少可用的 skill_id", store::path_to_display(folder / name)));
    }
    // When two files give the same id, the one visited later wins.
    found[*id] = schema.fields;
    return {};
  }));
  // With nothing found, the store file is neither read nor rewritten.
  if (found.empty()) {
    return std::vector<std::string>{};
  }
  SkillConfigSchemas registry = read_skill_config_schemas();
  std::vector<std::string> ids;
  // Ids found replace their old fields, and entries for other ids stay as they were.
  for (auto& [id, fields] : found) {
    registry[id] = std::move(fields);
    ids.push_back(id);
  }
  TRY(write_skill_config_schemas(registry));
  return ids;
}

Status set_skill_hidden(const std::string& id, bool hidden) {
  // Ids are compared by slug, so "Weather" and "weather" hide the same skill; an id with no slug
  // is a successful no-op.
  const std::string slug = skill_slug(id);
  if (slug.empty()) {
    return {};
  }
  // The lock is held across the read, the edit and the write so concurrent edits cannot
  // interleave.
  store::ConfigWriteLock lock;
  json settings = TRY(store::read_manager_settings());
  json& section = settings["skills"];
  if (!section.is_object()) {
    section = json::object();
  }
  json& list = section["hiddenSkillIds"];
  if (!list.is_array()) {
    list = json::array();
  }
  // Every string entry with the same slug is dropped, whatever its spelling, and non-string
  // entries stay. For example hiding "Weather" in ["weather", 3] gives [3, "weather"].
  json kept = json::array();
  for (json& element : list) {
    if (element.is_string() && skill_slug(element.get_ref<const std::string&>()) == slug) {
      continue;
    }
    kept.push_back(std::move(element));
  }
  if (hidden) {
    kept.push_back(slug);
  }
  list = std::move(kept);
  return store::write_manager_settings(settings);
}

}  // namespace skills
