#pragma once
// Local time stamps in the forms the logs, state files and scratch names use.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace local_time {

/// "%Y-%m-%d %H:%M:%S" in the local time zone, the form that leads operation-log lines.
std::string log_stamp(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// RFC 3339 in the local time zone with its offset as "+hh:mm" (never "Z"); no fraction on a
/// whole second, else the fewest of 3, 6 or 9 digits that show the sub-second part exactly.
std::string rfc3339(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// rfc3339 in UTC, the offset written "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// "%Y%m%d%H%M%S" and three digits of milliseconds, no separators, in the local time zone:
/// the stamp of staging and trash names.
std::string compact_millis(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// Milliseconds since 1970 (UTC, floored) of an RFC 3339 date-time: "T", "t" or a space between
/// date and time, any number of fraction digits, "Z", "z" or a "+hh:mm"/"-hh:mm" offset, and a
/// leap second :60. None for any other text or an impossible date.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace local_time
