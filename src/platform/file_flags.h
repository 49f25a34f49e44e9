#pragma once
// The immutable attribute of a file: the Linux stand-in for the user-immutable flag ("uchg")
// that macOS sets with chflags. Only root may set or clear it.

#include <filesystem>
#include <system_error>

namespace platform {

/// Reads whether the file at `path` (links followed) carries the immutable attribute, from
/// statx, into `immutable`. A file system that cannot report the attribute counts as not
/// immutable. Returns the os error when the file's metadata cannot be read.
std::error_code read_immutable_attribute(const std::filesystem::path& path, bool& immutable);

/// Sets or clears the immutable attribute of the open file `fd`. Returns the os error;
/// see attribute_unsupported for a file system without such flags.
std::error_code set_immutable_attribute(int fd, bool on);

/// True for the errors of a file system (or file kind) that keeps no attribute flags.
bool attribute_unsupported(const std::error_code& ec);

}  // namespace platform
