/*
 * Builds the argv that opens a path with the desktop's handler; nothing runs here.
 */
#include "platform/system_handler.h"

namespace platform {

std::vector<std::string> macos_open_argv(const std::string& path) { return {"open", path}; }

std::vector<std::string> open_argv(const std::string& path) { return {"xdg-open", path}; }

}  // namespace platform
