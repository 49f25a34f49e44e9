#pragma once
// Links to the gateway's own web dashboard: the local one the window opens, and the
// shareable one for other devices on the same network. Both carry the gateway token
// in their query when the gateway uses token authentication.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "gateway/probes.h"

namespace device {

/// The token for links: none unless gateway.auth.mode is "token"; then the configured
/// token, else the one child processes get (the env file's OPENCLAW_GATEWAY_TOKEN).
std::optional<std::string> dashboard_auth_token(const nlohmann::json& config);

/// "http://host:port" with "?token=…" (percent-encoded) when there is a token. The host
/// is customBindHost in the "custom" bind mode ("0.0.0.0" meaning 127.0.0.1), else 127.0.0.1.
std::string dashboard_local_url(const nlohmann::json& config, const std::optional<std::string>& token);

/// As the local link, with the host other devices reach: gateway.host, the LAN address in
/// the "lan" mode, customBindHost in the "custom" mode (for "0.0.0.0", the LAN address),
/// else 127.0.0.1. `lan_address` is asked only when the LAN address is needed.
std::string dashboard_share_url(const nlohmann::json& config, const std::optional<std::string>& token,
                                const std::function<std::string()>& lan_address);

/// The machine's IPv4 address on the local network, "127.0.0.1" when there is none.
/// Connecting a UDP socket only picks the outgoing route; nothing is sent.
std::string detect_lan_ipv4();

/// The text as one URL query component: unreserved characters stay, every other byte
/// becomes %XX.
std::string encode_query_component(std::string_view text);

/// What may be logged of a link: at most its first 50 characters, cut before "?token=".
std::string loggable_link(std::string_view link);

/// The commands: the link built from openclaw.json as it is now; the failure is the
/// configuration read's, or "端口 {port} 已被其他用户的程序占用" while another user's program
/// listens on the gateway's port (the link would hand it the token).
Result<std::string> get_dashboard_url();
Result<std::string> get_dashboard_share_url();

}  // namespace device
