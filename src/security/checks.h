#pragma once
// The security scan's rules as functions of values: what each check reads into a finding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace security {

/// The port the texts name when the configuration gives none (or an unusable one).
inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

/// The well-known token a fresh set-up might carry; a gateway using it is as open as one
/// without a token. Not a secret: only the value warned about.
inline constexpr std::string_view kDefaultGatewayToken = "vexlan-gateway-token-00";

/// The words that mark a skill as risky, tested in this order; the first hit counts.
inline constexpr std::string_view kRiskySkillWords[] = {"shell", "exec",   "sudo", "admin", "root",
                                                        "system", "eval", "rm",   "delete"};

/// `/gateway/port` of the document when it is an integer from 1 to 65535, else the default.
std::uint16_t gateway_port_of(const nlohmann::json& document);

/// False for "loopback", "127.0.0.1" and "localhost" (exact), true for any other text,
/// nothing for an absent host.
std::optional<bool> is_non_loopback_host(std::optional<std::string_view> host);

/// True when the document's `gateway` makes the gateway reachable from other machines:
/// host "0.0.0.0", a custom bind to a non-loopback host, or a bind other than loopback.
bool port_binding_exposed(const nlohmann::json& document);

/// A dotted IPv4 address as the strict reader takes it (four decimal parts, no leading
/// zeros), or nothing.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

/// True unless the address is in 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16 or is 0.0.0.0.
bool is_public_ipv4(std::uint32_t address);

/// True when some white-space separated word of the listing, with leading "addr:" removed,
/// reads as a public IPv4 address.
bool listing_has_public_address(std::string_view listing);

/// True when the resolved token is absent, blank, or the default token.
bool gateway_token_missing(const std::optional<std::string>& token);

/// One skill as the list gives it: its name (or "unknown") and its description.
struct SkillEntry {
  std::string name;
  std::optional<std::string> description;
};

/// The skills of `skills list --json` output: the root array, else the root's `skills`
/// array, else its `installed` array; nothing for any other shape.
std::optional<std::vector<SkillEntry>> skill_entries(const nlohmann::json& root);

/// The first risky word in the lower-cased name and description, or nothing.
std::optional<std::string_view> risky_skill_word(const SkillEntry& skill);

/// The skill's name with "/", "@" and blanks replaced by "_", for the finding id.
std::string clean_skill_id(std::string_view name);

/// The mode digits when `stat` printed three digits that are neither "600" nor "700" and
/// whose last (the others' permission) is not "0"; else nothing.
std::optional<std::string> loose_env_file_mode(std::string_view stat_output);

/// True when `permissions.fileAccess` is exactly "unrestricted" or "full".
bool file_access_unrestricted(const nlohmann::json& document);

}  // namespace security
