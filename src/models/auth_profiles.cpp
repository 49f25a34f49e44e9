/*
 * Keeps provider API keys in each agent's auth-profiles.json and in the related legacy files. The
 * sync command takes the configuration write lock and reads the configuration, then copies legacy
 * OAuth profiles into each agent. Next it writes the key into each agent's store under that
 * store's sidecar lock and drops the matching legacy auth.json entry. Provider names pass through
 * canonical_provider_id, so aliases land on one profile id. Stores are normalised to carry version
 * and profiles before any change, and are written with owner-only permissions.
 */
#include "models/auth_profiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "models/api_kind.h"
#include "store/agent_paths.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/sidecar_lock.h"
#include "store/text.h"

namespace models {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string trimmed(std::string_view text) {
  return std::string(store::trim_white_space(text));
}

std::string minimax_profile_id(std::optional<std::string_view> base_url) {
  if (!base_url) {
    return "minimax:default";
  }
  const std::string host = store::lower_ascii(base_url_host(*base_url));
  if (host.find(kMinimaxChinaDomain) != std::string::npos) {
    return "minimax:cn";
  }
  if (host.find(kMinimaxGlobalDomain) != std::string::npos) {
    return "minimax:global";
  }
  return "minimax:default";
}

/// Reads an agent's store; none when the file is missing.
Result<std::optional<json>> read_store(const fs::path& path) {
  return store::read_secret_json_file(path);
}

/// The api_key profiles of a store as canonical provider → trimmed key, later ids winning.
std::map<std::string, std::string> keys_by_provider(const std::optional<json>& store) {
  std::map<std::string, std::string> keys;
  if (!store || !store->is_object()) {
    return keys;
  }
  auto profiles = store->find("profiles");
  if (profiles == store->end() || !profiles->is_object()) {
    return keys;
  }
  // A nlohmann::json object iterates its keys in sorted order, so "later" means later by id. With
  // both "openai:a" and "openai:b" as api_key profiles, the key of "openai:b" is kept.
  for (const auto& [id, profile] : profiles->items()) {
    if (!profile.is_object()) {
      continue;
    }
    auto type = profile.find("type");
    if (type == profile.end() || !type->is_string() || *type != "api_key") {
      continue;
    }
    const json* key = nullptr;
    // "key" is preferred over "apiKey" when a profile has both.
    if (auto k = profile.find("key"); k != profile.end() && k->is_string()) {
      key = &*k;
    } else if (auto a = profile.find("apiKey"); a != profile.end() && a->is_string()) {
      key = &*a;
    }
    if (key == nullptr) {
      continue;
    }
    std::string text = trimmed(key->get_ref<const std::string&>());
    // A blank key is skipped, so it never hides a real key from another profile of the same
    // provider.
    if (!text.empty()) {
      keys[profile_provider(id, profile)] = std::move(text);
    }
  }
  return keys;
}

/// The configuration's own apiKey text for the provider, trimmed; empty when none.
std::string config_api_key(const json& config, std::string_view provider) {
  // Looked up under the provider text as it was passed, not under its canonical id.
  const json* key = store::find_json_member(config, {"models", "providers", provider, "apiKey"});
  if (key == nullptr || !key->is_string()) {
    return {};
  }
  return trimmed(key->get_ref<const std::string&>());
}

}  // namespace

fs::path auth_profiles_path(const json& config, std::string_view agent_id) {
  return fs::path(store::resolve_agent_dir(config, agent_id)) / "auth-profiles.json";
}

fs::path legacy_auth_path(const json& config, std::string_view agent_id) {
  return fs::path(store::resolve_agent_dir(config, agent_id)) / "auth.json";
}

fs::path legacy_oauth_path() {
  return fs::path(store::openclaw_state_dir()) / "credentials" / "oauth.json";
}

std::string canonical_provider_id(std::string_view name) {
  const std::string lowered = store::lower_ascii(store::trim_white_space(name));
  // Each alias lands on "zai", so keys stored under any of them are found and overwritten
  // together.
  if (lowered == "glm" || lowered == "z-ai" || lowered == "zhipu" || lowered == kZhipuDomain) {
    return "zai";
  }
  if (lowered == "minimax-cn") {
    return "minimax";
  }
  return lowered;
}

