#pragma once
// Unpacking a skill package shipped as a .zip file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace skills {

/// An archive entry name as a path relative to the archive's root ("a/../b" gives "b"), or
/// nothing when it is absolute, holds a NUL, or climbs above the root.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

/// Unpacks the zip file into `local-skill-bundles`/{slug of its name} in the state directory
/// (replacing an earlier bundle of that name) and returns that folder. Entries that are
/// symbolic links are skipped, no file is written outside the folder or through a link, and
/// stored permissions are not applied. A failure keeps the entries written before it.
Result<std::filesystem::path> extract_skill_bundle(const std::filesystem::path& zip_file);

}  // namespace skills
