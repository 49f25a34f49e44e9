/*
 * Looks up and installs the channel plugins OpenClaw needs, each described by one row of a fixed
 * table. A lookup runs `openclaw plugins list --json` once per plugin id and parses the JSON out
 * of its output. If no id is listed, it reads the package.json of a fallback folder in the managed
 * install. Installing first checks the status, then lets the version rule choose a spec, runs
 * `openclaw plugins install` with it and checks again. OpenClaw's refusal texts are turned into
 * advice for the user.
 */
#include "channels/plugins.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "channels/accounts.h"
#include "channels/plugin_versions.h"
#include "install/file_ops.h"
#include "install/version_rule.h"
#include "runner/runner.h"
#include "store/json_file.h"
#include "store/paths.h"

namespace channels {
using nlohmann::json;

namespace {

// The not-found reply of three of the four rows; the last row carries its own, longer text.
constexpr std::string_view kNotFoundReply = "安装命令执行成功但插件未找到，请检查 openclaw 版本";

// What OpenClaw says when the chosen version ships TypeScript only, which it cannot load, and
// when it wants the user to review an unreviewed source before installing it.
constexpr std::string_view kTypeScriptOnly = "requires compiled runtime output for TypeScript entry";
constexpr std::string_view kReviewAsked = "rerun with --force after reviewing the source";

// Built once, on the first call; `channel_plugin` hands out references into it, and these stay
// valid for the rest of the run. The QQ Bot row's name_after_han starts with a space, so "安装{}失败"
// reads "安装 QQ Bot 插件失败" and not "安装QQ Bot 插件失败".
const std::vector<ChannelPlugin>& plugin_table() {
  static const std::vector<ChannelPlugin> table = {
      {ChannelPluginKind::feishu, {"feishu"}, "feishu", "@openclaw/feishu", "飞书", "[飞书插件]",
       "飞书插件", "飞书插件", kNotFoundReply},
      {ChannelPluginKind::qqbot, {"qqbot"}, "qqbot", "@openclaw/qqbot", "QQ Bot", "[QQ Bot 插件]",
       "QQ Bot 插件", " QQ Bot 插件", kNotFoundReply},
      {ChannelPluginKind::weixin, {"openclaw-weixin", "wechat"}, "openclaw-weixin",
       "@tencent-weixin/openclaw-weixin", "微信", "[微信插件]", "微信插件", "微信插件",
       kNotFoundReply},
      {ChannelPluginKind::dingtalk, {"dingtalk", "ddingtalk"}, "dingtalk", "@pellandor/ddingtalk",
       "钉钉", "[钉钉插件]", "钉钉插件", "钉钉插件",
       "安装命令执行成功但插件未找到，请检查 openclaw 版本或社区插件发布状态"},
  };
  return table;
}

/// The failure of an install OpenClaw refused: what the user can do about it, and a manual
/// command only where one can work.
std::string install_failure(const ChannelPlugin& plugin, const PluginInstallChoice& choice,
                            const std::string& error) {
  // Checked before the TypeScript case, so output holding both texts gets the review advice. The
  // app never passes --force itself; the user gets the command to run after reviewing.
  if (error.find(kReviewAsked) != std::string::npos) {
    return fmt::format(
        "OpenClaw 要求先审阅{}的源码再安装，应用不会替你跳过这一步。请审阅 {} 的源码，确认无误后手动执行: "
        "openclaw plugins install {} --force",
        plugin.name_after_han, choice.spec, choice.spec);
  }
  if (error.find(kTypeScriptOnly) != std::string::npos) {
    // second_newer means the newest version's requirement is above the host, e.g. host 1.2.0 and
    // needs 1.3.0. Then the advice is to update OpenClaw, and no install command is given.
    if (choice.newest_needs && install::compare_versions(choice.host, *choice.newest_needs) ==
                                   install::VersionOrder::second_newer) {
      return fmt::format("{}需要 OpenClaw {} 或更高版本，请先在仪表盘更新 OpenClaw", plugin.name,
                         *choice.newest_needs);
    }
    // A TypeScript-only refusal without a newer-host requirement gets the raw error and no manual
    // command, since rerunning the same spec would fail again.
    return fmt::format("安装{}失败: {}", plugin.name_after_han, error);
  }
  // Any other failure: the raw error, then the command to retry by hand with the chosen spec.
  return fmt::format("安装{}失败: {}\n\n请手动执行: openclaw plugins install {}", plugin.name_after_han,
                     error, choice.spec);
}

/// The plugin with `id` in the output of `plugins list --json`; none when it is not listed.
Result<std::optional<PluginFound>> find_in_list(std::string_view output, std::string_view id) {
  // The command may print text around the JSON, so the object is cut from the first '{' to the
  // last '}'. For "warn\n{...}\n" only "{...}" is parsed.
  const auto open = output.find('{');
  const auto close = output.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return fail("无法从 plugins list 输出中提取 JSON");
  }
  auto parsed = store::parse_json_strict(output.substr(open, close - open + 1));
  if (!parsed) {
    return fail("解析 plugins list JSON 失败: " + parsed.error());
  }
  const auto plugins = parsed->find("plugins");
  if (plugins == parsed->end() || !plugins->is_array()) {
    return fail("plugins list JSON 中缺少 plugins 数组");
  }
  for (const json& plugin : *plugins) {
    // Entries that are not objects, or whose "id" is missing, not a string or not equal to `id`,
    // are skipped.
    if (!plugin.is_object() || plugin.value("id", json()) != json(id)) {
      continue;
    }
    const json name = plugin.value("name", json());
    const json version = plugin.value("version", json());
    // A missing or non-string name falls back to the id. A missing or non-string version becomes
    // none.
    return PluginFound{name.is_string() ? name.get<std::string>() : std::string(id),
                       version.is_string() ? std::optional(version.get<std::string>())
                                           : std::nullopt};
  }
  return std::nullopt;
}

// The dist copy is tried first, then the plain extensions folder. An unreadable or absent
// package.json moves on to the next base. Failures here are never reported, unlike failed list
// runs.
std::optional<PluginFound> find_in_folders(std::string_view folder) {
  const std::filesystem::path root = store::managed_openclaw_root();
  for (const auto& base : {root / "dist" / "extensions", root / "extensions"}) {
    const auto file = store::read_json_file(base / std::string(folder) / "package.json");
    if (!file || !*file) {
      continue;
    }
    const json& package = **file;
    const json name = package.is_object() ? package.value("name", json()) : json();
    const json version = package.is_object() ? package.value("version", json()) : json();
    // The name falls back to the folder name, and the version is none unless it is a string.
    return PluginFound{name.is_string() ? name.get<std::string>() : std::string(folder),
                       version.is_string() ? std::optional(version.get<std::string>())
                                           : std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

const ChannelPlugin& channel_plugin(ChannelPluginKind kind) {
  for (const ChannelPlugin& plugin : plugin_table()) {
    if (plugin.kind == kind) {
      return plugin;
    }
  }
  // Every kind has a row, so this fallback to the first row is only reached for a value outside
  // the enum.
  return plugin_table().front();
}

Result<std::optional<PluginFound>> check_channel_plugin_installed(
    std::span<const std::string_view> ids, std::string_view fallback_folder,
    const PluginRunLimits& limits) {
  auto log = logs::get(logs::kConfig);
  // Copies bundled channel extensions into dist before looking. Only a non-empty list of copied
  // folders is logged, and a failed sync is ignored.
  if (auto synced = install::sync_channel_extensions_to_dist(); synced && !synced->empty()) {
    log->info("[插件状态] 已补齐 bundled 运行时扩展目录: {}", fmt::join(*synced, ", "));
  }
  std::optional<std::string> last_failure;
  // Each id gets its own run. A failed run or unparsable output is remembered, and the next id is
  // still tried.
  for (const std::string_view id : ids) {
    auto output = runner::run_openclaw_with_timeout({"plugins", "list", "--json"},
                                                    limits.list_secs, runner::Stdin::null_device);
    if (!output) {
      last_failure = output.error();
      continue;
    }
    log->debug("[插件状态] plugins list --json 输出长度: {}", output->size());
    auto found = find_in_list(*output, id);
    if (!found) {
      last_failure = found.error();
      continue;
    }
    // The first id that is listed wins, even if an earlier id's run failed.
    if (*found) {
      return found;
    }
  }
  // The folder is checked even after failed runs, so a plugin found on disk beats any failure.
  if (auto found = find_in_folders(fallback_folder)) {
    return found;
  }
  // Example: ids {"openclaw-weixin", "wechat"}. The first run times out, the second lists neither
  // id and the folder is absent. The call then fails with the timeout text.
  if (last_failure) {
    return fail(*last_failure);
  }
  return std::nullopt;
}

nlohmann::ordered_json to_ordered_json(const ChannelPluginStatus& status) {
  nlohmann::ordered_json out;
  out["installed"] = status.installed;
  // Absent fields become JSON null and are never dropped, so the page always sees all three keys.
  out["version"] = status.version ? nlohmann::ordered_json(*status.version) : nullptr;
  out["plugin_name"] = status.plugin_name ? nlohmann::ordered_json(*status.plugin_name) : nullptr;
  // Left out entirely when absent, which is the case for every kind but WeChat.
  if (status.bound_account_ids) {
    out["bound_account_ids"] = *status.bound_account_ids;
  }
  return out;
}

ChannelPluginStatus check_channel_plugin(ChannelPluginKind kind, const PluginRunLimits& limits) {
  auto status = read_channel_plugin_status(kind, limits);
  if (status) {
    // The lookup already logged the failure; here it only turns into "not installed".
    return std::move(*status);
  }
  ChannelPluginStatus missing;
  if (kind == ChannelPluginKind::weixin) {
    // WeChat keeps an empty account list, so its JSON shape matches a successful check.
    missing.bound_account_ids = std::vector<std::string>();
  }
  return missing;
}

Result<ChannelPluginStatus> read_channel_plugin_status(ChannelPluginKind kind,
                                                       const PluginRunLimits& limits) {
  auto log = logs::get(logs::kConfig);
  const ChannelPlugin& plugin = channel_plugin(kind);
  const bool weixin = kind == ChannelPluginKind::weixin;
  log->info("{} 检查{}安装状态...", plugin.tag, plugin.name_after_han);
  ChannelPluginStatus status;
  // WeChat carries the list even when the plugin is missing; it stays empty then.
  if (weixin) {
    status.bound_account_ids = std::vector<std::string>();
  }
  auto found = check_channel_plugin_installed(plugin.ids, plugin.fallback_folder, limits);
  // Fails only when nothing was found and some run failed, so a broken `openclaw` is not reported
  // as a missing plugin.
  if (!found) {
    log->warn("{} 检查插件列表失败: {}", plugin.tag, found.error());
    log->info("{} ✗ {}未安装", plugin.tag, plugin.name);
    return fail(fmt::format("检查{}失败: {}", plugin.name_after_han, found.error()));
  }
  if (!*found) {
    log->info("{} ✗ {}未安装", plugin.tag, plugin.name);
    return status;
  }
  const PluginFound& info = **found;
  log->info("{} ✓ {}已安装: {} {}", plugin.tag, plugin.name, info.name,
            info.version.value_or(""));
  status.installed = true;
  status.version = info.version;
  status.plugin_name = info.name;
  // The account index is read only once the plugin is known to be installed.
  if (weixin) {
    status.bound_account_ids = read_weixin_account_index();
  }
  return status;
}

Result<std::string> channel_plugin_install_spec(ChannelPluginKind kind, const PluginRunLimits& limits) {
  const ChannelPlugin& plugin = channel_plugin(kind);
  // The list time limit also bounds the version lookup.
  return resolve_plugin_install_spec(plugin.package, plugin.channel, limits.list_secs);
}

Result<std::string> install_channel_plugin(ChannelPluginKind kind, const PluginRunLimits& limits) {
  auto log = logs::get(logs::kConfig);
  const ChannelPlugin& plugin = channel_plugin(kind);
  log->info("{} 开始安装{}...", plugin.tag, plugin.name_after_han);
  // Uses the check that never fails, so a failed lookup counts as not installed and the install
  // goes ahead.
  const ChannelPluginStatus before = check_channel_plugin(kind, limits);
  if (before.installed) {
    log->info("{} {}已安装，跳过", plugin.tag, plugin.name);
    // An installed plugin is a success reply, not a failure.
    return fmt::format("{}已安装: {}", plugin.name, before.plugin_name.value_or(""));
  }
  // If no published version fits the host, this fails and nothing is run.
  auto choice = resolve_plugin_install(plugin.package, plugin.channel, limits.list_secs);
  if (!choice) {
    log->error("{} ✗ 安装失败: {}", plugin.tag, choice.error());
    return fail(choice.error());
  }
  log->info("{} 执行 openclaw plugins install {} ...", plugin.tag, choice->spec);
  // The install gets its own, longer limit (600 s by default against 60 s). Stdin is the null
  // device, so a prompt ends the run instead of waiting for input.
  auto output = runner::run_openclaw_with_timeout({"plugins", "install", choice->spec},
                                                  limits.install_secs, runner::Stdin::null_device);
  if (!output) {
    log->error("{} ✗ 安装失败: {}", plugin.tag, output.error());
    return fail(install_failure(plugin, *choice, output.error()));
  }
  log->info("{} 安装输出: {}", plugin.tag, *output);
  // A failed lookup and a plugin still missing after a clean install both give the row's not-found
  // reply.
  auto found = check_channel_plugin_installed(plugin.ids, plugin.fallback_folder, limits);
  if (!found || !*found) {
    log->warn("{} 安装命令执行成功但插件未找到", plugin.tag);
    return fail(std::string(plugin.not_found_reply));
  }
  log->info("{} ✓ {}安装成功", plugin.tag, plugin.name);
  return fmt::format("{}安装成功: {}", plugin.name, (*found)->name);
}

}  // namespace channels
