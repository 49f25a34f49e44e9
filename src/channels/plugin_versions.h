#pragma once
// Which published version of a channel plugin to install: the newest whose stated minimum
// OpenClaw (`openclaw.install.minHostVersion`, `peerDependencies.openclaw`) the installed
// OpenClaw meets, read from the registry through npm.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

/// One published version with the minimum OpenClaw it states (none when it states none).
struct PublishedVersion {
  std::string version;
  std::optional<std::string> min_host;  // "2026.3.22"
};

/// The lowest OpenClaw version a range such as ">=2026.3.22", "^2026.3.22" or
/// ">= 2026.3.22 <2027" allows; none for "*", "" or a range naming no version.
std::optional<std::string> range_minimum(std::string_view range);

/// The failure when the registry names a version that is not a semantic version.
inline constexpr std::string_view kInvalidRegistryVersion = "registry answered an invalid version";

/// True for a semantic version as the registry publishes them: MAJOR.MINOR.PATCH (numbers
/// without leading zeros) with an optional pre-release of [0-9A-Za-z.-] after a "-", at most
/// 256 characters. No build metadata, no "v", no white space.
bool is_semantic_version(std::string_view text);

/// The versions of `npm view <pkg>@>=0 version openclaw.install.minHostVersion
/// peerDependencies.openclaw --json` output (an array, or one object for one version; a
/// version stating neither minimum may come as its bare version text).
/// The larger of the two stated minimums counts. Fails on output that is no such JSON, and with
/// kInvalidRegistryVersion when any version named is not is_semantic_version.
Result<std::vector<PublishedVersion>> parse_published_versions(std::string_view npm_output);

/// What the choice ended in.
struct PluginVersionChoice {
  std::optional<std::string> version;       // the version to install
  std::optional<std::string> lowest_needed;  // when none fits: the lowest stated minimum
  std::optional<std::string> newest_needs;   // the minimum the newest version states
};

/// The newest version (by version order; prereleases left out) whose minimum is at most
/// `host`; otherwise the lowest minimum any version states. Both empty when nothing is
/// published. `newest_needs` is the minimum of the newest version either way.
PluginVersionChoice choose_plugin_version(const std::vector<PublishedVersion>& versions,
                                          std::string_view host);

/// The install spec "<package>@<version>" for the installed OpenClaw (`openclaw --version`),
/// asked of the registry with the npm the OpenClaw children find first (the managed
/// runtime's); each run limited to `limit_secs`. Answers are kept per package, OpenClaw version
/// and registry. Failures, with `channel` naming the channel ("飞书"): "{channel} 插件需要
/// OpenClaw {min} 或更高版本（当前 {version}）", the package not on the registry, npm failing,
/// or no OpenClaw version to compare with.
Result<std::string> resolve_plugin_install_spec(std::string_view package, std::string_view channel,
                                                std::uint64_t limit_secs);

/// The install spec with what it was chosen against.
struct PluginInstallChoice {
  std::string spec;                         // "<package>@<version>"
  std::string host;                         // the installed OpenClaw, "2026.5.7"
  std::optional<std::string> newest_needs;  // the minimum OpenClaw of the newest published version
};

/// resolve_plugin_install_spec, with the installed OpenClaw and the newest version's minimum.
Result<PluginInstallChoice> resolve_plugin_install(std::string_view package, std::string_view channel,
                                                   std::uint64_t limit_secs);

}  // namespace channels
