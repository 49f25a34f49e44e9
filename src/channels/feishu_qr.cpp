/*
 * Registers a Feishu or Lark app through the accounts service's device-code flow and writes the
 * app credentials it hands back into the openclaw config. start_feishu_qr_login posts "init" to
 * check that client_secret is offered, then posts "begin" and turns the verification address into
 * the QR link. The caller then repeats poll_feishu_qr_login with the returned device code and
 * domain; every answer without both credentials is mapped to a status. Every request goes through
 * post_registration, and every answer is checked member by member by the parse_registration_*
 * functions. Once both credentials arrive, the poll takes the config write lock, reads the
 * document, merges the account with with_feishu_account and writes the document back.
 */
#include "channels/feishu_qr.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/lower_case.h"
#include "base/optional_number.h"
#include "net/http.h"
#include "net/url.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/text.h"

namespace channels {
namespace {

constexpr std::string_view kRegistrationPath = "/oauth/v1/app/registration";
constexpr std::string_view kRequestFailed = "请求飞书登录接口失败: {}";
constexpr std::string_view kParseFailed = "解析飞书登录接口响应失败: {}";

// Trims white space and every trailing slash so the registration path joins without a double
// slash. A value of "  /  " trims to "/", loses the slash and is empty, so the fallback is used,
// as it is when the variable is unset.
std::string origin_from_env(const char* name, std::string_view fallback) {
  if (const char* value = std::getenv(name)) {
    std::string_view origin = store::trim_white_space(value);
    while (origin.ends_with('/')) {
      origin.remove_suffix(1);
    }
    if (!origin.empty()) {
      return std::string(origin);
    }
  }
  return std::string(fallback);
}

std::string describe(const nlohmann::json& value) {
  return value.is_string() ? "string" : value.type_name();
}

/// The object of an answer, or a failure naming the record it should have been.
Result<nlohmann::json> parse_object(std::string_view body, std::string_view record) {
  auto parsed = store::parse_json_unique_keys(body);
  if (!parsed) {
    // The parser quotes the text where it stopped, which may be part of the app secret.
    std::string reason = std::move(parsed).error();
    if (const auto quoted = reason.find("; last read:"); quoted != std::string::npos) {
      reason.erase(quoted);
    }
    return fail(reason);
  }
  if (!parsed->is_object()) {
    return fail(fmt::format("invalid type: {}, expected struct {}", describe(*parsed), record));
  }
  return std::move(*parsed);
}

// A missing member and a member of another type both fail. Unlike optional_text below, a null
// member counts as a wrong type here.
Result<std::string> required_text(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return fail(fmt::format("missing field `{}`", key));
  }
  if (!it->is_string()) {
    return fail(fmt::format("`{}`: invalid type: {}, expected a string", key, describe(*it)));
  }
  return it->get<std::string>();
}

/// A text member that may be missing or null.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    return fail(fmt::format("`{}`: invalid type: {}, expected a string", key, describe(*it)));
  }
  return it->get<std::string>();
}

/// Appends `key`=`value` form-encoded (application/x-www-form-urlencoded) to `out`.
void append_form_pair(std::string& out, std::string_view key, std::string_view value) {
  // Keeps ASCII letters, digits and - . _ * as they are, turns a space into '+', and writes every
  // other byte as '%' plus two upper-case hex digits. Multi-byte characters are therefore encoded
  // byte by byte; "a b/c" becomes "a+b%2Fc".
  const auto encode = [&out](std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
          byte == '-' || byte == '.' || byte == '_' || byte == '*') {
        out.push_back(c);
      } else if (byte == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        // The high nibble comes first: '/' is 0x2F, so it is written as '%', '2', 'F'.
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
      }
    }
  };
  // The separator goes only between pairs, so the first pair starts the body.
  if (!out.empty()) {
    out.push_back('&');
  }
  encode(key);
  out.push_back('=');
  encode(value);
}

using FormFields = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// POSTs the form to the brand's registration address and returns the body, whatever the
/// status: the service answers its errors as JSON under non-2xx statuses too.
Result<std::string> post_registration(const FeishuAccountsService& service, std::string_view brand,
                                      FormFields fields) {
  net::Request request;
  request.method = "POST";
  // Any brand other than kLarkBrand is sent to the Feishu origin.
  request.url = fmt::format("{}{}", brand == kLarkBrand ? service.lark_origin : service.feishu_origin,
                            kRegistrationPath);
  request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
  std::string body;
  for (const auto& [key, value] : fields) {
    append_form_pair(body, key, value);
  }
  request.body = std::move(body);
  // One value bounds both the connection and the whole exchange.
  request.connect_timeout = service.timeout;
  request.total_timeout = service.timeout;
  auto response = net::fetch(request);
  if (response) {
    return std::move(response->body);
  }
  // An HTTP status failure hands back the body so the caller can parse the service's JSON error. A
  // sink failure takes the parse-failure text, and every other failure takes the request-failure
  // text.
  switch (response.error().kind) {
    case net::FailureKind::status:
      return std::move(response.error().body);
    case net::FailureKind::sink:
      return fail(fmt::format(kParseFailed, response.error().message));
    default:
      return fail(fmt::format(kRequestFailed, net::failure_text(response.error())));
  }
}

