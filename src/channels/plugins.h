#pragma once
// The four channel plugins OpenClaw needs for Feishu, QQ Bot, WeChat and DingTalk: looking one
// up (installed, under which name, in which version) and installing it with
// `openclaw plugins install`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

enum class ChannelPluginKind { feishu, qqbot, weixin, dingtalk };

struct ChannelPlugin {
  ChannelPluginKind kind;
  std::vector<std::string_view> ids;  // looked for in this order
  std::string_view fallback_folder;   // under dist/extensions and extensions of the managed root
  std::string_view package;           // on the npm registry; the version is chosen per OpenClaw
  std::string_view channel;           // the channel as the version texts name it, "飞书"
  std::string_view tag;               // leads every log line, "[飞书插件]"
  std::string_view name;              // "飞书插件"
  std::string_view name_after_han;    // the name as it follows a Chinese word ("安装{}失败")
  std::string_view not_found_reply;
};

/// The plugin of one kind.
const ChannelPlugin& channel_plugin(ChannelPluginKind kind);

/// Time limits of the plugin runs: a hung `openclaw` must not hold a worker for good.
struct PluginRunLimits {
  std::uint64_t list_secs = 60;
  std::uint64_t install_secs = 600;
};

struct PluginFound {
  std::string name;
  std::optional<std::string> version;
};

/// Looks for the first of `ids` in `openclaw plugins list --json` (one run per id), then for
/// the fallback folder's package.json in the managed install. None when not found; a failure
/// text when not found and some run or read failed.
Result<std::optional<PluginFound>> check_channel_plugin_installed(
    std::span<const std::string_view> ids, std::string_view fallback_folder,
    const PluginRunLimits& limits = {});

struct ChannelPluginStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> plugin_name;
  std::optional<std::vector<std::string>> bound_account_ids;  // WeChat only
};

/// {installed, version, plugin_name[, bound_account_ids]} in that order.
nlohmann::ordered_json to_ordered_json(const ChannelPluginStatus& status);

/// The check: never fails; a failed lookup is logged and reported as not installed.
ChannelPluginStatus check_channel_plugin(ChannelPluginKind kind,
                                         const PluginRunLimits& limits = {});

/// The check the page asks: a lookup that failed without finding the plugin fails with
/// "检查{plugin}失败: {why}", so a broken `openclaw` is not shown as a missing plugin.
Result<ChannelPluginStatus> read_channel_plugin_status(ChannelPluginKind kind,
                                                       const PluginRunLimits& limits = {});

/// The install spec "<package>@<version>" of the newest published version that fits the
/// installed OpenClaw (see resolve_plugin_install_spec), or why there is none.
Result<std::string> channel_plugin_install_spec(ChannelPluginKind kind,
                                                const PluginRunLimits& limits = {});

/// Installs the plugin unless it is found; the reply text, or the version choice's failure,
/// the install-failed or the not-found reply as the failure. Nothing is installed when no
/// published version fits.
Result<std::string> install_channel_plugin(ChannelPluginKind kind,
                                           const PluginRunLimits& limits = {});

}  // namespace channels
