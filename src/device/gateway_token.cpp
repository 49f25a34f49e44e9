/*
 * Finds or creates the gateway's authentication token in openclaw.json.
 * get_or_create_gateway_token first reads the config without a lock and returns any non-blank
 * token it holds. Otherwise it generates a token, then takes the config write lock and reads the
 * file again. If a token appeared in the meantime it uses that one; if not, put_gateway_token
 * stores the new one and switches gateway.auth to token mode. The document is then saved through
 * the save pipeline.
 */
#include "device/gateway_token.h"

#include "base/log.h"
#include "config/save_pipeline.h"
#include "gateway/gateway_section.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace device {
using nlohmann::json;

// Returns the trimmed token. A missing, non-string or whitespace-only value counts as none.
std::optional<std::string> configured_gateway_token(const json& document) {
  const json* token = store::find_json_member(document, {"gateway", "auth", "token"});
  if (token == nullptr || !token->is_string()) {
    return std::nullopt;
  }
  const std::string_view trimmed = store::trim_white_space(token->get_ref<const std::string&>());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

Status put_gateway_token(json& document, const std::string& token) {
  return gateway::edit_gateway_section(document, [&token](json& section) -> Status {
    json* auth = TRY(store::object_member(section, "auth", "gateway.auth"));
    (*auth)["token"] = token;
    (*auth)["mode"] = "token";
    // gateway.mode becomes "local" only when it is missing, not a string or blank; any other mode
    // stays.
    const json* mode = store::find_json_member(section, {"mode"});
    if (mode == nullptr || !mode->is_string() ||
        store::trim_white_space(mode->get_ref<const std::string&>()).empty()) {
      section["mode"] = "local";
    }
    return {};
  });
}

Result<std::string> get_or_create_gateway_token() {
  auto log = logs::get(logs::kConfig);
  log->info("[Gateway Token] 获取或创建 Gateway Token...");
  // Fast path with no lock, for when a token is already configured.
  if (auto existing = configured_gateway_token(TRY(store::read_openclaw_config()))) {
    log->info("[Gateway Token] ✓ 使用现有 Token");
    return *existing;
  }
  std::string token = store::generate_gateway_token();
  log->info("[Gateway Token] 未配置 Token，正在生成新的 Token...");
  {
    store::ConfigWriteLock lock;
    json document = TRY(store::read_openclaw_config());
    // Checked again under the lock: another writer may have stored a token since the first read,
    // and using theirs makes both callers return the same token.
    if (auto stored = configured_gateway_token(document)) {
      token = std::move(*stored);
    } else {
      TRY(put_gateway_token(document, token));
    }
    TRY(config::save_openclaw_config(document));
  }
  log->info("[Gateway Token] ✓ Token 已保存到配置");
  return token;
}

}  // namespace device
