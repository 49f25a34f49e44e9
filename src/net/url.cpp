/*
 * Parses and examines web addresses through libcurl's URL API. parse makes an owned handle that
 * accepts any scheme, and part copies one component out of it; each public function parses afresh
 * and turns a failure into an empty string, false or the parser's reason. Loopback and
 * private-network checks read only the host text, by name or literal address, without any lookup.
 */
#include "net/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Each component is copied and its libcurl buffer freed; an error or a missing component gives
// nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

Result<UrlHandle> parse(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) {
    return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  }
  const std::string owned(text);
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the callers decide which schemes are
  // allowed.
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return fail(curl_url_strerror(code));
  }
  return url;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

}  // namespace

Result<std::string> parse_absolute_url(std::string_view text) {
  auto url = TRY(parse(text));
  auto whole = part(url.get(), CURLUPART_URL);
  if (!whole) {
    return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  return *whole;
}

Result<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  auto url = TRY(parse(base));
  const std::string owned(reference);
  // Setting a URL on a handle that already holds `base` resolves the reference against it, so a
  // relative Location such as "../b" becomes absolute.
  const CURLUcode code =
      curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return fail(curl_url_strerror(code));
  }
  auto whole = part(url.get(), CURLUPART_URL);
  if (!whole) {
    return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  return *whole;
}

bool is_loopback_host(std::string_view host) {
  std::string name = lower_ascii(host);
  // A trailing dot is dropped and case ignored, so "LocalHost." counts as localhost.
  if (name.ends_with('.')) {
    name.pop_back();
  }
  if (name == "localhost") {
    return true;
  }
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    // Any address whose first octet is 127, e.g. 127.0.0.2.
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) {
      return true;
    }
    // An IPv4-mapped address counts when the embedded IPv4 address starts with 127, e.g.
    // ::ffff:127.0.0.1.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

HostReach host_reach(std::string_view host) {
  if (is_loopback_host(host)) {
    return HostReach::this_machine;
  }
  std::string name(host);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    const std::uint32_t a = ntohl(v4.s_addr);
    // Each shift keeps a prefix of 8, 12 or 16 bits and compares it with the ranges the header
    // lists.
    const bool private_v4 = (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE;
    return private_v4 ? HostReach::private_network : HostReach::elsewhere;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    // Masking the low bit of the first byte matches both fc and fd, i.e. fc00::/7.
    const bool unique_local = (v6.s6_addr[0] & 0xFE) == 0xFC;
    return unique_local || IN6_IS_ADDR_LINKLOCAL(&v6) ? HostReach::private_network : HostReach::elsewhere;
  }
  // Names are never looked up, so a name that resolves to a private address still counts as
  // elsewhere.
  return HostReach::elsewhere;
}

bool address_allowed(std::string_view text) {
  auto url = parse(text);
  if (!url) {
    return false;
  }
  const auto scheme = part(url->get(), CURLUPART_SCHEME);
  const auto host = part(url->get(), CURLUPART_HOST);
  if (!scheme || !host) {
    return false;
  }
  const std::string lowered = lower_ascii(*scheme);
  // A host is required, so an address without one is refused whatever its scheme.
  return lowered == "https" || (lowered == "http" && is_loopback_host(*host));
}

std::string url_origin(std::string_view text) {
  auto url = parse(text);
  if (!url) {
    return {};
  }
  const auto scheme = part(url->get(), CURLUPART_SCHEME);
  const auto host = part(url->get(), CURLUPART_HOST);
  const auto port = part(url->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) {
    return {};
  }
  return lower_ascii(*scheme) + "://" + lower_ascii(*host) + ":" + port.value_or("");
}

std::string url_host(std::string_view text) {
  auto url = parse(text);
  if (!url) {
    return {};
  }
  return part(url->get(), CURLUPART_HOST).value_or("");
}

std::string url_host_port(std::string_view text) {
  auto url = parse(text);
  if (!url) {
    return {};
  }
  const std::string host = part(url->get(), CURLUPART_HOST).value_or("");
  const auto port = part(url->get(), CURLUPART_PORT);
  return host.empty() || !port ? host : host + ":" + *port;
}

Result<std::string> url_path(std::string_view text) {
  auto url = TRY(parse(text));
  return part(url.get(), CURLUPART_PATH).value_or("/");
}

}  // namespace net
