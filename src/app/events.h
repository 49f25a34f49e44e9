#pragma once
// Events from the core to the page. They go only to the window labelled "main"
// and are dropped when it does not exist.

#include <functional>
#include <string_view>

#include "base/json_text.h"

namespace app {

/// Where events go: set by the window when it exists, cleared when it goes.
using EventSink = std::function<void(std::string_view event, const JsonText& payload)>;
void set_event_sink(EventSink sink);

/// Sends `event` with `payload` to the page; callable from any thread.
/// Returns false when there is no window to send to.
bool emit_event(std::string_view event, const JsonText& payload);

}  // namespace app
