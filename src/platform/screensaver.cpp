#include "platform/screensaver.h"

#include <gio/gio.h>

namespace platform {
namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr int kCallLimitMs = 1000;

// The session bus, or null when there is none. Held for the life of the process: the
// screensaver drops an inhibition when the connection that asked for it closes.
GDBusConnection* session_bus() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    return nullptr;  // no autolaunch of a bus of our own
  }
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

// Calls `method` of the screensaver; the reply, or null.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply) {
  return g_dbus_connection_call_sync(bus, kService, kPath, kService, method, args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kCallLimitMs, nullptr, nullptr);
}

}  // namespace

std::optional<std::uint32_t> inhibit_screensaver(const std::string& application, const std::string& reason) {
  GDBusConnection* bus = session_bus();
  if (!bus) {
    return std::nullopt;
  }
  GVariant* reply = call(bus, "Inhibit", g_variant_new("(ss)", application.c_str(), reason.c_str()), G_VARIANT_TYPE("(u)"));
  if (!reply) {
    return std::nullopt;
  }
  guint32 cookie = 0;
  g_variant_get(reply, "(u)", &cookie);
  g_variant_unref(reply);
  return cookie;
}

void uninhibit_screensaver(std::uint32_t cookie) {
  GDBusConnection* bus = session_bus();
  if (!bus) {
    return;
  }
  if (GVariant* reply = call(bus, "UnInhibit", g_variant_new("(u)", cookie), nullptr)) {
    g_variant_unref(reply);
  }
}

}  // namespace platform
