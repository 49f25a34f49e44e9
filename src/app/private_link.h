#pragma once
// Opening a link that carries a secret without putting the secret on a command line: every
// local user reads other processes' arguments in /proc, and the browser keeps its own. The
// system handler is given a private redirect page instead, the way notebook servers open their
// tokened address.

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app {

/// How long a redirect page stays: enough for the browser to read it.
inline constexpr std::chrono::seconds kRedirectPageLifetime{60};

/// True for an http(s) address whose query has a `token` parameter.
bool carries_token(std::string_view address);

/// What the system handler is given for `address`: the address itself, or for one that carries
/// a token the path of a new redirect page (0600, in the private scratch root) that sends the
/// browser there and is removed after `lifetime`. Pages left by an earlier run are removed too.
/// Fails with the scratch root's text or "写入跳转页面失败: {}".
Result<std::string> system_handler_target(const std::string& address,
                                          std::chrono::milliseconds lifetime = kRedirectPageLifetime);

}  // namespace app
