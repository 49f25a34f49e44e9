#pragma once
// The one version rule of the installer and the update checks: a version is the first run of
// digits and dots that holds a dot, read as a list of numbers; missing places count as 0.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace install {

/// The numbers of the first run of ASCII digits and dots holding a dot (white space and leading
/// "v"s dropped first; empty pieces and pieces beyond 32 bits skipped); nothing when there is
/// no such run or it yields no number.
std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text);

/// How the second version relates to the first.
enum class VersionOrder { second_newer, second_older, same, not_comparable };

/// Compares place by place (a missing place is 0): 1.2 and 1.2.0 are the same. Callers pass
/// the installed or running version first. Not comparable when either does not parse.
VersionOrder compare_versions(std::string_view first, std::string_view second);

}  // namespace install
