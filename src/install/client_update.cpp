/*
 * Queries a remote client-info service for published client releases, then picks the newest
 * version and the best package for this platform. query_client_releases sends a POST signed with
 * an uppercase MD5 over fixed query fields, a millisecond timestamp and a key. The request goes
 * through net::fetch with time limits, and the reply is decoded strictly into records that
 * choose_client_release filters. The signing overrides and the limits are process-wide state,
 * guarded by a mutex and by atomics respectively.
 */
#include "install/client_update.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/json_text.h"
#include "base/log.h"
#include "base/optional_number.h"
#include "install/download.h"
#include "install/version_rule.h"
#include "net/http.h"
#include "net/url.h"
#include "store/json_file.h"
#include "store/text.h"

namespace install {
namespace {

using std::chrono::milliseconds;

// The default upper bound for the whole exchange. The two limits below start from their defaults
// and are atomics, so set_client_info_limits_for_tests can change them while fetch_records reads
// them on another thread.
constexpr milliseconds kTotalLimit{60'000};
std::atomic<milliseconds::rep> g_connect_limit_ms{kConnectLimit.count()};
std::atomic<milliseconds::rep> g_total_limit_ms{kTotalLimit.count()};

// Set at build time; the source tree holds no values.
constexpr std::string_view kBuiltinBase = VEXLAN_CLIENT_INFO_BASE_URL;
constexpr std::string_view kBuiltinLabel = VEXLAN_CLIENT_SIGN_LABEL;
constexpr std::string_view kBuiltinKey = VEXLAN_CLIENT_SIGN_KEY;
constexpr std::string_view kBuildHash = VEXLAN_BUILD_HASH;

// Guards the two override slots. signing_label and signing_key read them under this lock and fall
// back to the built-in values when a slot is empty.
std::mutex g_signing_mutex;
std::optional<std::string> g_label_for_tests;
std::optional<std::string> g_key_for_tests;

constexpr std::string_view kNoRecords = "后台未返回可用的客户端版本记录";
constexpr std::string_view kNoPackage = "后台当前版本已发布，但没有适用于当前系统架构的安装包";
// Used when neither the preferred name nor the URL path yields a non-empty last segment.
constexpr std::string_view kFallbackName = "Vexlan-update";

// Accepted values of a record's platform field, compared after trimming and lowering both sides.
constexpr std::array<std::string_view, 3> kMacSpellings = {"macos-arm64", "mac-arm64", "mac"};
constexpr std::array<std::string_view, 1> kMacUniversal = {"universal"};
constexpr std::array<std::string_view, 2> kMacArm = {"aarch64", "arm64"};
// Ranks are tried in order, and the first one whose marker appears in the lowered file name gives
// the score. A name containing "universal" scores 3, one containing "arm64" scores 2, and any
// other name scores 1.
constexpr std::array<PackageRank, 2> kMacRanks = {{{3, kMacUniversal}, {2, kMacArm}}};
constexpr ClientPlatform kMacPlatform{"macos-arm64", kMacSpellings, "macos-dmg", kMacRanks};

constexpr std::array<std::string_view, 3> kLinuxSpellings = {"linux-x64", "linux-x86_64", "linux-amd64"};
constexpr std::array<std::string_view, 3> kLinuxX64 = {"x86_64", "amd64", "x64"};
// A single rank, so a name containing x86_64, amd64 or x64 scores 2 and every other name scores 1.
constexpr std::array<PackageRank, 1> kLinuxRanks = {{{2, kLinuxX64}}};
constexpr ClientPlatform kLinuxPlatform{"linux-x64", kLinuxSpellings, "linux-tar-gz", kLinuxRanks};

// ---- strict decoding of the answer ----

std::string type_name(const nlohmann::json& value) {
  // Builds the value description used in decoding errors, quoting the value's JSON form. Unsigned
  // and signed numbers are tested together, so both read as "integer".
  if (value.is_number_unsigned() || value.is_number_integer()) {
    return fmt::format("integer `{}`", value.dump());
  }
  if (value.is_number_float()) {
    return fmt::format("floating point `{}`", value.dump());
  }
  if (value.is_string()) {
    // Strings are dumped with invalid UTF-8 replaced, so a malformed string still gives printable
    // error text instead of making the dump throw.
    return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (value.is_boolean()) {
    return fmt::format("boolean `{}`", value.dump());
  }
  if (value.is_null()) {
    return "null";
  }
  return value.is_array() ? "a sequence" : "a map";
}

std::string invalid_type(std::string_view field, const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", field, type_name(value), expected);
}

// Unsigned values are checked against the i32 maximum, so 2147483648 fails. Signed values are
// checked against the minimum, so -2147483649 fails. Every other JSON type is a type error.
Result<std::int32_t> read_i32(std::string_view field, const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(n);
    }
    return fail(fmt::format("invalid value for `{}`: integer `{}`, expected i32", field, n));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= std::numeric_limits<std::int32_t>::min()) {
      return static_cast<std::int32_t>(n);
    }
    return fail(fmt::format("invalid value for `{}`: integer `{}`, expected i32", field, n));
  }
  return fail(invalid_type(field, value, "i32"));
}

/// An optional member: absent and null give nothing.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  // Null counts as absent, so an optional field may be omitted or sent as null with the same
  // result.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

// An absent or null field gives an empty optional. Any other non-string type is an error naming
// the field, not something silently skipped.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::string>();
  }
  if (!value->is_string()) {
    return fail(invalid_type(key, *value, "a string"));
  }
  return std::optional(value->get<std::string>());
}

