#pragma once
// The service commands: start and restart handed to a thread of their own (one at a time,
// answered at once), the streamed stop, and the version answers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/result.h"
#include "logs/log_stream.h"

namespace gateway {

inline constexpr std::string_view kBackgroundAccepted = "服务正在后台继续启动，我会继续等待它就绪。";
inline constexpr std::string_view kStartBusy = "服务正在后台启动，请稍候。";
inline constexpr std::string_view kRestartBusy = "服务正在后台继续启动，请稍候。";

/// A background operation and the labels of its outcome line ("{label}: {text}").
struct BackgroundServiceTask {
  std::function<Result<std::string>()> operation;
  std::string success_label;
  std::string failure_label;
  logs::EventEmitter emit;
};

/// Runs the task on a detached thread of its own unless one runs already (BACKGROUND_SERVICE_BUSY):
/// the accepted text, else `busy_text`. When no thread can be started the busy flag is cleared
/// and the outcome line tells why.
std::string spawn_background_service_task(std::string_view busy_text, BackgroundServiceTask task);

/// The background thread's body: the service stream attached, the operation, its outcome line
/// (the stream's last), the busy flag cleared, the stream detached.
void run_background_service_task(const BackgroundServiceTask& task);

/// True while a background start or restart runs.
bool background_service_busy();

std::string start_service(logs::EventEmitter emit = events::emit);
std::string restart_service(logs::EventEmitter emit = events::emit);
/// The stop with the service stream attached for its duration.
Result<std::string> stop_service(logs::EventEmitter emit = events::emit);

/// The trimmed output of `openclaw --version`; none when it fails.
std::optional<std::string> get_openclaw_version();
/// The manager's own version.
std::string get_client_version();

}  // namespace gateway
