/*
 * Checks whether a configured chat channel can connect and reports a ChannelTestResult with a
 * message and optional detail. test_channel trims the account and lowers the channel key. For
 * plugin-backed channels it first requires the plugin to be installed. Feishu is checked by
 * posting the stored App ID and secret to the tenant token endpoint. Other channels run `openclaw
 * channels capabilities --json`, whose matching entry is judged on configured, enabled and
 * probe.ok. Unreadable output becomes a failure when a known cause appears in it, and is otherwise
 * inconclusive.
 */
#include "channels/channel_test.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_text.h"
#include "base/log.h"
#include "base/lower_case.h"
#include "channels/plugins.h"
#include "net/http.h"
#include "runner/json_extract.h"
#include "runner/runner.h"
#include "runner/text.h"
#include "store/config_document.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/text.h"

namespace channels {
using nlohmann::json;

namespace {

constexpr std::string_view kDefaultFeishuOrigin = "https://open.feishu.cn";
constexpr std::string_view kDefaultLarkOrigin = "https://open.larksuite.com";
constexpr std::size_t kDetailChars = 240;

std::shared_ptr<spdlog::logger> log() { return logs::get(logs::kDiagnostics); }

// An environment variable with a non-blank value overrides the origin, after trimming. An unset or
// white-space-only variable gives the fallback.
std::string origin_setting(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr) {
    const std::string_view trimmed = store::trim_white_space(value);
    if (!trimmed.empty()) {
      return std::string(trimmed);
    }
  }
  return std::string(fallback);
}

// The message is the channel, the label and the word joined; for example, "feishu (账号: a) 连接失败".
ChannelTestResult verdict(const std::string& channel_type, const std::string& label, bool success,
                          std::string_view word, std::optional<std::string> error) {
  return {success, channel_type, fmt::format("{}{} {}", channel_type, label, word),
          std::move(error)};
}

// Maps a lowered channel key to the plugin whose installation gates the test. "weixin" is accepted
// as well as "openclaw-weixin", and any other key goes straight to the capabilities probe.
std::optional<ChannelPluginKind> gated_plugin(std::string_view key) {
  if (key == "feishu") {
    return ChannelPluginKind::feishu;
  }
  if (key == "qqbot") {
    return ChannelPluginKind::qqbot;
  }
  if (key == "openclaw-weixin" || key == "weixin") {
    return ChannelPluginKind::weixin;
  }
  if (key == "dingtalk") {
    return ChannelPluginKind::dingtalk;
  }
  return std::nullopt;
}

std::string_view plugin_missing_text(ChannelPluginKind kind) {
  switch (kind) {
    case ChannelPluginKind::feishu:
      return "当前未安装飞书插件，请先在本页安装，或手动执行 `openclaw plugins install "
             "@quintaro/feishu` 后再测试。";
    case ChannelPluginKind::qqbot:
      return "当前未安装 QQ Bot 插件，请先在本页安装，或手动执行 `openclaw plugins install "
             "@openclaw/qqbot` 后再测试。";
    case ChannelPluginKind::weixin:
      return "当前未安装微信插件，请先在本页安装，或手动执行 `openclaw plugins install "
             "@tencent-weixin/openclaw-weixin@2.4.2` 后再测试。";
    case ChannelPluginKind::dingtalk:
      return "当前未安装钉钉社区插件，请先在本页安装，或手动执行 `openclaw plugins install "
             "@pellandor/ddingtalk` 后再测试。";
  }
  return {};
}

// Used when the probe gives no verdict. The detail ends with the exact capabilities command,
// including --account when one was given, so the user can rerun it by hand.
ChannelTestResult inconclusive(const std::string& channel_type, const std::string& key,
                               const std::optional<std::string>& account, std::string_view detail) {
  log()->info("[渠道测试] {} 凭证探测失败", channel_type);
  const std::string account_part = account ? fmt::format(" --account {}", *account) : "";
  return verdict(channel_type, account_label(account), false, "无法验证连接",
                 fmt::format("{}；可手动执行 `openclaw channels capabilities --channel {}{} --json` 复核",
                             detail, key, account_part));
}

/// No usable answer: a recognised cause in the output fails the test, else it is inconclusive.
ChannelTestResult unreadable(const std::string& channel_type, const std::string& key,
                             const std::optional<std::string>& account, std::string_view out,
                             std::string_view detail) {
  // A recognised cause in the raw output turns an answer that could not be parsed into a definite
  // failure. For example, a line containing "Request failed with status code 401" does this.
  if (auto summary = summarize_channel_error(out)) {
    return verdict(channel_type, account_label(account), false, "连接失败", std::move(summary));
  }
  return inconclusive(channel_type, key, account, detail);
}

Result<ChannelTestResult> feishu_token_check(const std::string& channel_type,
                                             const std::optional<std::string>& account,
                                             const ChannelTestLimits& limits) {
  const std::string label = account_label(account);
  std::optional<json> entry;
  // A config that cannot be read is treated like a missing Feishu entry.
  if (auto document = store::read_openclaw_config()) {
    entry = resolve_feishu_account(*document, account);
  }
  if (!entry) {
    return verdict(channel_type, label, false, "未配置",
                   "未找到当前飞书账号配置，请先保存 App ID 和 App Secret。");
  }
  // The App ID is checked before the App Secret, so an entry lacking both reports the App ID.
  const auto app_id = store::trimmed_text_member(*entry, "appId");
  if (!app_id) {
    return verdict(channel_type, label, false, "未配置", "App ID 不能为空");
  }
  const auto app_secret = store::trimmed_text_member(*entry, "appSecret");
  if (!app_secret) {
    return verdict(channel_type, label, false, "未配置", "App Secret 不能为空");
  }
  // Only a trimmed domain of exactly "lark" switches to the Lark origin; any other value, or none,
  // uses the Feishu origin.
  const bool lark = store::trimmed_text_member(*entry, "domain") == std::optional<std::string>("lark");
  net::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/open-apis/auth/v3/tenant_access_token/internal",
                            lark ? lark_open_origin() : feishu_open_origin());
  request.headers = {"Content-Type: application/json; charset=utf-8"};
  request.body = json{{"app_id", *app_id}, {"app_secret", *app_secret}}.dump();
  request.total_timeout = std::chrono::seconds(limits.token_request_secs);
  request.connect_timeout = std::chrono::seconds(limits.token_request_secs);
  // The secret travels in the body: it goes nowhere but the origin asked.
  request.redirects = net::RedirectRule::same_origin;
  std::string body;
  // A non-2xx answer still yields a body to judge. Client, sink and transport failures become a
  // Result failure rather than a verdict, each with its own prefix.
  if (auto response = net::fetch(request, net::kErrorBodyCap)) {
    body = std::move(response->body);
  } else if (response.error().kind == net::FailureKind::status) {
    // The platform answers refusals with a status and a JSON body; the body decides.
    body = std::move(response.error().body);
  } else if (response.error().kind == net::FailureKind::client) {
    return fail(fmt::format("创建 HTTP 客户端失败: {}", net::failure_text(response.error())));
  } else if (response.error().kind == net::FailureKind::sink) {
    return fail(fmt::format("解析飞书响应失败: {}", response.error().message));
  } else {
    return fail(fmt::format("飞书 API 连接失败: {}", net::failure_text(response.error())));
  }
  // Parsed without exceptions; a body that is not JSON comes back discarded and is reported as a
  // failure.
  const json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded()) {
    return fail(fmt::format("解析飞书响应失败: {}", "响应不是合法的 JSON"));
  }
  const json* code = answer.is_object() && answer.contains("code") ? &answer["code"] : nullptr;
  // Success needs an integer code of exactly 0. A missing code, the string "0" or 0.0 all fall
  // through to the failure verdict, which carries the platform's msg when it is non-blank.
  if (code != nullptr && code->is_number_integer() && code->get<std::int64_t>() == 0) {
    return verdict(channel_type, label, true, "凭证校验通过", std::nullopt);
  }
  auto message = store::trimmed_text_member(answer, "msg");
  return verdict(channel_type, label, false, "连接失败",
                 message ? std::move(*message) : std::string("凭证无效，请检查 App ID 和 App Secret"));
}