// Every field is optional, but a present field of the wrong type fails the whole record through
// TRY. isMandatoryUpdate must fit in an i32.
Result<ClientInfoRecord> decode_record(const nlohmann::json& value) {
  if (!value.is_object()) {
    return fail(invalid_type("records", value, "struct ClientInfoRecord"));
  }
  ClientInfoRecord record;
  record.url = TRY(optional_text(value, "url"));
  record.size = TRY(optional_number_member(value, "size"));
  record.remark = TRY(optional_text(value, "remark"));
  record.version = TRY(optional_text(value, "version"));
  record.platform = TRY(optional_text(value, "platform"));
  record.create_time = TRY(optional_text(value, "createTime"));
  if (const nlohmann::json* flag = member(value, "isMandatoryUpdate")) {
    record.is_mandatory_update = TRY(read_i32("isMandatoryUpdate", *flag));
  }
  return record;
}

// code and msg are required, and msg must be a string, so a null msg fails. Only data may be
// missing or null, which leaves records unset. A data object without a records member gives an
// empty list.
Result<ClientInfoEnvelope> decode_envelope(const nlohmann::json& root) {
  if (!root.is_object()) {
    return fail(fmt::format("invalid type: {}, expected struct ClientInfoEnvelope", type_name(root)));
  }
  ClientInfoEnvelope envelope;
  auto code = root.find("code");
  if (code == root.end()) {
    return fail("missing field `code`");
  }
  envelope.code = TRY(read_i32("code", *code));
  auto msg = root.find("msg");
  if (msg == root.end()) {
    return fail("missing field `msg`");
  }
  if (!msg->is_string()) {
    return fail(invalid_type("msg", *msg, "a string"));
  }
  envelope.msg = msg->get<std::string>();
  const nlohmann::json* data = member(root, "data");
  if (data == nullptr) {
    return envelope;
  }
  if (!data->is_object()) {
    return fail(invalid_type("data", *data, "struct ClientInfoPage"));
  }
  std::vector<ClientInfoRecord> records;
  if (auto list = data->find("records"); list != data->end()) {
    if (!list->is_array()) {
      return fail(invalid_type("records", *list, "a sequence"));
    }
    for (const auto& element : *list) {
      // One malformed record fails the whole answer instead of being dropped.
      records.push_back(TRY(decode_record(element)));
    }
  }
  envelope.records = std::move(records);
  return envelope;
}

// ---- the choice ----

