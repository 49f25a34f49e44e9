#pragma once
// The desktop's screensaver service (org.freedesktop.ScreenSaver on the session bus), asked to
// keep the screen on: the Linux half of keeping the display awake.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// Asks the screensaver to stay off while this process runs; its cookie, or none where no
/// session bus or no screensaver service answers.
std::optional<std::uint32_t> inhibit_screensaver(const std::string& application, const std::string& reason);

/// Hands the cookie back; failures are ignored.
void uninhibit_screensaver(std::uint32_t cookie);

}  // namespace platform
