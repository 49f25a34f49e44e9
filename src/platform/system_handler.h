#pragma once
// The program that shows a file or folder with the desktop's own handler (a file manager).

#include <string>
#include <vector>

namespace platform {

/// macOS: `open` with the path as its only argument.
std::vector<std::string> macos_open_argv(const std::string& path);

/// Linux: `xdg-open` with the path as its only argument.
std::vector<std::string> open_argv(const std::string& path);

}  // namespace platform
