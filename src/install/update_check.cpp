/*
 * Decides whether an upgrade, a rollback or a reinstall of OpenClaw is on offer. The installed
 * version is probed, the server's manifest.json is fetched and its version picked, and the two are
 * compared by the version rule. Every outcome, failures included, ends in an OpenClawUpdateCheck,
 * which to_json turns into a fixed-order object. The request time limits are atomics read once per
 * request, so a test can change them through set_manifest_limits_for_tests.
 */
#include "install/update_check.h"

#include <atomic>

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/log.h"
#include "install/version_probes.h"
#include "install/version_rule.h"
#include "net/http.h"
#include "runner/locate.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/text.h"

namespace install {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kManifestConnectLimit{20'000};
constexpr milliseconds kManifestTotalLimit{60'000};
// Atomic so a test may change the limits while a check is running on another thread.
std::atomic<milliseconds::rep> g_manifest_connect_limit_ms{kManifestConnectLimit.count()};
std::atomic<milliseconds::rep> g_manifest_total_limit_ms{kManifestTotalLimit.count()};

constexpr std::string_view kNotInstalled = "OpenClaw 未安装";
constexpr std::string_view kNoManifestVersion = "CDN manifest 中缺少 OpenClaw 版本号";
constexpr std::string_view kReinstallHint =
    "已检测到 OpenClaw 可执行文件，但无法读取本地版本，可尝试重新安装覆盖";

/// The manifest's version, or the failure text of the request or of reading its body.
Result<std::optional<std::string>> fetch_manifest_version(std::string_view base) {
  net::Request request;
  request.url = manifest_url(base);
  request.connect_timeout = milliseconds(g_manifest_connect_limit_ms.load());
  request.total_timeout = milliseconds(g_manifest_total_limit_ms.load());
  auto response = net::fetch(request);
  if (!response) {
    const net::Failure& failure = response.error();
    // There are three failure texts: a non-success HTTP status, a body that failed after the head
    // had arrived, and a request that never got an answer.
    if (failure.kind == net::FailureKind::status) {
      return fail(fmt::format("请求离线清单失败: HTTP {}", net::status_text(failure.status, failure.reason)));
    }
    if (failure.head_received) {
      // The answer came, its body did not: a failure to read the manifest.
      return fail(fmt::format("解析离线清单失败: {}", net::failure_text(failure)));
    }
    return fail(fmt::format("请求离线清单失败: {}", net::failure_text(failure)));
  }
  // A body that parses but names no version is not a failure here: it gives an empty optional,
  // which the caller turns into kNoManifestVersion.
  auto manifest = store::parse_json_strict(response->body);
  if (!manifest) {
    return fail("解析离线清单失败: 回应内容不是有效的 JSON");
  }
  return manifest_version(*manifest);
}

}  // namespace

nlohmann::ordered_json to_json(const OpenClawUpdateCheck& check) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["update_available"] = check.update_available;
  out["action_kind"] = text_or_null(check.action_kind);
  out["current_version"] = text_or_null(check.current_version);
  out["latest_version"] = text_or_null(check.latest_version);
  out["error"] = text_or_null(check.error);
  return out;
}

std::string manifest_url(std::string_view base) {
  // Every trailing slash goes, so "base//" gives "base/manifest.json".
  while (base.ends_with('/')) {
    base.remove_suffix(1);
  }
  return fmt::format("{}/manifest.json", base);
}

std::optional<std::string> manifest_version(const nlohmann::json& manifest) {
  if (!manifest.is_object()) {
    return std::nullopt;
  }
  // The first place found wins; a blank or absent top-level version falls through to meta, then to
  // packages.
  if (auto version = store::trimmed_text_member(manifest, "version")) {
    return version;
  }
  if (auto meta = manifest.find("meta"); meta != manifest.end()) {
    if (auto version = store::trimmed_text_member(*meta, "lastTouchedVersion")) {
      return version;
    }
  }
  if (auto packages = manifest.find("packages"); packages != manifest.end() && packages->is_array()) {
    // The first element with a non-blank version wins, which need not be the first element.
    for (const auto& element : *packages) {
      if (auto version = store::trimmed_text_member(element, "version")) {
        return version;
      }
    }
  }
  return std::nullopt;
}

OpenClawUpdateCheck check_openclaw_update(std::string_view base) {
  auto log = logs::get(logs::kInstaller);
  log->info("[版本检查] 开始检查 OpenClaw 更新...");
  OpenClawUpdateCheck check;
  check.current_version = openclaw_cli_version();
  // Installed when the version probe answered or the binary can be found; a binary that gives no
  // version leads to the reinstall case below.
  const bool installed = check.current_version.has_value() || runner::find_openclaw_binary().has_value();
  log->info("[版本检查] 当前版本: {}", check.current_version ? *check.current_version : "None");
  if (!installed) {
    log->info("[版本检查] OpenClaw 未安装");
    check.error = std::string(kNotInstalled);
    return check;
  }
  auto latest = fetch_manifest_version(base);
  if (!latest) {
    log->warn("[版本检查] 获取 CDN 版本失败: {}", latest.error());
    check.error = latest.error();
    return check;
  }
  log->info("[版本检查] 最新版本: {}", *latest ? **latest : "None");
  if (!*latest) {
    check.error = std::string(kNoManifestVersion);
    return check;
  }
  check.latest_version = **latest;
  // An installed binary without a readable version gets any manifest version offered as a
  // reinstall, with the hint placed in error.
  if (!check.current_version) {
    check.update_available = true;
    check.action_kind = "reinstall";
    check.error = std::string(kReinstallHint);
    return check;
  }
  // Installed version first, manifest second: 1.4 against 1.5 is second_newer and gives "upgrade";
  // 1.5 against 1.4 gives "rollback".
  switch (compare_versions(*check.current_version, *check.latest_version)) {
    case VersionOrder::second_newer:
      check.action_kind = "upgrade";
      break;
    case VersionOrder::second_older:
      check.action_kind = "rollback";
      break;
    // Equal or unparsable versions leave action_kind empty, so update_available is false and error
    // stays empty.
    case VersionOrder::same:
    case VersionOrder::not_comparable:
      break;
  }
  check.update_available = check.action_kind.has_value();
  log->info("[版本检查] 是否有更新: {}", check.update_available);
  return check;
}

void set_manifest_limits_for_tests(std::optional<milliseconds> connect, std::optional<milliseconds> total) {
  // An empty optional restores the default limit of 20 s or 60 s.
  g_manifest_connect_limit_ms = connect.value_or(kManifestConnectLimit).count();
  g_manifest_total_limit_ms = total.value_or(kManifestTotalLimit).count();
}

}  // namespace install
