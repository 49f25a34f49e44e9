#pragma once
// Skill folders and the texts read from them: the standard `skills` folder, slugs, the
// front matter of SKILL.md, and the JSON cut out of `openclaw skills …` output.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "skills/records.h"

namespace skills {

/// `skills` in the OpenClaw state directory.
std::filesystem::path skills_dir();

/// True when `path` equals the skills folder or lies under it, compared by components as
/// written (nothing is resolved). A path that climbs with ".." below the folder is not inside.
bool is_in_skills_dir(const std::filesystem::path& path);

/// ASCII letters and digits lower-cased; every run of other characters one "-"; no "-" at
/// either end. May be empty (a name written only in Chinese).
std::string skill_slug(std::string_view text);

std::string_view default_skill_icon();

/// The registry entry a SKILL.md describes: its front matter's name and description (else the
/// id and "本地自定义技能"), the default icon and the given source path.
LocalSkillRegistryEntry read_skill_front_matter(std::string_view text, const std::string& id,
                                                std::optional<std::string> source_path);

/// True when the folder belongs to the skill with that slug: by its own name, by the "slug"
/// of its _meta.json, or by the name in its SKILL.md.
bool skill_dir_matches_slug(const std::filesystem::path& folder, std::string_view slug);

/// The JSON text in an `openclaw` command's output, or nothing.
std::optional<std::string> extract_cli_json_text(std::string_view output);

/// Calls `visit` (folder, file name) for every entry of the tree under `root` that is not a
/// folder, depth first: the folder listed last is walked next. Links to folders are followed,
/// and each folder is walked once (by its resolved path), so a link back cannot loop. Stops
/// at the first failure of `visit`, or with "读取目录 {} 失败: {}" / "读取目录项失败: {}".
Status walk_skill_tree(
    const std::filesystem::path& root,
    const std::function<Status(const std::filesystem::path& folder, const std::filesystem::path& name)>&
        visit);

/// The last component of a path as UTF-8 text ("b" for "a/b/"); nothing when it has none or
/// it is not valid UTF-8.
std::optional<std::string> last_component_text(const std::filesystem::path& path);

/// True when `folder` (resolved) is the skills folder or one of its ancestors: copying such a
/// folder into the skills folder would copy it into itself.
bool contains_skills_dir(const std::filesystem::path& folder);

/// Puts a skill folder into the skills folder: a folder already there is returned as it is;
/// otherwise it is copied (links left out) to `skills`/its slug (or "local-skill"), replacing
/// what stood there, and the copy is returned.
Result<std::filesystem::path> copy_skill_to_skills_dir(const std::filesystem::path& folder);

}  // namespace skills
