#pragma once
// Provider API keys in every agent's auth-profiles.json: canonical provider ids, profile ids,
// the lookup of a provider's key, the write into every agent, the legacy auth.json entries
// and the one-way copy of the legacy OAuth store.
//
// Callers that write hold CONFIG_WRITE_LOCK; each store is also rewritten under OpenClaw's own
// sidecar lock. No function here logs a key.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace models {

/// The Zhipu API's domain, an alias of "zai".
inline constexpr std::string_view kZhipuDomain = "bigmodel.cn";
/// MiniMax's China-site and international-site API domains.
inline constexpr std::string_view kMinimaxChinaDomain = "minimaxi.com";
inline constexpr std::string_view kMinimaxGlobalDomain = "minimax.io";

/// The agent's folder joined with "auth-profiles.json".
std::filesystem::path auth_profiles_path(const nlohmann::json& config, std::string_view agent_id);

/// The agent's legacy "auth.json".
std::filesystem::path legacy_auth_path(const nlohmann::json& config, std::string_view agent_id);

/// credentials/oauth.json in the state directory.
std::filesystem::path legacy_oauth_path();

/// The name trimmed and lower-cased, with the Zhipu aliases as "zai" and "minimax-cn" as
/// "minimax"; empty for an empty name.
std::string canonical_provider_id(std::string_view name);

/// The ids cleared when a key of `canonical` is written; the last one is where it goes.
std::vector<std::string> profile_ids_for_key(std::string_view canonical,
                                             std::optional<std::string_view> base_url);

/// The canonical provider a stored profile belongs to: its `provider` text when not blank,
/// else the part of its id before the first ":".
std::string profile_provider(std::string_view profile_id, const nlohmann::json& profile);

/// An object with `version` (1 when missing) and an object `profiles`; anything that is not
/// an object becomes one.
nlohmann::json normalize_auth_profile_store(const std::optional<nlohmann::json>& value);

/// Writes a store that holds keys: 0600 when new, and tightened to the owner when others
/// could read it. Failures are write_json_file_pretty's.
Status write_auth_store(const std::filesystem::path& path, const nlohmann::json& store);

/// A provider's current key and where it was found.
struct FoundKey {
  std::string key;
  bool from_config = false;  // openclaw.json's apiKey, not an agent's profile
};

/// The key of `provider`: the first agent's api_key profile, else openclaw.json's apiKey,
/// else each later agent's. None when nobody holds one; a failure when a store is unreadable.
Result<std::optional<FoundKey>> find_provider_api_key(const nlohmann::json& config,
                                                      std::string_view provider);

/// Writes the trimmed key into every agent's store (and drops the provider's legacy auth.json
/// entry); the number of agents, 0 for a blank key.
Result<std::size_t> write_provider_key_to_agents(const nlohmann::json& config,
                                                 std::string_view provider, std::string_view key,
                                                 std::optional<std::string_view> base_url);

/// Removes the provider's key entry from the agent's auth.json; an emptied file is deleted.
Status remove_legacy_auth_entry(const nlohmann::json& config, std::string_view agent_id,
                                std::string_view provider);

/// Adds an OAuth profile "{provider}:default" to every agent for each provider of the legacy
/// OAuth store that the agent lacks. The legacy store is never changed.
Status migrate_oauth_credentials(const nlohmann::json& config);

/// The key sync command: "API Key 已保存，并同步到 {} 个代理", or "未执行 API Key 同步" for a
/// blank name or key.
Result<std::string> sync_provider_api_key_to_all_agents(std::string_view provider,
                                                        std::string_view key,
                                                        std::optional<std::string_view> base_url);

}  // namespace models
