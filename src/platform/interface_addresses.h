#pragma once
// The network interfaces' addresses, as text the security scan reads for public addresses.

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

/// macOS: the shell line whose output holds the interfaces' addresses.
std::string_view address_listing_shell_line();

/// Linux: the IPv4 address of every interface, as bare dotted text, one a line. `ip addr`
/// prints "address/prefix", which the scan's reader never takes for an address.
/// Fails with the system's error text when the interfaces cannot be listed.
Result<std::string> list_interface_addresses();

}  // namespace platform