Result<FeishuRegistrationPoll> poll_once(const FeishuAccountsService& service, std::string_view brand,
                                         std::string_view device_code) {
  const std::string body =
      TRY(post_registration(service, brand, {{"action", "poll"}, {"device_code", device_code}}));
  auto answer = parse_registration_poll(body);
  if (!answer) {
    return fail(fmt::format(kParseFailed, answer.error()));
  }
  return answer;
}

/// The member `key` of `parent` as an object, created when missing.
Result<nlohmann::json*> object_at(nlohmann::json& parent, std::string_view key, std::string_view label) {
  // An existing member of another type is not replaced. It is reported under `label`: a string
  // under "channels", for example, gives "配置格式无效: channels 不是对象".
  const std::string name(key);
  if (!parent.contains(name)) {
    parent[name] = nlohmann::json::object();
  }
  nlohmann::json& member = parent[name];
  if (!member.is_object()) {
    return fail(fmt::format("配置格式无效: {} 不是对象", label));
  }
  return &member;
}

}  // namespace

FeishuAccountsService feishu_accounts_service() {
  return {
      .feishu_origin = origin_from_env("VEXLAN_FEISHU_ACCOUNTS_ORIGIN", "https://accounts.feishu.cn"),
      .lark_origin = origin_from_env("VEXLAN_LARK_ACCOUNTS_ORIGIN", "https://accounts.larksuite.com"),
  };
}

// The domain is trimmed and lower-cased before the comparison. Any other value, including a
// missing domain, selects Feishu.
std::string_view feishu_brand(std::optional<std::string_view> domain) {
  if (domain && lower_case::to_lower(store::trim_white_space(*domain)) == kLarkBrand) {
    return kLarkBrand;
  }
  return kFeishuBrand;
}

Result<std::vector<std::string>> parse_registration_init(std::string_view body) {
  const nlohmann::json object = TRY(parse_object(body, "FeishuRegistrationInitResponse"));
  const auto it = object.find("supported_auth_methods");
  if (it == object.end()) {
    return fail("missing field `supported_auth_methods`");
  }
  if (!it->is_array()) {
    return fail(fmt::format("`supported_auth_methods`: invalid type: {}, expected a sequence", describe(*it)));
  }
  std::vector<std::string> methods;
  // A single non-string element fails the whole parse, naming that element's type.
  for (const auto& method : *it) {
    if (!method.is_string()) {
      return fail(fmt::format("`supported_auth_methods`: invalid type: {}, expected a string", describe(method)));
    }
    methods.push_back(method.get<std::string>());
  }
  return methods;
}

Result<FeishuRegistrationBegin> parse_registration_begin(std::string_view body) {
  const nlohmann::json object = TRY(parse_object(body, "FeishuRegistrationBeginResponse"));
  FeishuRegistrationBegin begin;
  begin.device_code = TRY(required_text(object, "device_code"));
  begin.user_code = TRY(required_text(object, "user_code"));
  begin.verification_uri_complete = TRY(required_text(object, "verification_uri_complete"));
  // interval and expire_in may be absent. start_feishu_qr_login then falls back to 5 and 600.
  begin.interval = TRY(optional_number_member(object, "interval"));
  begin.expire_in = TRY(optional_number_member(object, "expire_in"));
  return begin;
}

Result<FeishuRegistrationPoll> parse_registration_poll(std::string_view body) {
  const nlohmann::json object = TRY(parse_object(body, "FeishuRegistrationPollResponse"));
  FeishuRegistrationPoll poll;
  poll.client_id = TRY(optional_text(object, "client_id"));
  poll.client_secret = TRY(optional_text(object, "client_secret"));
  poll.error = TRY(optional_text(object, "error"));
  poll.error_description = TRY(optional_text(object, "error_description"));
  // A missing or null user_info leaves open_id and tenant_brand empty. Any other non-object value
  // fails.
  if (const auto info = object.find("user_info"); info != object.end() && !info->is_null()) {
    if (!info->is_object()) {
      return fail(fmt::format("`user_info`: invalid type: {}, expected struct FeishuRegistrationPollUserInfo",
                              describe(*info)));
    }
    poll.open_id = TRY(optional_text(*info, "open_id"));
    poll.tenant_brand = TRY(optional_text(*info, "tenant_brand"));
  }
  return poll;
}