std::string_view without_leading_v(std::string_view text) {
  // Strips every leading 'v', so "vv1.2" and "1.2" count as the same version when records are
  // matched to the latest one.
  while (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  return text;
}

/// The trimmed text when present and not blank.
std::optional<std::string_view> usable(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const std::string_view trimmed = store::trim_white_space(*text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return trimmed;
}

// Returns 1 for a name with no marker, so any record that passes the filters beats the starting
// best score of 0.
int package_score(const ClientPlatform& platform, std::string_view name) {
  const std::string lowered = store::lower_ascii(name);
  for (const PackageRank& rank : platform.ranks) {
    for (std::string_view marker : rank.markers) {
      if (lowered.find(marker) != std::string::npos) {
        return rank.score;
      }
    }
  }
  return 1;
}

bool platform_matches(const ClientPlatform& platform, const std::optional<std::string>& text) {
  // A missing platform reads as empty text, which matches no spelling.
  const std::string lowered =
      store::lower_ascii(store::trim_white_space(text ? std::string_view(*text) : std::string_view()));
  for (std::string_view spelling : platform.spellings) {
    if (lowered == store::lower_ascii(spelling)) {
      return true;
    }
  }
  return false;
}

// Returns the digest as uppercase hex, two characters per byte, which makes 32 characters for
// MD5's 16 bytes.
std::string md5_upper_hex(std::string_view text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx.get(), text.data(), text.size());
  EVP_DigestFinal_ex(ctx.get(), out, &size);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += fmt::format("{:02X}", out[i]);
  }
  return hex;
}

std::string signing_label() {
  std::lock_guard lock(g_signing_mutex);
  return g_label_for_tests.value_or(std::string(kBuiltinLabel));
}

std::string signing_key() {
  std::lock_guard lock(g_signing_mutex);
  return g_key_for_tests.value_or(std::string(kBuiltinKey));
}

std::int64_t now_millis() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// What the service's records are, or the error text of the exchange.
Result<std::vector<ClientInfoRecord>> fetch_records() {
  // When neither the environment nor the build gives a base, the request ends here before any
  // network use.
  const std::string base = client_info_base();
  if (base.empty()) {
    return fail("请求客户端更新接口失败: 未配置客户端信息服务地址");
  }
  const std::int64_t timestamp = now_millis();
  net::Request request;
  request.method = "POST";
  request.url = client_info_url(base);
  request.headers = {"Content-Type: application/json"};
  // The signature has to cover the same timestamp that the body sends, so both use the single
  // value read above.
  request.body = client_info_request_body(timestamp, client_info_signature(signing_label(), timestamp, signing_key()));
  request.connect_timeout = milliseconds(g_connect_limit_ms.load());
  request.total_timeout = milliseconds(g_total_limit_ms.load());

  // A status failure still carries a body, so it falls through to the decode below just as a
  // success does. Every other failure kind returns inside the switch.
  long status = 0;
  std::string reason;
  std::string body;
  auto answer = net::fetch(request);
  if (answer) {
    status = answer->status;
    body = std::move(answer->body);
  } else {
    const net::Failure& failure = answer.error();
    switch (failure.kind) {
      case net::FailureKind::status:
        status = failure.status;
        reason = failure.reason;
        body = failure.body;
        break;
      case net::FailureKind::sink:
        return fail(fmt::format("解析客户端更新接口响应失败: {}", net::failure_text(failure)));
      case net::FailureKind::transport:
        // A transport failure after the response head arrived is reported as an unparsable
        // response. One that happened before the head arrived is reported as a failed request.
        if (failure.head_received) {
          return fail(fmt::format("解析客户端更新接口响应失败: {}", net::failure_text(failure)));
        }
        return fail(fmt::format("请求客户端更新接口失败: {}", net::failure_text(failure)));
      case net::FailureKind::client:
      case net::FailureKind::refused_address:
        return fail(fmt::format("请求客户端更新接口失败: {}", net::failure_text(failure)));
    }
  }
  // The body is decoded before the status is looked at: an error page that is not the
  // service's JSON ends here, whatever its status.
  auto envelope = decode_client_info(body);
  if (!envelope) {
    logs::get(logs::kInstaller)->warn("[客户端更新] 回应无法解析: {}", envelope.error());
    return fail("解析客户端更新接口响应失败: 回应内容不是有效的 JSON");
  }
  // Success needs both an HTTP 2xx status and the service's own code 200. HTTP 200 with code 500,
  // for example, fails with the service's msg when that msg is not blank, and otherwise with the
  // HTTP status text.
  if (status >= 200 && status <= 299 && envelope->code == 200) {
    // A success without data gives an empty list, which choose_client_release reports as having no
    // records.
    return envelope->records.value_or(std::vector<ClientInfoRecord>());
  }
  if (!store::trim_white_space(envelope->msg).empty()) {
    return fail(envelope->msg);
  }
  return fail(fmt::format("客户端更新接口请求失败: HTTP {}", net::status_text(status, reason)));
}

}  // namespace

const ClientPlatform& macos_client_platform() {
  return kMacPlatform;
}

