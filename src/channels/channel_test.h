#pragma once
// The credential test of one channel account: Feishu/Lark against the open platform's token
// endpoint, every other channel through `openclaw channels capabilities`. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

/// The outcome of a credential test or a pairing approval; `success` false for the expected
/// partial failures.
struct ChannelTestResult {
  bool success = false;
  std::string channel;  // the channel argument as passed
  std::string message;
  std::optional<std::string> error;

  friend bool operator==(const ChannelTestResult&, const ChannelTestResult&) = default;
};

/// {success, channel, message, error} in that order.
nlohmann::ordered_json to_ordered_json(const ChannelTestResult& result);

/// The account argument trimmed; none when null or blank.
std::optional<std::string> account_argument(const std::optional<std::string>& account_id);

/// " (账号: {})", or the empty text without an account.
std::string account_label(const std::optional<std::string>& account);

struct ChannelTestLimits {
  /// `channels capabilities` takes 20–50 s on a busy machine.
  std::uint64_t capabilities_secs = 60;
  std::uint64_t token_request_secs = 18;
};

/// Origins of the open platforms; VEXLAN_FEISHU_OPEN_ORIGIN and VEXLAN_LARK_OPEN_ORIGIN (read
/// at each call) replace them.
std::string feishu_open_origin();
std::string lark_open_origin();

/// Tests the saved credentials of `channel_type` (and an account). Fails only with the three
/// Feishu transport texts ("创建 HTTP 客户端失败: {}", "飞书 API 连接失败: {}",
/// "解析飞书响应失败: {}"); every other outcome is a result.
Result<ChannelTestResult> test_channel(const std::string& channel_type,
                                       const std::optional<std::string>& account_id,
                                       const ChannelTestLimits& limits = {});

/// The account of `channels.feishu` to test: `account` or `defaultAccount` among `accounts`,
/// else the first account, else the channel object itself; none without `channels.feishu`.
std::optional<nlohmann::json> resolve_feishu_account(const nlohmann::json& document,
                                                     const std::optional<std::string>& account);

/// The entry of `channel` (and `account`, falling back to the channel's first) in the parsed
/// capabilities output; none when there is none.
const nlohmann::json* find_capabilities_entry(const nlohmann::json& value, std::string_view channel,
                                              const std::optional<std::string>& account);

/// "状态码 {}", `probe.error` and `lastError` joined by "；", else "凭证校验失败".
std::string describe_probe_failure(const nlohmann::json& entry);

/// The recognised cause in a command's output ("Request failed with status code …", "failed
/// to obtain token"); none when there is none.
std::optional<std::string> summarize_channel_error(std::string_view text);

/// The meaningful lines of a command's failure text: colour codes, config warnings, plugin
/// notices and stack lines left out.
std::vector<std::string> meaningful_cli_lines(std::string_view text);

/// "命令执行失败: {}" with the line of the failure text that says most.
std::string command_failure_detail(std::string_view failure);

/// The verdict on the output of a successful capabilities run.
ChannelTestResult read_capabilities_output(const std::string& channel_type, const std::string& key,
                                           const std::optional<std::string>& account,
                                           std::string_view out);

}  // namespace channels
