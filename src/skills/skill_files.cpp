/*
 * Works with skill folders on disk: locating the standard `skills` folder, turning names into
 * slugs, reading SKILL.md front matter and copying a source folder into place. Path checks are
 * lexical by components where possible and use resolved paths only to catch links and "..".
 * `copy_skill_to_skills_dir` relies on `is_in_skills_dir`, `contains_skills_dir` and `skill_slug`
 * to decide whether to copy and where the copy goes. `walk_skill_tree` and
 * `skill_dir_matches_slug` serve callers that look for a skill's files or its folder.
 */
#include "skills/skill_files.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "install/file_ops.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace skills {
namespace fs = std::filesystem;

namespace {

/// Components as written, without empty and "." parts (a trailing "/" adds nothing).
std::vector<std::string> components(const fs::path& path) {
  // Comparison works on these strings, so "a/./b" and "a/b/" match "a/b".
  std::vector<std::string> out;
  for (const fs::path& part : path) {
    if (!part.empty() && part != ".") {
      out.push_back(part.native());
    }
  }
  return out;
}

bool starts_with_components(const std::vector<std::string>& parts,
                            const std::vector<std::string>& prefix) {
  // Component-wise, so "skills-old" does not count as being under "skills".
  return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// Resolving needs the path to exist; a missing path or any error gives nothing.
std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) {
    return std::nullopt;
  }
  return resolved;
}

/// The text after a line's key, trimmed, with every leading and trailing double quote removed.
std::string front_matter_value(std::string_view rest) {
  // For example `"My Tool"` gives My Tool; quotes inside the text stay.
  std::string_view value = store::trim_white_space(rest);
  while (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
  }
  while (!value.empty() && value.back() == '"') {
    value.remove_suffix(1);
  }
  return std::string(value);
}

}  // namespace

fs::path skills_dir() {
  return fs::path(store::openclaw_state_dir()) / "skills";
}

// Lexical only: a link inside the folder that points elsewhere still counts as inside.
bool is_in_skills_dir(const fs::path& path) {
  const auto base = components(skills_dir());
  const auto parts = components(path);
  if (!starts_with_components(parts, base)) {
    return false;
  }
  // Any ".." after the base is refused outright, even one that would stay inside, such as
  // "skills/a/../b".
  return std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(base.size()), parts.end(),
                      [](const std::string& part) { return part == ".."; });
}

// For example "My Skill_v2!" builds "my-skill-v2-" and the final trim gives "my-skill-v2".
std::string skill_slug(std::string_view text) {
  std::string slug;
  bool after_separator = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(static_cast<char>(c));
      after_separator = false;
    } else if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
      after_separator = false;
    } else if (!after_separator) {
      // Bytes of one non-ASCII character come in a run, so they make one "-" as well.
      slug.push_back('-');
      after_separator = true;
    }
  }
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) {
    return {};
  }
  // Trims leading and trailing "-"; a text with no letters or digits gives an empty slug.
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string_view default_skill_icon() {
  return kDefaultSkillIcon;
}

// Only a block opened by "---" on the very first line is read, and it ends at the next "---" line.
// A repeated key keeps its last value.
LocalSkillRegistryEntry read_skill_front_matter(std::string_view text, const std::string& id,
                                                std::optional<std::string> source_path) {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::size_t start = 0;
  bool first_line = true;
  // Using `<=` lets a text ending in "\n" run once more on an empty line; an empty text ends at
  // once on the first-line check.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    line = store::trim_white_space(line);
    if (first_line) {
      // Lines are trimmed first, so an indented "---" or key line still matches.
      if (line != "---") {
        break;
      }
      first_line = false;
    } else if (line == "---") {
      break;
    } else if (line.starts_with("name:")) {
      // The prefix lengths skip "name:" (5 characters) and "description:" (12 characters).
      name = front_matter_value(line.substr(5));
    } else if (line.starts_with("description:")) {
      description = front_matter_value(line.substr(12));
    }
    if (last) {
      break;
    }
    start = end + 1;
  }
  LocalSkillRegistryEntry entry;
  entry.id = id;
  entry.name = name ? *name : id;
  entry.description = description ? *description : "本地自定义技能";
  entry.icon = default_skill_icon();
  entry.source_path = std::move(source_path);
  return entry;
}

Status walk_skill_tree(
    const fs::path& root,
    const std::function<Status(const fs::path& folder, const fs::path& name)>& visit) {
  // The stack makes the walk depth first; entries are pushed in directory order, so the last
  // subfolder listed is walked first.
  std::vector<fs::path> stack{root};
  std::set<fs::path> visited;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    // Folders are marked visited by their resolved path when it resolves, otherwise by the path as
    // given.
    if (!visited.insert(ec ? folder : resolved).second) {
      continue;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
      return fail(fmt::format("读取目录 {} 失败: {}", store::path_to_display(folder),
                              store::os_error_text(ec)));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      // `status` follows links, so a link to a folder is walked. An entry whose type cannot be
      // read is not a folder and goes to `visit`.
      if (fs::is_directory(it->status(type_ec))) {
        stack.push_back(it->path());
      } else {
        // `visit` receives the folder as reached, not its resolved path, plus the bare file name.
        TRY(visit(folder, it->path().filename()));
      }
    }
    if (ec) {
      return fail(fmt::format("读取目录项失败: {}", store::os_error_text(ec)));
    }
  }
  return {};
}