const ClientPlatform& linux_client_platform() {
  return kLinuxPlatform;
}

// Every build that is not for Apple is treated as Linux x64.
const ClientPlatform& current_client_platform() {
#if defined(__APPLE__)
  return kMacPlatform;
#else
  return kLinuxPlatform;
#endif
}

// An empty build hash from the build leaves build_hash unset, which the log shows as None and the
// JSON shows as null.
ClientIdentity current_client_identity() {
  ClientIdentity identity{VEXLAN_VERSION, std::nullopt};
  if (!kBuildHash.empty()) {
    identity.build_hash = std::string(kBuildHash);
  }
  return identity;
}

// ordered_json keeps the keys in the order they are written here. build_hash is always written as
// null.
nlohmann::ordered_json to_json(const ClientPackage& package) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = package.kind;
  out["name"] = package.name;
  out["size"] = package.size ? nlohmann::ordered_json(*package.size) : nlohmann::ordered_json(nullptr);
  out["url"] = package.url;
  out["build_hash"] = nullptr;
  out["platform"] = package.platform;
  out["create_time"] = text_or_null(package.create_time);
  out["is_mandatory_update"] = package.is_mandatory_update;
  out["remark"] = text_or_null(package.remark);
  return out;
}

// latest_build_hash and same_version_build_update are always written as constants, null and false.
nlohmann::ordered_json to_json(const ClientUpdateCheck& check) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["update_available"] = check.update_available;
  out["current_version"] = check.current_version;
  out["latest_version"] = text_or_null(check.latest_version);
  out["current_build_hash"] = text_or_null(check.current_build_hash);
  out["latest_build_hash"] = nullptr;
  out["same_version_build_update"] = false;
  out["package"] = check.package ? to_json(*check.package) : nlohmann::ordered_json(nullptr);
  out["error"] = text_or_null(check.error);
  return out;
}

// The signed text lists the same fixed fields and values that client_info_request_body sends, in
// the same order, with the label first and the key last. A field changed in one function must
// change in the other so the signature keeps describing the body.
std::string client_info_signature(std::string_view label, std::int64_t timestamp_ms, std::string_view key) {
  return md5_upper_hex(fmt::format("{}&clientTyp=1&deleteStatus=0&pageNum=1&pageSize=100&timestamp={}&key={}",
                                   label, timestamp_ms, key));
}

std::string client_info_request_body(std::int64_t timestamp_ms, std::string_view sign) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["clientTyp"] = 1;
  body["deleteStatus"] = 0;
  body["pageNum"] = 1;
  body["pageSize"] = 100;
  body["timestamp"] = timestamp_ms;
  body["sign"] = std::string(sign);
  return body.dump();
}

// Trailing slashes are removed first, so "host/api//" gives "host/api/clientinfo/queryAllClient".
std::string client_info_url(std::string_view base) {
  while (base.ends_with('/')) {
    base.remove_suffix(1);
  }
  return fmt::format("{}/clientinfo/queryAllClient", base);
}

Result<ClientInfoEnvelope> decode_client_info(std::string_view body) {
  // The body is parsed with parse_json_unique_keys before the structural decode, and a parse error
  // returns early through TRY.
  auto root = TRY(store::parse_json_unique_keys(body));
  return decode_envelope(root);
}

