#pragma once
// Web addresses as the HTTP client sees them: parsing, resolving references and the rule of
// which addresses the program may reach.

#include <string>
#include <string_view>

#include "base/result.h"

namespace net {

/// The address in its normal form when `text` is an absolute address (any scheme); else the
/// parser's reason.
Result<std::string> parse_absolute_url(std::string_view text);

/// `reference` resolved against the absolute address `base` (RFC 3986); else the parser's reason.
Result<std::string> resolve_reference(std::string_view base, std::string_view reference);

/// "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback address (brackets allowed).
bool is_loopback_host(std::string_view host);

/// Where a host lies, as far as its name tells: this machine (a loopback host), a private
/// network (an IPv4 address of 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 169.254.0.0/16, an
/// IPv6 address of fc00::/7 or fe80::/10), or anywhere else (names other than "localhost"
/// included).
enum class HostReach { this_machine, private_network, elsewhere };
HostReach host_reach(std::string_view host);

/// True for an https address, and for an http address whose host is a loopback host.
bool address_allowed(std::string_view url);

/// "scheme://host:port" of an absolute address (the scheme's default port filled in); empty
/// when it does not parse. Two addresses of one origin may share credentials.
std::string url_origin(std::string_view url);

/// The host of an absolute address as written (brackets of an IPv6 host kept); empty when the
/// address does not parse or has no host.
std::string url_host(std::string_view url);

/// The host of an absolute address followed by ":" and the port when the address writes one;
/// empty when it does not parse or has no host. No user information, path or query.
std::string url_host_port(std::string_view url);

/// The path of an absolute address as written, still percent-encoded ("/" at least); else the
/// parser's reason.
Result<std::string> url_path(std::string_view url);

}  // namespace net
