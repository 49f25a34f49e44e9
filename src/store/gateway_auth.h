#pragma once
// The gateway's authentication as the manager completes it before OpenClaw starts: a gateway
// left to make its own token rewrites openclaw.json, and OpenClaw 2026.5 then fails the next
// in-process restart ("config changed since last load").

#include <nlohmann/json.hpp>

namespace store {

/// Completes gateway.auth of a document whose `gateway` is an object (an `auth` of another
/// type becomes an object). Readings are trimmed; blank counts as missing:
/// no mode and a token: mode "token"; no mode, token or password: mode "token" and a new
/// token; no mode nor token but a password: mode "password"; mode "token" and no token: a new
/// token. Anything else stays. True when something changed.
bool apply_gateway_auth_defaults(nlohmann::json& document);

}  // namespace store
