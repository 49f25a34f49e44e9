#include "device/dashboard_links.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "runner/locate.h"
#include "store/config_document.h"
#include "store/text.h"

namespace device {
namespace {

using nlohmann::json;

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kAnyAddress = "0.0.0.0";
// Logs show at most this many characters of a link, counted as UTF-8 characters rather than bytes.
constexpr std::size_t kLoggedLinkChars = 50;

// None unless config is an object whose gateway member is an object holding key. Otherwise it
// returns a pointer into config, valid only as long as config is.
const json* gateway_member(const json& config, const char* key) {
  if (!config.is_object()) {
    return nullptr;
  }
  auto gateway = config.find("gateway");
  if (gateway == config.end() || !gateway->is_object()) {
    return nullptr;
  }
  auto it = gateway->find(key);
  return it == gateway->end() ? nullptr : &*it;
}

/// The member as text, untrimmed; none when it is missing or not a string.
std::optional<std::string_view> raw_text(const json& config, const char* key) {
  const json* value = gateway_member(config, key);
  if (!value || !value->is_string()) {
    return std::nullopt;
  }
  // The view points into config's own string and must not outlive it.
  return std::string_view(value->get_ref<const std::string&>());
}

/// The member's trimmed text when it is a string that is not blank.
std::optional<std::string> non_blank_text(const json& config, const char* key) {
  auto text = raw_text(config, key);
  if (!text) {
    return std::nullopt;
  }
  auto trimmed = store::trim_white_space(*text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string gateway_port_text(const json& config) {
  const json* port = gateway_member(config, "port");
  // Only an unsigned JSON integer counts; a port given as text, as a negative number or as a
  // fraction falls back to the default port.
  if (port && port->is_number_unsigned()) {
    return std::to_string(port->get<std::uint64_t>());
  }
  return std::to_string(gateway::kDefaultGatewayPort);
}

std::string link(std::string_view host, const json& config, const std::optional<std::string>& token) {
  std::string out = fmt::format("http://{}:{}", host, gateway_port_text(config));
  if (token) {
    out += "?token=" + encode_query_component(*token);
  }
  return out;
}

}  // namespace

// A token is returned only when gateway.auth.mode trims to "token". A missing, non-string or blank
// config token falls back to runner::resolve_gateway_token_for_child.
std::optional<std::string> dashboard_auth_token(const json& config) {
  const json* auth = gateway_member(config, "auth");
  if (!auth || !auth->is_object()) {
    return std::nullopt;
  }
  auto mode_it = auth->find("mode");
  if (mode_it == auth->end() || !mode_it->is_string() ||
      store::trim_white_space(mode_it->get_ref<const std::string&>()) != "token") {
    return std::nullopt;
  }
  auto token_it = auth->find("token");
  if (token_it != auth->end() && token_it->is_string()) {
    auto token = store::trim_white_space(token_it->get_ref<const std::string&>());
    if (!token.empty()) {
      return std::string(token);
    }
  }
  return runner::resolve_gateway_token_for_child();
}

std::string dashboard_local_url(const json& config, const std::optional<std::string>& token) {
  std::string host(kLoopback);
  // The bind value is compared untrimmed here. Only custom bind changes the host, and a blank
  // customBindHost keeps loopback.
  if (raw_text(config, "bind") == "custom") {
    if (auto custom = non_blank_text(config, "customBindHost")) {
      host = *custom == kAnyAddress ? std::string(kLoopback) : *custom;
    }
  }
  return link(host, config, token);
}

std::string dashboard_share_url(const json& config, const std::optional<std::string>& token,
                                const std::function<std::string()>& lan_address) {
  auto lan_for_any = [&](const std::string& host) {
    return host == kAnyAddress ? lan_address() : host;
  };
  std::string host(kLoopback);
  const auto bind = raw_text(config, "bind");
  const auto bind_mode = bind ? store::trim_white_space(*bind) : std::string_view();
  // Precedence: an explicit gateway.host wins, then bind "lan", then custom bind with its host;
  // anything else keeps loopback. lan_address is called only in the branches that need it.
  if (auto explicit_host = non_blank_text(config, "host")) {
    host = lan_for_any(*explicit_host);
  } else if (bind_mode == "lan") {
    host = lan_address();
  } else if (bind_mode == "custom") {
    if (auto custom = non_blank_text(config, "customBindHost")) {
      host = lan_for_any(*custom);
    }
  }
  return link(host, config, token);
}

// Finds the IPv4 address the system picks for outgoing traffic. A socket, bind, connect or name
// failure, or a 127.x result, gives 127.0.0.1.
std::string detect_lan_ipv4() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::string(kLoopback);
  }
  std::string result(kLoopback);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Any routable address serves: connecting a UDP socket sends nothing, it only has the
  // system choose the route and the local address. This one is reserved for documentation.
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(80);
  ::inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
  sockaddr_in chosen{};
  socklen_t length = sizeof chosen;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&chosen), &length) == 0 &&
      chosen.sin_family == AF_INET) {
    const auto address = ntohl(chosen.sin_addr.s_addr);
    char text[INET_ADDRSTRLEN] = {};
    // address >> 24 is the first octet in host order; 127 marks a loopback address, which is not
    // kept.
    if ((address >> 24) != 127 && ::inet_ntop(AF_INET, &chosen.sin_addr, text, sizeof text)) {
      result = text;
    }
  }
  ::close(fd);
  return result;
}

// Percent-encodes every byte outside A–Z, a–z, 0–9 and -._~ with uppercase hex. It works byte by
// byte, so a UTF-8 character becomes several %XX groups; for example, "a+b" gives "a%2Bb".
std::string encode_query_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string loggable_link(std::string_view link) {
  // Everything from ?token= on is dropped so the token never reaches the log; when it is absent,
  // npos keeps the whole link.
  link = link.substr(0, link.find("?token="));
  std::size_t end = 0;
  // Counts characters, not bytes: each step takes one lead byte plus every 10xxxxxx continuation
  // byte after it, so a multi-byte character is never cut. A 60-character ASCII link keeps its
  // first 50 bytes.
  for (std::size_t chars = 0; end < link.size() && chars < kLoggedLinkChars; ++chars) {
    ++end;
    while (end < link.size() && (static_cast<unsigned char>(link[end]) & 0xC0) == 0x80) {
      ++end;
    }
  }
  return std::string(link.substr(0, end));
}

Result<std::string> get_dashboard_url() {
  auto log = logs::get(logs::kConfig);
  log->info("[Dashboard URL] 获取 Dashboard URL...");
  const json config = TRY(store::read_openclaw_config());
  // The port is taken from the same config the link is built from.
  TRY(gateway::refuse_other_users_listener(gateway::gateway_port_of(config)));
  std::string url = dashboard_local_url(config, dashboard_auth_token(config));
  log->info("[Dashboard URL] ✓ URL: {}...", loggable_link(url));
  return url;
}

Result<std::string> get_dashboard_share_url() {
  auto log = logs::get(logs::kConfig);
  log->info("[Dashboard URL] 获取可分享 Dashboard URL...");
  const json config = TRY(store::read_openclaw_config());
  TRY(gateway::refuse_other_users_listener(gateway::gateway_port_of(config)));
  // detect_lan_ipv4 is passed rather than called, so it runs only when the share host needs a LAN
  // address.
  std::string url = dashboard_share_url(config, dashboard_auth_token(config), detect_lan_ipv4);
  log->info("[Dashboard URL] ✓ Share URL: {}...", loggable_link(url));
  return url;
}

}  // namespace device
