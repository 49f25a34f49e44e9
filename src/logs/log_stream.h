#pragma once
// A live stream of log lines to the page: lines pass through a channel to a forwarder
// thread that emits them in batches, so the page gets one event per batch, not per line.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace logs {

/// The application handle through which batches leave: events::emit in the app, a
/// capture in tests. Returns false when there is no window.
using EventEmitter = std::function<bool(std::string_view event, const JsonText& payload)>;

/// A batch is emitted as soon as it holds this many lines...
inline constexpr std::size_t kLogBatchLimit = 16;
/// ...or once no new line arrived for this long.
inline constexpr std::chrono::milliseconds kLogQuietWait{180};

/// LogLinesPayload: {"line": the line, "lines": null} for one line, {"line": null,
/// "lines": [...]} for more. `batch` is not empty.
nlohmann::ordered_json log_lines_payload(const std::vector<std::string>& batch);

/// One stream slot (the service's "service:log", the installer's "installer:log").
/// At most one forwarder is attached at a time; every member is safe from any thread.
class LogLineStream {
 public:
  explicit LogLineStream(std::string event) : m_event(std::move(event)) {}
  LogLineStream(const LogLineStream&) = delete;
  LogLineStream& operator=(const LogLineStream&) = delete;
  ~LogLineStream() { detach(); }

  /// Starts a forwarder that emits through `emit`. A forwarder already attached is ended
  /// after it has emitted what it holds. When no thread can be started the stream stays detached.
  void attach(EventEmitter emit);
  /// Ends the attached forwarder after its last batch; nothing when detached.
  void detach();
  /// Hands one line to the attached forwarder; never blocks on it. Nothing when detached.
  void send(std::string line);

  struct Channel;

 private:
  std::string m_event;
  std::mutex m_mutex;  // held only to read or swap the channel and to send one line
  std::shared_ptr<Channel> m_channel;
};

}  // namespace logs