std::vector<std::string> profile_ids_for_key(std::string_view canonical,
                                             std::optional<std::string_view> base_url) {
  if (canonical == "minimax") {
    // All three variants are cleared and the one chosen from the URL receives the key. A URL on
    // the international domain gives [default, global, cn, global], so the key goes to
    // "minimax:global".
    return {"minimax:default", "minimax:global", "minimax:cn", minimax_profile_id(base_url)};
  }
  return {std::string(canonical) + ":default"};
}

std::string profile_provider(std::string_view profile_id, const json& profile) {
  if (profile.is_object()) {
    if (auto p = profile.find("provider"); p != profile.end() && p->is_string()) {
      const std::string text = trimmed(p->get_ref<const std::string&>());
      if (!text.empty()) {
        return canonical_provider_id(text);
      }
    }
  }
  // When there is no ":", find gives npos and substr keeps the whole id, so "openai" maps to
  // "openai".
  return canonical_provider_id(profile_id.substr(0, profile_id.find(':')));
}

json normalize_auth_profile_store(const std::optional<json>& value) {
  // A non-object value is replaced by an empty object, while an object is kept with its other
  // members.
  json out = value && value->is_object() ? *value : json::object();
  if (!out.contains("version")) {
    out["version"] = 1;
  }
  if (auto p = out.find("profiles"); p == out.end() || !p->is_object()) {
    out["profiles"] = json::object();
  }
  return out;
}

Status write_auth_store(const fs::path& path, const json& store) {
  struct stat st {};
  // Tightened before the write: the atomic writer gives the new file the old one's mode.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    ::chmod(path.c_str(), st.st_mode & 0700);
  }
  // kPrivateFileMode applies when the file is new.
  return store::write_json_file_pretty(path, store, store::kPrivateFileMode);
}

Result<std::optional<FoundKey>> find_provider_api_key(const json& config,
                                                      std::string_view provider) {
  const std::string wanted = canonical_provider_id(provider);
  // Agents are searched in the order list_agent_ids gives, and the first match wins.
  for (const std::string& agent : store::list_agent_ids(config)) {
    // An unreadable store fails the whole lookup rather than being skipped.
    const auto stored = TRY(read_store(auth_profiles_path(config, agent)));
    const auto keys = keys_by_provider(stored);
    if (auto found = keys.find(wanted); found != keys.end()) {
      return FoundKey{found->second, false};
    }
    // The configuration's key counts right after the first agent, before the others.
    if (std::string own = config_api_key(config, provider); !own.empty()) {
      return FoundKey{std::move(own), true};
    }
  }
  return std::optional<FoundKey>();
}

Result<std::size_t> write_provider_key_to_agents(const json& config, std::string_view provider,
                                                 std::string_view key,
                                                 std::optional<std::string_view> base_url) {
  // A blank key returns 0 without reading or touching any file.
  const std::string clean_key = trimmed(key);
  if (clean_key.empty()) {
    return std::size_t{0};
  }
  const std::string canonical = canonical_provider_id(provider);
  const std::vector<std::string> ids = profile_ids_for_key(canonical, base_url);
  const std::vector<std::string> agents = store::list_agent_ids(config);
  for (const std::string& agent : agents) {
    const fs::path path = auth_profiles_path(config, agent);
    {
      // The lock covers the read, the change and the write of this one store, and is released
      // before the legacy file is touched.
      auto lock = TRY(store::SidecarLock::acquire(path));
      // Reading inside the lock keeps profiles written concurrently by another writer.
      json store_value = normalize_auth_profile_store(TRY(read_store(path)));
      json& profiles = store_value["profiles"];
      for (const std::string& id : ids) {
        profiles.erase(id);
      }
      // ids.back() is the target: "<canonical>:default", or the minimax id chosen from the URL.
      profiles[ids.back()] = json{{"type", "api_key"}, {"provider", canonical}, {"key", clean_key}};
      TRY(write_auth_store(path, store_value));
    }
    // The legacy entry is matched with the provider text as passed, ignoring case.
    TRY(remove_legacy_auth_entry(config, agent, provider));
  }
  return agents.size();
}

