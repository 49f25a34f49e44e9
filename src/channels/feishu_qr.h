#pragma once
// Feishu/Lark app registration by QR code: a device-authorisation exchange with the brand's
// accounts service, and the account it hands out written into openclaw.json. The core keeps
// no state between calls: the page carries the device code and the brand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

inline constexpr std::string_view kFeishuBrand = "feishu";
inline constexpr std::string_view kLarkBrand = "lark";

/// Where the registration requests go. The origins default to the two accounts services;
/// VEXLAN_FEISHU_ACCOUNTS_ORIGIN and VEXLAN_LARK_ACCOUNTS_ORIGIN replace them.
struct FeishuAccountsService {
  std::string feishu_origin;
  std::string lark_origin;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};  // per request
};

/// The service as the environment names it now.
FeishuAccountsService feishu_accounts_service();

/// "lark" when `domain`, trimmed and lower-cased, is "lark"; "feishu" otherwise (none included).
std::string_view feishu_brand(std::optional<std::string_view> domain);

struct FeishuRegistrationBegin {
  std::string device_code;
  std::string user_code;
  std::string verification_uri_complete;
  std::optional<std::uint64_t> interval;
  std::optional<std::uint64_t> expire_in;
};

struct FeishuRegistrationPoll {
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> open_id;
  std::optional<std::string> tenant_brand;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

/// The answers of the three actions. Unknown members are ignored; a missing required member,
/// a wrong type or a member named twice fails with the reason. Parse errors never quote the
/// body, which may hold the app secret.
Result<std::vector<std::string>> parse_registration_init(std::string_view body);
Result<FeishuRegistrationBegin> parse_registration_begin(std::string_view body);
Result<FeishuRegistrationPoll> parse_registration_poll(std::string_view body);

/// The address to draw as the QR code: the verification address with from=oc_onboard and
/// tp=ob_cli_app after any query it has. Fails with "解析飞书二维码地址失败: {}".
Result<std::string> feishu_qr_url(std::string_view verification_uri_complete);

struct FeishuQrLoginStart {
  std::string qr_url;
  std::string user_code;
  std::string device_code;
  std::uint64_t interval = 5;
  std::uint64_t expire_in = 600;
  std::string domain;
};

struct FeishuQrLoginPoll {
  std::string status;  // "pending", "success", "expired", "denied" or "error"
  std::string message;
};

nlohmann::ordered_json to_ordered_json(const FeishuQrLoginStart& start);
nlohmann::ordered_json to_ordered_json(const FeishuQrLoginPoll& poll);

/// The outcome of a poll answer without credentials, by its `error`.
FeishuQrLoginPoll feishu_poll_outcome(const FeishuRegistrationPoll& answer);

struct FeishuAppCredentials {
  std::string app_id;
  std::string app_secret;
  std::string brand;
};

/// The document with the app written as account `account_id` (trimmed) of channels.feishu,
/// the channel and its plugin enabled. Fails, changing nothing, on a blank id ("飞书扫码写入账号
/// 不能为空") or a member on the way that is not an object.
Result<nlohmann::json> with_feishu_account(nlohmann::json document, std::string_view account_id,
                                           std::optional<std::string_view> account_name,
                                           const FeishuAppCredentials& app);

/// Init and begin against the brand's accounts service.
Result<FeishuQrLoginStart> start_feishu_qr_login(std::optional<std::string_view> domain,
                                                 const FeishuAccountsService& service);

/// One poll (two after a switch to Lark); on credentials, writes the account under
/// CONFIG_WRITE_LOCK straight into openclaw.json.
Result<FeishuQrLoginPoll> poll_feishu_qr_login(std::string_view device_code, std::string_view domain,
                                               std::string_view account_id,
                                               std::optional<std::string_view> account_name,
                                               const FeishuAccountsService& service);

}  // namespace channels