ChannelTestResult capabilities_probe(const std::string& channel_type, const std::string& key,
                                     const std::optional<std::string>& account,
                                     const ChannelTestLimits& limits) {
  log()->info("[渠道测试] 步骤1: 执行渠道凭证探测...");
  std::vector<std::string> args = {"channels", "capabilities", "--channel", key};
  if (account) {
    args.insert(args.end(), {"--account", *account});
  }
  args.emplace_back("--json");
  auto out = runner::run_openclaw_with_timeout(args, limits.capabilities_secs,
                                               runner::Stdin::null_device);
  // A failed run gives no verdict; its first relevant output line, cleaned up, becomes the
  // inconclusive detail.
  if (!out) {
    const std::string detail = command_failure_detail(out.error());
    log()->info("[渠道测试] {}", detail);
    return inconclusive(channel_type, key, account, detail);
  }
  log()->info("[渠道测试] capabilities 命令执行成功");
  return read_capabilities_output(channel_type, key, account, *out);
}

}  // namespace

// The fields keep this insertion order because ordered_json preserves it.
nlohmann::ordered_json to_ordered_json(const ChannelTestResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["channel"] = result.channel;
  out["message"] = result.message;
  out["error"] = text_or_null(result.error);
  return out;
}

// Gives none when the id is absent or only white space, and the trimmed id otherwise; for example,
// "  a1 " gives "a1".
std::optional<std::string> account_argument(const std::optional<std::string>& account_id) {
  if (!account_id) {
    return std::nullopt;
  }
  const std::string_view trimmed = store::trim_white_space(*account_id);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string account_label(const std::optional<std::string>& account) {
  return account ? fmt::format(" (账号: {})", *account) : std::string();
}

std::string feishu_open_origin() {
  return origin_setting("VEXLAN_FEISHU_OPEN_ORIGIN", kDefaultFeishuOrigin);
}

std::string lark_open_origin() {
  return origin_setting("VEXLAN_LARK_OPEN_ORIGIN", kDefaultLarkOrigin);
}

// Uses the requested id, or else the channel's trimmed defaultAccount. If that id is not a key of
// `accounts`, the first account is taken instead. Without an `accounts` object, the whole channel
// section is returned as the entry.
std::optional<json> resolve_feishu_account(const json& document,
                                           const std::optional<std::string>& account) {
  if (!document.is_object()) {
    return std::nullopt;
  }
  const auto channels = document.find("channels");
  if (channels == document.end() || !channels->is_object()) {
    return std::nullopt;
  }
  const auto feishu = channels->find("feishu");
  if (feishu == channels->end()) {
    return std::nullopt;
  }
  // An explicit id is used as given, without normalising, so it must match an account key exactly.
  std::optional<std::string> id = account;
  if (!id) {
    id = store::trimmed_text_member(*feishu, "defaultAccount");
  }
  if (feishu->is_object()) {
    const auto accounts = feishu->find("accounts");
    if (accounts != feishu->end() && accounts->is_object()) {
      if (id) {
        if (const auto it = accounts->find(*id); it != accounts->end()) {
          return *it;
        }
      }
      // Keys are sorted: the first entry is the one with the smallest id.
      if (!accounts->empty()) {
        return accounts->begin().value();
      }
    }
  }
  return *feishu;
}

const json* find_capabilities_entry(const json& value, std::string_view channel,
                                    const std::optional<std::string>& account) {
  const json* list = nullptr;
  if (value.is_object()) {
    // The report list is the first array found under these member names, searched in this order,
    // or the top-level value itself when that is an array.
    for (const char* member : {"channels", "reports", "results", "data", "items", "capabilities"}) {
      const auto it = value.find(member);
      if (it != value.end() && it->is_array()) {
        list = &*it;
        break;
      }
    }
  } else if (value.is_array()) {
    list = &value;
  }
  if (list == nullptr) {
    return nullptr;
  }
  const auto channel_is = [&](const json& entry) {
    const auto it = entry.find("channel");
    return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == channel;
  };
  // With an account, an entry whose trimmed accountId matches wins. Without an account, or when
  // none matches, the first entry for the channel is used whatever its account.
  if (account) {
    for (const json& entry : *list) {
      if (!entry.is_object() || !channel_is(entry)) {
        continue;
      }
      const auto id = entry.find("accountId");
      if (id != entry.end() && id->is_string() &&
          store::trim_white_space(id->get_ref<const std::string&>()) == *account) {
        return &entry;
      }
    }
  }
  for (const json& entry : *list) {
    if (entry.is_object() && channel_is(entry)) {
      return &entry;
    }
  }
  return nullptr;
}

// Joins the probe's integer status, the probe error and lastError with "；" in that order, e.g.
// "状态码 401；bad token". With none of them present, it gives the generic failure text.
std::string describe_probe_failure(const json& entry) {
  std::vector<std::string> parts;
  const auto probe = entry.find("probe");
  if (probe != entry.end() && probe->is_object()) {
    const auto status = probe->find("status");
    if (status != probe->end() && status->is_number_integer()) {
      parts.push_back(fmt::format("状态码 {}", status->dump()));
    }
    if (auto error = store::trimmed_text_member(*probe, "error")) {
      parts.push_back(std::move(*error));
    }
  }
  if (auto last = store::trimmed_text_member(entry, "lastError")) {
    parts.push_back(std::move(*last));
  }
  if (parts.empty()) {
    return "凭证校验失败";
  }
  return fmt::format("{}", fmt::join(parts, "；"));
}

std::optional<std::string> summarize_channel_error(std::string_view text) {
  constexpr std::string_view kStatusPhrase = "Request failed with status code";
  const std::string stripped = runner::strip_ansi_escapes(text);
  std::string_view rest = stripped;
  // Only the first line containing the status phrase is used, cut from the phrase onward. For
  // example, "Error: Request failed with status code 403" gives "Request failed with status code
  // 403".
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = store::trim_white_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (const auto at = line.find(kStatusPhrase); at != std::string_view::npos) {
      const std::string_view summary = store::trim_white_space(line.substr(at));
      if (!summary.empty()) {
        return std::string(summary);
      }
      break;
    }
  }
  // The token phrase is searched across the whole stripped text only when no status line was
  // found. The fixed phrase is returned, not the line around it.
  if (stripped.find("failed to obtain token") != std::string::npos) {
    return "failed to obtain token";
  }
  return std::nullopt;
}