ClientUpdateCheck choose_client_release(const std::vector<ClientInfoRecord>& records,
                                        const ClientIdentity& client, const ClientPlatform& platform) {
  ClientUpdateCheck check;
  check.current_version = client.version;
  check.current_build_hash = client.build_hash;

  std::optional<std::string_view> latest;
  for (const ClientInfoRecord& record : records) {
    const auto version = usable(record.version);
    if (!version) {
      continue;
    }
    // Only an older version leaves the best in place: among equal or incomparable ones the
    // later record wins.
    if (!latest || compare_versions(*latest, *version) != VersionOrder::second_older) {
      latest = version;
    }
  }
  // When no record has a non-blank version, the error is set and update_available stays false.
  if (!latest) {
    check.error = std::string(kNoRecords);
    return check;
  }
  check.latest_version = std::string(*latest);
  // newer is true only when the latest version is strictly newer than the running one. Any other
  // order gives no update.
  const bool newer = compare_versions(client.version, *latest) == VersionOrder::second_newer;

  const ClientInfoRecord* best = nullptr;
  int best_score = 0;
  std::string best_name;
  for (const ClientInfoRecord& record : records) {
    const auto version = usable(record.version);
    const auto url = usable(record.url);
    // A candidate record must share the latest version (ignoring leading 'v's), match the platform
    // and have a non-blank URL.
    if (!version || !url || without_leading_v(*version) != without_leading_v(*latest) ||
        !platform_matches(platform, record.platform)) {
      continue;
    }
    // The score comes only from the last path segment of the URL, not from any other field of the
    // record.
    std::string name = client_update_file_name("", *url);
    const int score = package_score(platform, name);
    // Strictly greater keeps the earliest record among equal scores.
    if (score > best_score) {
      best = &record;
      best_score = score;
      best_name = std::move(name);
    }
  }
  // A missing package is an error only when a newer version exists. A client that is already
  // current gets no error.
  if (best == nullptr) {
    if (newer) {
      check.error = std::string(kNoPackage);
    }
    return check;
  }
  // best passed usable and platform_matches, so its url and platform are both present when they
  // are read below.
  ClientPackage package;
  package.kind = std::string(platform.kind);
  package.name = std::move(best_name);
  package.size = best->size;
  package.url = std::string(*usable(best->url));
  package.platform = store::lower_ascii(store::trim_white_space(*best->platform));
  package.create_time = best->create_time;
  package.is_mandatory_update = best->is_mandatory_update == 1;
  package.remark = best->remark;
  check.package = std::move(package);
  // The package is returned even when there is no update. download_client_update still refuses to
  // download unless update_available is set.
  check.update_available = newer;
  return check;
}

// Takes the trimmed text after the last slash or backslash of preferred, so "dir\app.dmg " gives
// "app.dmg". Otherwise it uses the last segment of the URL path, and failing that kFallbackName.
std::string client_update_file_name(std::string_view preferred, std::string_view address) {
  const std::size_t cut = preferred.find_last_of("/\\");
  const std::string_view last =
      store::trim_white_space(cut == std::string_view::npos ? preferred : preferred.substr(cut + 1));
  if (!last.empty()) {
    return std::string(last);
  }
  // A URL path ending in '/' gives an empty segment, which leads to the fallback name.
  if (auto path = net::url_path(address)) {
    const std::size_t slash = path->find_last_of('/');
    std::string segment = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (!segment.empty()) {
      return segment;
    }
  }
  return std::string(kFallbackName);
}

std::string client_info_base() {
  // A non-blank environment value overrides the built-in base, and a blank one is ignored.
  if (const char* base = std::getenv("VEXLAN_CLIENT_INFO_BASE")) {
    const std::string_view trimmed = store::trim_white_space(base);
    if (!trimmed.empty()) {
      return std::string(trimmed);
    }
  }
  return std::string(store::trim_white_space(kBuiltinBase));
}

ClientUpdateCheck query_client_releases() {
  auto log = logs::get(logs::kInstaller);
  const ClientIdentity client = current_client_identity();
  const ClientPlatform& platform = current_client_platform();
  log->info("[客户端更新] 当前客户端版本: {}", client.version);
  log->info("[客户端更新] 当前客户端构建哈希: {}", client.build_hash ? *client.build_hash : "None");
  log->info("[客户端更新] 当前客户端平台: {}", platform.key);

  // A failed fetch still reports the running client's identity, together with the error text and
  // no update.
  auto records = fetch_records();
  if (!records) {
    log->warn("[客户端更新] 获取客户端发布记录失败: {}", records.error());
    ClientUpdateCheck check;
    check.current_version = client.version;
    check.current_build_hash = client.build_hash;
    check.error = records.error();
    return check;
  }
  return choose_client_release(*records, client, platform);
}

// Passing nullopt restores the built-in value for that part.
void set_client_signing_for_tests(std::optional<std::string> label, std::optional<std::string> key) {
  std::lock_guard lock(g_signing_mutex);
  g_label_for_tests = std::move(label);
  g_key_for_tests = std::move(key);
}

// Passing nullopt restores the default limit. The stores are atomic, and a fetch already under way
// keeps the values it loaded into its request.
void set_client_info_limits_for_tests(std::optional<milliseconds> connect, std::optional<milliseconds> total) {
  g_connect_limit_ms = connect.value_or(kConnectLimit).count();
  g_total_limit_ms = total.value_or(kTotalLimit).count();
}

}  // namespace install
