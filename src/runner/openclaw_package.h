#pragma once
// The OpenClaw package a command runs (its package.json: version and the Node.js it declares),
// and the npm range syntax that declaration is written in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/node_probe.h"
#include "runner/process.h"

namespace runner {

struct OpenclawPackage {
  std::filesystem::path dir;
  std::string version;                    // "2026.5.7"
  std::optional<std::string> node_range;  // engines.node, as written (">=22.14.0")
};

/// The package whose entry `command` runs: Node.js running a script, or a script run by its
/// own first line (npm's link to openclaw.mjs), links followed. The package is the entry's
/// folder when its package.json names "openclaw" with a version; nothing otherwise (a binary,
/// a wrapper script, an unreadable file).
std::optional<OpenclawPackage> openclaw_package_of(const PreparedCommand& command);

/// The first "MAJOR.MINOR.PATCH" word of what `openclaw --version` prints
/// ("OpenClaw 2026.5.7 (eeef486)" gives "2026.5.7"); nothing when there is none.
std::optional<std::string> openclaw_version_in(std::string_view text);

/// Whether `version` lies in the npm semver range `range` ("||" alternatives of comparators,
/// ">=", ">", "<=", "<", "=", bare, "~", "^", x-ranges, "a - b" hyphen ranges); nothing when
/// the range cannot be read.
std::optional<bool> node_range_allows(std::string_view range, const NodeVersion& version);

}  // namespace runner