std::vector<std::string> meaningful_cli_lines(std::string_view text) {
  const std::string stripped = runner::strip_ansi_escapes(text);
  std::vector<std::string> lines;
  std::string_view rest = stripped;
  while (true) {
    const auto end = rest.find('\n');
    const std::string_view line = store::trim_white_space(rest.substr(0, end));
    const bool dropped = line.empty() || line == "Config warnings:" ||
                         line.starts_with("- plugins.allow:") ||
                         line.starts_with("- plugins.entries.") || line.starts_with("at ") ||
                         line.starts_with("file://") ||
                         line.find("/dist/run-main-") != std::string_view::npos;
    if (!dropped) {
      lines.emplace_back(line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest = rest.substr(end + 1);
  }
  return lines;
}

std::string command_failure_detail(std::string_view failure) {
  const std::string text = store::utf8_lossy(failure);
  const auto lines = meaningful_cli_lines(text);
  // Returns a pointer into lines, which outlives every use below.
  const auto first_with = [&](std::initializer_list<std::string_view> needles) -> const std::string* {
    for (const std::string& line : lines) {
      for (std::string_view needle : needles) {
        if (line.find(needle) != std::string::npos) {
          return &line;
        }
      }
    }
    return nullptr;
  };
  std::string line;
  // Priority order: a missing-module line, then an unknown-channel line, then the first kept line
  // cut to 240 characters, and finally the raw text cut the same way.
  if (const std::string* module = first_with({"Cannot find module"})) {
    line = *module;
  } else if (const std::string* unknown = first_with({"unknown channel", "Unknown channel"})) {
    line = *unknown;
  } else if (!lines.empty()) {
    line = std::string(store::first_chars(lines.front(), kDetailChars));
  } else {
    line = std::string(store::first_chars(text, kDetailChars));
  }
  return fmt::format("命令执行失败: {}", line);
}

ChannelTestResult read_capabilities_output(const std::string& channel_type, const std::string& key,
                                           const std::optional<std::string>& account,
                                           std::string_view raw_out) {
  const std::string out = store::utf8_lossy(raw_out);
  const std::string label = account_label(account);
  // Any of these markers anywhere in the output means the probe ran without a gateway. No
  // credential verdict is possible then, so the result reports the channel as not testable live.
  for (std::string_view offline : {"Gateway not reachable", "showing config-only status", "gateway closed"}) {
    if (out.find(offline) != std::string::npos) {
      return verdict(channel_type, label, false, "无法实时测试",
                     "当前快速测试依赖已启动的服务（Gateway）。现在 Gateway 未连接，相关能力探测无法完成，"
                     "因此无法判断 App ID / App Secret 是否有效。请先启动服务后再重试。");
    }
  }
  // Only the first JSON object cut from the output is parsed.
  const auto cut = runner::extract_first_json_object(out);
  if (!cut) {
    return unreadable(channel_type, key, account, out,
                      fmt::format("无法解析 {} 的 capabilities 输出", channel_type));
  }
  const json parsed = json::parse(*cut, nullptr, false);
  if (parsed.is_discarded()) {
    return unreadable(channel_type, key, account, out, "capabilities JSON 解析失败");
  }
  const json* entry = find_capabilities_entry(parsed, key, account);
  if (entry == nullptr) {
    return unreadable(channel_type, key, account, out,
                      fmt::format("未找到 {} 的账号 capabilities 探测结果", channel_type));
  }
  const json* configured_value = store::json_member(*entry, "configured");
  const json* enabled_value = store::json_member(*entry, "enabled");
  // `configured` must be literally true. `enabled` defaults to true and is off only for a literal
  // false. For example, {"configured":true} with no `enabled` and probe.ok false ends in 连接失败.
  const bool configured = configured_value != nullptr && *configured_value == json(true);
  const bool enabled = enabled_value == nullptr || *enabled_value != json(false);
  std::optional<bool> probe_ok;
  if (const json* probe = store::json_member(*entry, "probe"); probe != nullptr && probe->is_object()) {
    if (const json* ok = store::json_member(*probe, "ok"); ok != nullptr && ok->is_boolean()) {
      probe_ok = ok->get<bool>();
    }
  }
  log()->info("[渠道测试] {} 探测结果: enabled={}, configured={}, probe_ok={}", channel_type,
              enabled, configured, probe_ok ? (*probe_ok ? "true" : "false") : "未知");
  // The checks run in order: unconfigured, disabled, no boolean probe.ok, and then the probe's own
  // answer.
  if (!configured) {
    return verdict(channel_type, label, false, "未配置",
                   fmt::format("请运行: openclaw channels add --channel {}", key));
  }
  if (!enabled) {
    return verdict(channel_type, label, false, "已禁用", "请先启用当前渠道账号后再测试");
  }
  if (!probe_ok) {
    return verdict(channel_type, label, false, "无法确认连接结果",
                   "当前渠道未返回可判定的 probe 结果，暂时无法确认 App ID / App Secret 是否有效");
  }
  if (*probe_ok) {
    log()->info("[渠道测试] {} 状态正常 ({})", channel_type, "凭证校验通过");
    return verdict(channel_type, label, true, "凭证校验通过", std::nullopt);
  }
  return verdict(channel_type, label, false, "连接失败", describe_probe_failure(*entry));
}

Result<ChannelTestResult> test_channel(const std::string& channel_type,
                                       const std::optional<std::string>& account_id,
                                       const ChannelTestLimits& limits) {
  const auto account = account_argument(account_id);
  const std::string label = account_label(account);
  // Unlike approve_channel_pairing, the channel type here is lowered but not trimmed.
  const std::string key = lower_case::to_lower(channel_type);
  log()->info("[渠道测试] 测试渠道: {}{}", channel_type, label);
  if (const auto kind = gated_plugin(key)) {
    if (!check_channel_plugin(*kind).installed) {
      return verdict(channel_type, label, false, "无法验证连接", std::string(plugin_missing_text(*kind)));
    }
    // Only Feishu bypasses the capabilities command; the other gated plugins, once installed,
    // still go through it.
    if (*kind == ChannelPluginKind::feishu) {
      return feishu_token_check(channel_type, account, limits);
    }
  }
  return capabilities_probe(channel_type, key, account, limits);
}

}  // namespace channels
