#pragma once
// Where an archive entry's name puts it, read as a path below the folder it unpacks into.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

/// The entry name as components below the target folder, "." dropped and ".." applied;
/// nothing when it holds a NUL, is absolute or climbs above the folder. Empty names and
/// names that come back to the folder itself give no components.
std::optional<std::vector<std::string>> enclosed_entry_parts(std::string_view name);

}  // namespace store
