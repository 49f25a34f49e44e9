#pragma once
// Events from the core to the page. They go only to the window labelled "main",
// only while the page listens to them, and are dropped when the window does not exist.
// Any area may emit; the shell installs the sink and records the page's listeners.

#include <functional>
#include <string_view>

#include "base/json_text.h"

namespace events {

/// Where events go: set by the window when it exists, cleared when it goes.
using Sink = std::function<void(std::string_view event, const JsonText& payload)>;
void set_sink(Sink sink);

/// Sends `event` with `payload` to the page; callable from any thread.
/// Returns false when there is no window to send to.
bool emit(std::string_view event, const JsonText& payload);

/// The events the page listens to. Emitting an event nobody listens to costs nothing.
void add_listener(std::string_view event);
void remove_listener(std::string_view event);
bool has_listener(std::string_view event);
/// Forgets every listener (a new page has loaded).
void reset_listeners();

}  // namespace events
