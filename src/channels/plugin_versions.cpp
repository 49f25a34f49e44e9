/*
 * Picks a channel plugin's install spec from the registry. resolve_plugin_install reads the
 * installed OpenClaw version and runs `npm view` for every published version.
 * parse_published_versions turns the output into versions, reducing each stated minimum with
 * range_minimum, and choose_plugin_version picks one. A spec, a needs-newer-OpenClaw answer or a
 * not-published answer is kept in a process-wide map under g_cache_mutex; npm failures, timeouts
 * and parse errors are not kept.
 */
#include "channels/plugin_versions.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "install/version_rule.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "runner/runner.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/text.h"

namespace channels {
using nlohmann::json;

namespace {

/// "2026.5.7" of a version text, by the installer's version rule.
std::optional<std::string> plain_version(std::string_view text) {
  const auto numbers = install::parse_version(text);
  if (!numbers) {
    return std::nullopt;
  }
  return fmt::format("{}", fmt::join(*numbers, "."));
}

// True when `version` is at or below `limit`, that is, when compare_versions(limit, version)
// reports its second argument older or the same.
bool at_most(std::string_view version, std::string_view limit) {
  const auto order = install::compare_versions(limit, version);
  return order == install::VersionOrder::second_older || order == install::VersionOrder::same;
}

// True only when `a` is strictly newer, so for equal versions the value found first is kept.
bool newer(std::string_view a, std::string_view b) {
  return install::compare_versions(b, a) == install::VersionOrder::second_newer;
}

// `text` is the install spec when `ok` and the failure message otherwise; `newest_needs` is set
// only together with a spec.
struct CachedAnswer {
  bool ok = false;
  std::string text;
  std::optional<std::string> newest_needs;
};

std::mutex g_cache_mutex;
// A function-local static map that nothing shown ever prunes, so an answer lasts for the rest of
// the process.
std::map<std::string, CachedAnswer>& cache() {
  static std::map<std::string, CachedAnswer> answers;
  return answers;
}

// Returns the first non-empty of the two spellings, or empty when neither is set, so the default
// registry gets its own cache key.
std::string registry_in_environment() {
  for (const char* name : {"NPM_CONFIG_REGISTRY", "npm_config_registry"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

}  // namespace

bool is_semantic_version(std::string_view text) {
  // npm's own limit on a version's length.
  constexpr std::size_t kLongestVersion = 256;
  if (text.empty() || text.size() > kLongestVersion) {
    return false;
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') {
        return false;
      }
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && digit(text[at])) {
      ++at;
    }
    // Each part needs at least one digit and no leading zero: "1.0.0" passes, while "1.02.3" and
    // "1..3" fail.
    if (at == start || (text[start] == '0' && at - start > 1)) {
      return false;
    }
  }
  if (at == text.size()) {
    return true;
  }
  // Anything after the patch must be "-" followed by a non-empty pre-release, so "1.0.0+build" and
  // "1.0.0-" both fail.
  if (text[at] != '-' || at + 1 == text.size()) {
    return false;
  }
  const std::string_view pre = text.substr(at + 1);
  return std::all_of(pre.begin(), pre.end(), [&](char c) {
    return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
  });
}

std::optional<std::string> range_minimum(std::string_view range) {
  std::optional<std::string> lowest;
  std::size_t start = 0;
  // Alternatives joined by "||": the range allows the lowest of their minimums.
  while (start <= range.size()) {
    const std::size_t bar = range.find("||", start);
    const std::string_view part =
        range.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    std::optional<std::string> part_min;
    std::size_t at = 0;
    while (at < part.size()) {
      while (at < part.size() && part[at] == ' ') {
        ++at;
      }
      std::size_t end = part.find(' ', at);
      std::string_view token = part.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      at = end == std::string_view::npos ? part.size() : end;
      // Upper bounds ("<", "<=") and the dash of a hyphen range name no minimum. In "1.2.3 -
      // 2.0.0", 1.2.3 is kept as the first version.
      if (token.empty() || token.starts_with('<') || token == "-") {
        continue;
      }
      while (!token.empty() && (token.front() == '>' || token.front() == '=' || token.front() == '^' ||
                                token.front() == '~' || token.front() == 'v')) {
        token.remove_prefix(1);
      }
      if (token.empty()) {
        // ">= 2026.3.22": the version is the next token.
        continue;
      }
      // Only the first version in an alternative counts, so ">=2026.3.22 >=2026.4.1" gives
      // 2026.3.22.
      if (auto version = plain_version(token); version && !part_min) {
        part_min = *version;
      }
    }
    // A single alternative with no minimum, such as "*" or "<2027", leaves the whole range with
    // none; for example, ">=2026.3.22 || ^2026.1.5" gives 2026.1.5.
    if (!part_min) {
      return std::nullopt;
    }
    if (!lowest || newer(*lowest, *part_min)) {
      lowest = part_min;
    }
    if (bar == std::string_view::npos) {
      break;
    }
    start = bar + 2;
  }
  return lowest;
}

Result<std::vector<PublishedVersion>> parse_published_versions(std::string_view npm_output) {
  // A version stating none of the asked fields comes as its bare version text.
  const auto begin = npm_output.find_first_of("[{\"");
  if (begin == std::string_view::npos) {
    return fail("npm view 输出中没有 JSON");
  }
  const auto parsed = store::parse_json_strict(npm_output.substr(begin));
  if (!parsed) {
    return fail("解析 npm view 输出失败: " + parsed.error());
  }
  const json list = parsed->is_array() ? *parsed : json::array({*parsed});
  std::vector<PublishedVersion> out;
  for (const json& entry : list) {
    if (entry.is_string()) {
      if (!is_semantic_version(entry.get_ref<const std::string&>())) {
        return fail(std::string(kInvalidRegistryVersion));
      }
      out.push_back({entry.get<std::string>(), std::nullopt});
      continue;
    }
    if (!entry.is_object()) {
      continue;
    }
    const auto version = store::text_member(entry, "version");
    if (!version) {
      continue;
    }
    // The version goes into an install spec, a manual command and the wizard scripts: only a
    // version, never whatever else the registry sends.
    if (!is_semantic_version(*version)) {
      return fail(std::string(kInvalidRegistryVersion));
    }
    PublishedVersion published{*version, std::nullopt};
    // Of the two stated minimums, the later one is kept. A range that range_minimum cannot read
    // adds nothing, so the result is none when neither range is readable.
    for (const char* key : {"openclaw.install.minHostVersion", "peerDependencies.openclaw"}) {
      if (auto range = store::text_member(entry, key)) {
        if (auto minimum = range_minimum(*range);
            minimum && (!published.min_host || newer(*minimum, *published.min_host))) {
          published.min_host = *minimum;
        }
      }
    }
    out.push_back(std::move(published));
  }
  return out;
}

PluginVersionChoice choose_plugin_version(const std::vector<PublishedVersion>& versions,
                                          std::string_view host) {
  PluginVersionChoice choice;
  std::optional<std::string> newest;
  for (const PublishedVersion& published : versions) {
    // Pre-releases and versions the installer's rule cannot parse take no part at all, not even as
    // the newest.
    if (published.version.find('-') != std::string::npos || !install::parse_version(published.version)) {
      continue;
    }
    if (!newest || newer(published.version, *newest)) {
      newest = published.version;
      choice.newest_needs = published.min_host;
    }
    // Example with host 2026.3.1: 1.0.0 needing 2026.1.0 fits, but 1.1.0 needing 2026.4.0 does
    // not. The choice is 1.0.0 with newest_needs 2026.4.0, and lowest_needed is dropped at the end
    // because a version fit.
    if (!published.min_host || at_most(*published.min_host, host)) {
      if (!choice.version || newer(published.version, *choice.version)) {
        choice.version = published.version;
      }
    } else if (!choice.lowest_needed || newer(*choice.lowest_needed, *published.min_host)) {
      choice.lowest_needed = published.min_host;
    }
  }
  if (choice.version) {
    choice.lowest_needed.reset();
  }
  return choice;
}

Result<std::string> resolve_plugin_install_spec(std::string_view package, std::string_view channel,
                                                std::uint64_t limit_secs) {
  return TRY(resolve_plugin_install(package, channel, limit_secs)).spec;
}

Result<PluginInstallChoice> resolve_plugin_install(std::string_view package, std::string_view channel,
                                                   std::uint64_t limit_secs) {
  auto log = logs::get(logs::kConfig);
  // The host version is read on every call and forms part of the cache key, so after OpenClaw
  // changes version the registry is queried again.
  const auto reported =
      runner::run_openclaw_with_timeout({"--version"}, limit_secs, runner::Stdin::null_device);
  if (!reported) {
    return fail(fmt::format("无法读取 OpenClaw 版本，不能选择{} 插件的版本: {}", channel, reported.error()));
  }
  const auto host = plain_version(*reported);
  if (!host) {
    return fail(fmt::format("无法读取 OpenClaw 版本，不能选择{} 插件的版本: {}", channel,
                            store::trim_white_space(*reported)));
  }
  const std::string key = fmt::format("{}\n{}\n{}", package, *host, registry_in_environment());
  {
    std::lock_guard lock(g_cache_mutex);
    // The lock covers only the lookup. Two concurrent misses for one key both run npm, and the
    // later store replaces the earlier one.
    if (auto hit = cache().find(key); hit != cache().end()) {
      if (!hit->second.ok) {
        return fail(hit->second.text);
      }
      return PluginInstallChoice{hit->second.text, *host, hit->second.newest_needs};
    }
  }

  // "@>=0" asks for every published version, with the three named fields per version. PATH is
  // replaced by runner::build_extended_path.
  const runner::PreparedCommand command{
      "npm",
      {"view", std::string(package) + "@>=0", "version", "openclaw.install.minHostVersion",
       "peerDependencies.openclaw", "--json"},
      {{"PATH", runner::build_extended_path()}},
      std::nullopt};
  log->info("[插件版本] 查询 {} 的发布版本 (OpenClaw {})", package, *host);
  const auto outcome = runner::run_process(
      command, {.limit = std::chrono::seconds(static_cast<std::int64_t>(limit_secs))});
  if (!outcome) {
    return fail(fmt::format("查询 {} 的发布版本失败: 执行 npm 失败: {}", package, outcome.error()));
  }
  const std::string out = store::utf8_lossy(outcome->out);
  const std::string err = store::utf8_lossy(outcome->err);
  if (outcome->timed_out) {
    return fail(fmt::format("查询 {} 的发布版本超时（{}秒）", package, limit_secs));
  }

  CachedAnswer answer;
  if (!outcome->status.success()) {
    // Only an E404 in either stream counts as not published and is cached. Any other npm failure
    // returns, uncached, the first 600 characters of stderr, or of stdout when stderr is empty.
    if (out.find("E404") == std::string::npos && err.find("E404") == std::string::npos) {
      const std::string detail(store::trim_white_space(err.empty() ? out : err));
      return fail(fmt::format("查询 {} 的发布版本失败: {}", package, store::first_chars(detail, 600)));
    }
    answer.text = fmt::format("{} 插件的安装包 {} 未在 npm 仓库中发布，无法安装", channel, package);
  } else {
    auto versions = parse_published_versions(out);
    if (!versions) {
      return fail(fmt::format("查询 {} 的发布版本失败: {}", package, versions.error()));
    }
    const PluginVersionChoice choice = choose_plugin_version(*versions, *host);
    if (choice.version) {
      answer = {true, fmt::format("{}@{}", package, *choice.version), choice.newest_needs};
    } else if (choice.lowest_needed) {
      answer.text = fmt::format("{} 插件需要 OpenClaw {} 或更高版本（当前 {}）", channel,
                                *choice.lowest_needed, *host);
    } else {
      // Having no stable version at all, such as only pre-releases or an empty array, also counts
      // as not published.
      answer.text = fmt::format("{} 插件的安装包 {} 未在 npm 仓库中发布，无法安装", channel, package);
    }
  }
  log->info("[插件版本] {} (OpenClaw {}): {}", package, *host, answer.text);
  std::lock_guard lock(g_cache_mutex);
  // Not-published and needs-newer answers are stored just like specs, so they repeat without
  // running npm again for the rest of the process.
  cache()[key] = answer;
  if (!answer.ok) {
    return fail(answer.text);
  }
  return PluginInstallChoice{answer.text, *host, answer.newest_needs};
}

}  // namespace channels
