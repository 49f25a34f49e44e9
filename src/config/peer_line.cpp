/*
 * Guards saves against an installed OpenClaw that has retired keys this manager still writes.
 * keys_retired_by_newer_openclaw lists which paths of a fixed table the document will hold once
 * written. openclaw_line_newer_than_written compares a version's year and month with 2026.8.
 * check_config_fits_installed_openclaw joins the two through a probe that
 * set_openclaw_version_probe stores under a mutex. With no probe, no retired keys or no readable
 * version, the check passes, and the probe runs only once retired keys are found.
 */
#include "config/peer_line.h"

#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "runner/openclaw_package.h"
#include "store/config_document.h"

namespace config {
namespace {

using nlohmann::json;

// The first line whose configuration no longer accepts the keys below (its migration notes
// list them as retired; 2026.7 configurations still carry them).
constexpr int kRetiringYear = 2026;
constexpr int kRetiringMonth = 8;

// Each entry is a key path from the document root; the reported keys keep this order.
const std::vector<std::vector<std::string>>& retired_paths() {
  static const std::vector<std::vector<std::string>> paths = {
      {"agents", "list"},
      {"agents", "defaults", "memorySearch"},
      {"agents", "defaults", "imageGenerationModel"},
      {"agents", "defaults", "videoGenerationModel"},
      {"messages", "tts"},
      {"tools", "media", "image", "models"},
      {"tools", "media", "audio", "models"},
      {"tools", "media", "video", "models"},
      {"plugins", "bundledDiscovery"},
      {"meta", "lastTouchedAt"},
  };
  return paths;
}

// True only when every key names a member of an object. A path running through an array or scalar
// counts as absent, while a member whose value is null still counts as present.
bool holds(const json& document, const std::vector<std::string>& path) {
  const json* at = &document;
  for (const std::string& key : path) {
    if (!at->is_object()) {
      return false;
    }
    auto it = at->find(key);
    if (it == at->end()) {
      return false;
    }
    at = &*it;
  }
  return true;
}

// Guards g_probe, so the probe can be set and read from different threads.
std::mutex g_probe_mutex;
std::optional<OpenClawVersionProbe> g_probe;

}  // namespace

std::vector<std::string> keys_retired_by_newer_openclaw(const json& document) {
  // What the file will hold: the writer adds bundledDiscovery beside a non-empty allow list.
  json written = document;
  if (store::plugin_discovery_due(written)) {
    written["plugins"]["bundledDiscovery"] = "compat";
  }
  std::vector<std::string> keys;
  for (const auto& path : retired_paths()) {
    if (holds(written, path)) {
      // For example {"messages","tts"} is reported as "messages.tts".
      keys.push_back(fmt::format("{}", fmt::join(path, ".")));
    }
  }
  return keys;
}

// Only the leading year and the month after the first dot are read. "2026.8.1" gives 2026 and 8,
// so it is true, and "2026.08" also reads as month 8. "2026.7" is false. "v2026.8", or "2026" with
// no dot, fails parsing and is false.
bool openclaw_line_newer_than_written(std::string_view version) {
  int year = 0;
  int month = 0;
  const char* end = version.data() + version.size();
  auto [after_year, year_error] = std::from_chars(version.data(), end, year);
  if (year_error != std::errc() || after_year == end || *after_year != '.') {
    return false;
  }
  auto [after_month, month_error] = std::from_chars(after_year + 1, end, month);
  if (month_error != std::errc()) {
    return false;
  }
  return year > kRetiringYear || (year == kRetiringYear && month >= kRetiringMonth);
}

void set_openclaw_version_probe(std::optional<OpenClawVersionProbe> probe) {
  std::lock_guard lock(g_probe_mutex);
  g_probe = std::move(probe);
}

Status check_config_fits_installed_openclaw(const json& document) {
  std::optional<OpenClawVersionProbe> probe;
  {
    std::lock_guard lock(g_probe_mutex);
    probe = g_probe;
  }
  if (!probe) {
    return {};
  }
  const std::vector<std::string> retired = keys_retired_by_newer_openclaw(document);
  if (retired.empty()) {
    return {};
  }
  // If the probe reports nothing, or no version is found in its text, the save goes ahead.
  const auto reported = (*probe)();
  const auto version = reported ? runner::openclaw_version_in(*reported) : std::nullopt;
  if (!version || !openclaw_line_newer_than_written(*version)) {
    return {};
  }
  return fail(fmt::format(
      "配置未保存：已安装的 OpenClaw {} 不再接受这些配置项: {}。本应用写入的是 OpenClaw 2026.5 "
      "版本线的配置（适用于 2026.8 之前的 OpenClaw）",
      *version, fmt::join(retired, ", ")));
}

}  // namespace config
