#pragma once
// Reading the kernel's text files under /proc, which report a size of 0 and are read to the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The whole file; nothing when it cannot be opened or read.
std::optional<std::string> read_proc_file(const char* path);

/// The fields of `line` between runs of blanks and tabs.
std::vector<std::string_view> proc_fields(std::string_view line);

/// A whole field as an unsigned number in `base`; nothing when any character is not a digit.
std::optional<std::uint64_t> proc_number(std::string_view field, int base = 10);

}  // namespace platform