// Adds the from and tp pairs to the query and keeps any fragment at the end. For example,
// "…/p?x=1#f" becomes "…/p?x=1&from=oc_onboard&tp=ob_cli_app#f". An address with no query gains
// '?', and one ending in a bare '?' gets no '&'.
Result<std::string> feishu_qr_url(std::string_view verification_uri_complete) {
  auto parsed = net::parse_absolute_url(verification_uri_complete);
  if (!parsed) {
    return fail(fmt::format("解析飞书二维码地址失败: {}", parsed.error()));
  }
  std::string url = std::move(*parsed);
  std::string fragment;
  if (const auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  std::string pairs;
  append_form_pair(pairs, "from", "oc_onboard");
  append_form_pair(pairs, "tp", "ob_cli_app");
  const auto question = url.find('?');
  if (question == std::string::npos) {
    url += '?';
  } else if (question + 1 < url.size()) {
    url += '&';
  }
  return url + pairs + fragment;
}

nlohmann::ordered_json to_ordered_json(const FeishuQrLoginStart& start) {
  nlohmann::ordered_json out;
  out["qr_url"] = start.qr_url;
  out["user_code"] = start.user_code;
  out["device_code"] = start.device_code;
  out["interval"] = start.interval;
  out["expire_in"] = start.expire_in;
  out["domain"] = start.domain;
  return out;
}

nlohmann::ordered_json to_ordered_json(const FeishuQrLoginPoll& poll) {
  nlohmann::ordered_json out;
  out["status"] = poll.status;
  out["message"] = poll.message;
  return out;
}

// An answer with no error, which the poll reaches only when a credential is missing, counts as
// pending, and so does slow_down. An unknown error code becomes status "error", with its
// description or "未知错误".
FeishuQrLoginPoll feishu_poll_outcome(const FeishuRegistrationPoll& answer) {
  if (!answer.error || *answer.error == "authorization_pending") {
    return {"pending", "等待扫码确认"};
  }
  const std::string& error = *answer.error;
  if (error == "slow_down") {
    return {"pending", "请继续等待扫码确认"};
  }
  if (error == "access_denied") {
    return {"denied", "登录已被取消"};
  }
  if (error == "expired_token") {
    return {"expired", "二维码已过期，请重新生成"};
  }
  return {"error", fmt::format("{}: {}", error, answer.error_description.value_or("未知错误"))};
}

// Takes the document by value and returns the changed copy, so the caller's document is untouched
// when any check fails. Missing plugins, allow and entries members are created along the way.
Result<nlohmann::json> with_feishu_account(nlohmann::json document, std::string_view account_id,
                                           std::optional<std::string_view> account_name,
                                           const FeishuAppCredentials& app) {
  if (!document.is_object()) {
    return fail("配置格式无效: 根节点 不是对象");
  }
  nlohmann::json& channels = *TRY(object_at(document, "channels", "channels"));
  if (!document.contains("plugins")) {
    document["plugins"] = {{"allow", nlohmann::json::array()}, {"entries", nlohmann::json::object()}};
  }
  nlohmann::json& plugins = document["plugins"];
  if (!plugins.is_object()) {
    return fail("配置格式无效: plugins 不是对象");
  }
  if (!plugins.contains("allow")) {
    plugins["allow"] = nlohmann::json::array();
  }
  nlohmann::json& entries = *TRY(object_at(plugins, "entries", "plugins.entries"));

  nlohmann::json feishu = channels.contains("feishu") ? channels["feishu"] : nlohmann::json::object();
  if (!feishu.is_object()) {
    return fail("飞书渠道配置格式无效");
  }
  feishu["enabled"] = true;
  // dmPolicy, groupPolicy and connectionMode are set only when absent, so values the user chose
  // are kept. enabled and domain, by contrast, are overwritten every time.
  for (const auto& [key, value] : {std::pair{"dmPolicy", "pairing"}, std::pair{"groupPolicy", "allowlist"},
                                   std::pair{"connectionMode", "websocket"}}) {
    if (!feishu.contains(key)) {
      feishu[key] = value;
    }
  }
  feishu["domain"] = app.brand;

  const std::string id(store::trim_white_space(account_id));
  if (id.empty()) {
    return fail("飞书扫码写入账号不能为空");
  }
  // Indexing creates a null accounts member when it is missing. That member, or any non-object
  // value, is replaced by an empty object. The same is done for the account entry, while an
  // existing object entry keeps its other keys.
  if (!feishu["accounts"].is_object()) {
    feishu["accounts"] = nlohmann::json::object();
  }
  nlohmann::json& account = feishu["accounts"][id];
  if (!account.is_object()) {
    account = nlohmann::json::object();
  }
  account["appId"] = app.app_id;
  account["appSecret"] = app.app_secret;
  account["domain"] = app.brand;
  // A name that is blank after trimming is not written, so an existing name stays.
  if (account_name) {
    if (const std::string_view name = store::trim_white_space(*account_name); !name.empty()) {
      account["name"] = std::string(name);
    }
  }
  // defaultAccount is set only when it is missing, not a string or blank. The first account
  // registered becomes the default, and later ones leave it alone.
  const auto current_default = feishu.find("defaultAccount");
  if (current_default == feishu.end() || !current_default->is_string() ||
      store::trim_white_space(current_default->get_ref<const std::string&>()).empty()) {
    feishu["defaultAccount"] = id;
  }
  channels["feishu"] = std::move(feishu);

  // "feishu" is appended only if it is not already listed. An allow member that is not an array is
  // left as it is.
  if (nlohmann::json& allow = plugins["allow"]; allow.is_array()) {
    bool listed = false;
    for (const auto& entry : allow) {
      listed = listed || entry == "feishu";
    }
    if (!listed) {
      allow.push_back("feishu");
    }
  }
  // The entry is replaced whole, so any other keys it held are dropped.
  entries["feishu"] = {{"enabled", true}};
  return document;
}

Result<FeishuQrLoginStart> start_feishu_qr_login(std::optional<std::string_view> domain,
                                                 const FeishuAccountsService& service) {
  const std::string_view brand = feishu_brand(domain);
  // begin is posted only after init has confirmed that client_secret is among the offered methods.
  const std::string init_body = TRY(post_registration(service, brand, {{"action", "init"}}));
  auto methods = parse_registration_init(init_body);
  if (!methods) {
    return fail(fmt::format(kParseFailed, methods.error()));
  }
  bool offered = false;
  for (const auto& method : *methods) {
    offered = offered || method == "client_secret";
  }
  if (!offered) {
    return fail("当前环境不支持飞书 client_secret 登录方式");
  }

  const std::string begin_body = TRY(post_registration(service, brand,
                                                       {{"action", "begin"},
                                                        {"archetype", "PersonalAgent"},
                                                        {"auth_method", "client_secret"},
                                                        {"request_user_info", "open_id"}}));
  auto begin = parse_registration_begin(begin_body);
  if (!begin) {
    return fail(fmt::format(kParseFailed, begin.error()));
  }
  FeishuQrLoginStart start;
  start.qr_url = TRY(feishu_qr_url(begin->verification_uri_complete));
  start.user_code = std::move(begin->user_code);
  start.device_code = std::move(begin->device_code);
  start.interval = begin->interval.value_or(5);
  start.expire_in = begin->expire_in.value_or(600);
  start.domain = std::string(brand);
  return start;
}

Result<FeishuQrLoginPoll> poll_feishu_qr_login(std::string_view device_code, std::string_view domain,
                                               std::string_view account_id,
                                               std::optional<std::string_view> account_name,
                                               const FeishuAccountsService& service) {
  std::string_view brand = feishu_brand(domain);
  FeishuRegistrationPoll answer = TRY(poll_once(service, brand, device_code));
  if (answer.tenant_brand == kLarkBrand && brand != kLarkBrand) {
    // The app was registered in a Lark tenant: only the Lark service hands out its credentials.
    brand = kLarkBrand;
    answer = TRY(poll_once(service, brand, device_code));
  }
  // Until both credentials arrive, nothing is written and the answer is only mapped to a status.
  if (!answer.client_id || !answer.client_secret) {
    return feishu_poll_outcome(answer);
  }

  const FeishuAppCredentials app{*answer.client_id, *answer.client_secret, std::string(brand)};
  // The lock object is created before the read and lives until the function returns. It covers the
  // read, the merge and the write as one step.
  store::ConfigWriteLock lock;
  nlohmann::json document = TRY(store::read_openclaw_config());
  const nlohmann::json written = TRY(with_feishu_account(std::move(document), account_id, account_name, app));
  TRY(store::write_openclaw_config(written));
  // The message shows the trimmed id, the same key the account was written under.
  return FeishuQrLoginPoll{"success", fmt::format("飞书扫码登录成功，配置已写入账号 {}",
                                                  store::trim_white_space(account_id))};
}

}  // namespace channels
