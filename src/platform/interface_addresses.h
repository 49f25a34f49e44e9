#pragma once
// The network interfaces' IPv4 addresses, as text the security scan reads for public addresses.

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

/// The shell line that lists the interfaces where no interface list of the kernel is read
/// ("ip addr … || ifconfig …"); kept as data, the scan here calls list_interface_addresses.
std::string_view address_listing_shell_line();

/// The IPv4 address of every interface as the kernel lists them (getifaddrs), bare dotted text,
/// one a line: the scan's reader never takes `ip addr`'s "address/prefix" for an address, so
/// that listing would show it none. Fails with the system's error text when the interfaces
/// cannot be listed.
Result<std::string> list_interface_addresses();

}  // namespace platform
