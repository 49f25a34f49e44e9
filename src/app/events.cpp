/*
 * Holds one replaceable sink under a mutex. emit_event copies the sink out before calling it. It
 * returns true whenever a sink exists, even when the page has no listener for that event.
 */
#include "app/events.h"

#include <mutex>

#include "app/bridge.h"

namespace app {
namespace {

std::mutex g_sink_mutex;
EventSink g_sink;

}  // namespace

void set_event_sink(EventSink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

bool emit_event(std::string_view event, const JsonText& payload) {
  EventSink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) {
    return false;
  }
  if (has_event_listener(event)) {
    sink(event, payload);
  }
  return true;
}

}  // namespace app
