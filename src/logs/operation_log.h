#pragma once
// The operation log: every gateway step is told in one line that goes to the console,
// to manager.log in the state directory's logs folder, and to the live "service:log"
// stream while an operation streams.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/events.h"
#include "logs/log_stream.h"

namespace logs {

/// A log file at or above this size is moved aside before the next write.
inline constexpr std::uintmax_t kLogRotateBytes = 8 * 1024 * 1024;

/// <state dir>/logs/manager.log.
std::filesystem::path manager_log_path();

/// Creates the file's folder; when the file holds kLogRotateBytes or more, moves it to
/// "<name>.1" (replacing an older copy). Never fails; serialised with the appends.
void rotate_log_file(const std::filesystem::path& path);

/// Appends "[%Y-%m-%d %H:%M:%S] message\n" to manager.log after rotating it, in one write.
/// Never fails: an entry that cannot be written is lost.
void append_manager_log(std::string_view message);

/// Reports one gateway step: console (info, the service target), manager.log, and the
/// service stream while one is attached. Never fails.
void service_log(std::string_view message);

/// service_log for work that runs on its own, outside any operation's stream: with no stream
/// attached the line still reaches the page, as a "service:log" event of its own.
void service_log_event(std::string_view message, EventEmitter emit = events::emit);

/// Starts streaming service lines as "service:log" through `emit`; a stream already
/// attached ends after its last batch.
void attach_service_log_stream(EventEmitter emit = events::emit);
/// Ends the service stream after its last batch.
void detach_service_log_stream();

}  // namespace logs
