#pragma once
// The PATH every child process gets: the places Node.js is usually installed (nvm and the
// other version managers, the managed runtime) before the manager's own PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

/// Node.js versions looked for under nvm, most wanted first.
inline constexpr std::string_view kPreferredNodeVersions[] = {"v22.22.0", "v22.12.0", "v22.11.0",
                                                              "v22.0.0", "v23.0.0"};

/// The nvm default version folder name ("22" becomes "v22"), or nothing without one.
std::optional<std::string> nvm_default_version(const std::filesystem::path& home);

/// The entries of ~/.nvm/versions/node as full paths, in descending byte order of their text.
std::vector<std::filesystem::path> installed_nvm_versions(const std::filesystem::path& home);

/// The PATH for child processes: the usual Node.js places before the manager's own PATH.
std::string build_extended_path();

}  // namespace runner
