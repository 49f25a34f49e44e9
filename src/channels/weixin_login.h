#pragma once
// The in-page WeChat QR login on top of the helper process: the start (plugin, configuration,
// helper, first QR link), one wait thread per login following the phone, and the session map
// the dialog polls, answers the phone's number prompt through and cancels.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

struct WeixinQrSession {
  std::string status;  // "pending", "success" or "error"
  std::string message;
  std::optional<std::string> qr_url;
  std::optional<std::string> account_id;
  bool requires_verify_code = false;
};

struct WeixinQrLoginStart {
  std::string qr_url;
  std::string session_key;
  std::string message;
};

/// {qr_url, session_key, message} in that order.
nlohmann::ordered_json to_ordered_json(const WeixinQrLoginStart& start);
/// The poll's answer: {status, message, qr_url, requires_verify_code, account_id}.
nlohmann::ordered_json to_poll_json(const WeixinQrSession& session);

/// The source path of the first "openclaw-weixin" entry of `plugins list --json` output.
/// Fails with "解析微信插件清单失败: {}" or "未找到微信插件入口，请先安装并启用 openclaw-weixin 插件".
Result<std::string> weixin_plugin_source(std::string_view list_output);

/// Starts a QR login: the QR link, the session key and the plugin's message.
Result<WeixinQrLoginStart> start_weixin_qr_login(const std::optional<std::string>& account_id,
                                                 const std::optional<std::string>& account_name);

/// A copy of the session under the trimmed key.
Result<WeixinQrSession> poll_weixin_qr_login(std::string_view session_key);

/// Writes the phone's digits to the running wait; "验证码已提交，等待微信确认...".
Result<std::string> submit_weixin_qr_verify_code(std::string_view session_key,
                                                 std::string_view verify_code);

/// Forgets the session and stops the helper; "已取消当前微信扫码会话".
Result<std::string> cancel_weixin_qr_login(std::string_view session_key);

}  // namespace channels
