#pragma once
// The operating system's version and the architecture this program was built for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// macOS: the argv that prints the product version ("14.5").
std::vector<std::string> macos_product_version_argv();

/// The VERSION_ID of an os-release text, unquoted; nothing when absent or empty.
std::optional<std::string> os_release_version_id(std::string_view text);

/// Linux: the VERSION_ID of /etc/os-release (else /usr/lib/os-release); nothing when
/// neither file can be read or names one.
std::optional<std::string> os_version();

/// The processor architecture of this build, in the usual names ("x86_64", "aarch64").
std::string_view build_arch();

}  // namespace platform
