/*
 * Keeps the current sink and a count of listeners per event name, each behind its own mutex. emit
 * copies the sink under its lock and calls it outside the lock, so a slow sink never blocks
 * set_sink.
 */
#include "base/events.h"

#include <map>
#include <mutex>
#include <string>

namespace events {
namespace {

std::mutex g_sink_mutex;
Sink g_sink;

std::mutex g_listener_mutex;
std::map<std::string, int, std::less<>> g_listeners;

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

bool emit(std::string_view event, const JsonText& payload) {
  Sink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) {
    return false;
  }
  if (has_listener(event)) {
    sink(event, payload);
  }
  return true;
}

void add_listener(std::string_view event) {
  std::lock_guard lock(g_listener_mutex);
  ++g_listeners[std::string(event)];
}

void remove_listener(std::string_view event) {
  std::lock_guard lock(g_listener_mutex);
  auto it = g_listeners.find(event);
  // Counts pair adds with removes: added twice and removed once, an event is still listened to.
  if (it != g_listeners.end() && --it->second <= 0) {
    g_listeners.erase(it);
  }
}

bool has_listener(std::string_view event) {
  std::lock_guard lock(g_listener_mutex);
  return g_listeners.find(event) != g_listeners.end();
}

void reset_listeners() {
  std::lock_guard lock(g_listener_mutex);
  g_listeners.clear();
}

}  // namespace events