// For "a/b/" `filename()` is empty, so the parent's name "b" is used.
std::optional<std::string> last_component_text(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty()) {
    name = path.parent_path().filename();
  }
  if (name.empty() || name == "." || name == ".." || !store::is_valid_utf8(name.native())) {
    return std::nullopt;
  }
  return name.native();
}

// The three checks run in order from cheapest to most costly, and the first match wins.
bool skill_dir_matches_slug(const fs::path& folder, std::string_view slug) {
  const std::optional<std::string> name = last_component_text(folder);
  if (name && skill_slug(*name) == slug) {
    return true;
  }
  // A missing, unreadable or non-object _meta.json, or a non-string slug, just moves on to
  // SKILL.md.
  if (auto meta = store::read_json_file(folder / "_meta.json"); meta && *meta) {
    const nlohmann::json& value = **meta;
    if (value.is_object()) {
      auto member = value.find("slug");
      if (member != value.end() && member->is_string() &&
          skill_slug(member->get_ref<const std::string&>()) == slug) {
        return true;
      }
    }
  }
  auto text = store::read_file_bytes(folder / "SKILL.md");
  if (!text || !store::is_valid_utf8(*text)) {
    return false;
  }
  const LocalSkillRegistryEntry entry =
      read_skill_front_matter(*text, name ? skill_slug(*name) : std::string(), std::nullopt);
  return skill_slug(entry.name) == slug;
}

// For example "warning: x\n{...}\nok" yields the text from the first "{" to the last "}". Nothing
// is parsed here, so the result may still be invalid JSON.
std::optional<std::string> extract_cli_json_text(std::string_view output) {
  const std::string_view trimmed = store::trim_white_space(output);
  if (trimmed.starts_with('[') || trimmed.starts_with('{')) {
    return std::string(trimmed);
  }
  const auto open = trimmed.find_first_of("[{");
  const auto close = trimmed.find_last_of("]}");
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    return std::nullopt;
  }
  return std::string(trimmed.substr(open, close - open + 1));
}

bool contains_skills_dir(const fs::path& folder) {
  const auto resolved = canonical_of(folder);
  if (!resolved) {
    return false;
  }
  std::error_code ec;
  // `weakly_canonical` is used because the skills folder may not exist yet.
  const fs::path skills = fs::weakly_canonical(skills_dir(), ec);
  // The skills path must start with the folder's components, so the folder is the skills folder
  // itself or one of its ancestors.
  return !ec && starts_with_components(components(skills), components(*resolved));
}

Result<fs::path> copy_skill_to_skills_dir(const fs::path& folder) {
  // The lexical check runs first, so a folder already under `skills` is returned without touching
  // the disk.
  if (is_in_skills_dir(folder)) {
    return folder;
  }
  const fs::path skills = skills_dir();
  if (contains_skills_dir(folder)) {
    // The copy would run into itself.
    return fail(fmt::format("不支持的本地技能来源: {}", store::path_to_display(folder)));
  }
  // Reached through a link or "..": already inside, and deleting the target would delete it.
  if (const auto resolved = canonical_of(folder)) {
    std::error_code ec;
    const fs::path real_skills = fs::weakly_canonical(skills, ec);
    if (!ec && starts_with_components(components(*resolved), components(real_skills))) {
      // The path returned is under the skills folder as written, not the resolved one.
      return skills / resolved->lexically_relative(real_skills);
    }
  }
  std::error_code ec;
  fs::create_directories(skills, ec);
  if (ec) {
    return fail(fmt::format("创建标准技能目录失败 {}: {}", store::path_to_display(skills),
                            store::os_error_text(ec)));
  }
  // A folder name with no slug, such as one in Chinese only, is copied as "local-skill".
  std::string name = "local-skill";
  if (const auto last = last_component_text(folder)) {
    if (std::string slug = skill_slug(*last); !slug.empty()) {
      name = std::move(slug);
    }
  }
  const fs::path target = skills / name;
  // `symlink_status` makes a dangling link at the target count as present, so it is removed too.
  // Any older copy with the same slug is replaced, whatever its source was.
  if (fs::exists(fs::symlink_status(target, ec))) {
    fs::remove_all(target, ec);
    if (ec) {
      return fail(fmt::format("清理旧技能目录失败 {}: {}", store::path_to_display(target),
                              store::os_error_text(ec)));
    }
  }
  if (auto copied = install::copy_dir_recursive(folder, target); !copied) {
    return fail(fmt::format("复制技能到标准目录失败 {}: {}", store::path_to_display(target),
                            copied.error()));
  }
  return target;
}

}  // namespace skills