Status remove_legacy_auth_entry(const json& config, std::string_view agent_id,
                                std::string_view provider) {
  const fs::path path = legacy_auth_path(config, agent_id);
  auto stored = TRY(store::read_secret_json_file(path));
  if (!stored || !stored->is_object()) {
    return {};
  }
  auto match = stored->end();
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    // Only the first key that matches, ignoring case, is considered.
    if (store::equals_ignoring_ascii_case(it.key(), provider)) {
      match = it;
      break;
    }
  }
  if (match == stored->end()) {
    return {};
  }
  const json& entry = match.value();
  // Only an object with type "api_key", or with a "key" member, counts as a key entry; OAuth
  // entries and other entries are left alone.
  const bool key_entry =
      entry.is_object() && ((entry.contains("type") && entry["type"] == "api_key") ||
                            entry.contains("key"));
  if (!key_entry) {
    return {};
  }
  stored->erase(match);
  // Other entries remain, so the file is rewritten; a file that is now empty is deleted instead.
  if (!stored->empty()) {
    return write_auth_store(path, *stored);
  }
  std::error_code ec;
  // remove returns false with no error when the file is already gone, so only a real error fails.
  if (!fs::remove(path, ec) && ec) {
    return fail(fmt::format("删除旧版认证文件失败 ({}): {}", store::path_to_display(path),
                            store::os_error_text(ec)));
  }
  return {};
}

namespace {

/// Adds the OAuth profiles of `legacy` that the store lacks; true when one was added.
bool add_oauth_profiles(json& store_value, const json& legacy) {
  static constexpr std::string_view kOauthFields[] = {
      "access", "refresh", "expires", "enterpriseUrl", "projectId", "accountId", "email",
      "managedBy"};
  json& profiles = store_value["profiles"];
  bool added = false;
  for (const auto& [provider, value] : legacy.items()) {
    // The id uses the provider text exactly as it appears in the legacy file, without
    // canonicalising it.
    const std::string id = provider + ":default";
    // An existing id is never overwritten, so repeating the migration adds nothing new.
    if (!value.is_object() || profiles.contains(id)) {
      continue;
    }
    json profile{{"type", "oauth"}, {"provider", provider}};
    for (std::string_view field : kOauthFields) {
      if (auto f = value.find(field); f != value.end()) {
        profile[std::string(field)] = *f;
      }
    }
    profiles[id] = std::move(profile);
    added = true;
  }
  return added;
}

}  // namespace

Status migrate_oauth_credentials(const json& config) {
  for (const std::string& agent : store::list_agent_ids(config)) {
    // The same legacy file is read again for each agent.
    const auto legacy = TRY(store::read_secret_json_file(legacy_oauth_path()));
    if (!legacy || !legacy->is_object()) {
      continue;
    }
    const fs::path path = auth_profiles_path(config, agent);
    // Most calls find nothing to add: look first, and lock only for a write.
    json seen = normalize_auth_profile_store(TRY(read_store(path)));
    if (!add_oauth_profiles(seen, *legacy)) {
      continue;
    }
    auto lock = TRY(store::SidecarLock::acquire(path));
    // Read again under the lock because the store may have changed since the check; it is written
    // only if a profile is still missing.
    json store_value = normalize_auth_profile_store(TRY(read_store(path)));
    if (add_oauth_profiles(store_value, *legacy)) {
      TRY(write_auth_store(path, store_value));
    }
  }
  return {};
}

Result<std::string> sync_provider_api_key_to_all_agents(std::string_view provider,
                                                        std::string_view key,
                                                        std::optional<std::string_view> base_url) {
  const std::string name = trimmed(provider);
  const std::string clean_key = trimmed(key);
  // A blank name or key returns a message rather than a failure, and nothing is written.
  if (name.empty() || clean_key.empty()) {
    return std::string("未执行 API Key 同步");
  }
  // The guard is held until return, covering the configuration read, the migration and every store
  // write.
  store::ConfigWriteLock guard;
  const json config = TRY(store::read_openclaw_config());
  TRY(migrate_oauth_credentials(config));
  const std::size_t count = TRY(write_provider_key_to_agents(config, name, clean_key, base_url));
  return fmt::format("API Key 已保存，并同步到 {} 个代理", count);
}

}  // namespace models
