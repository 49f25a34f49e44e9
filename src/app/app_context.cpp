/*
 * Holds a fixed table of granted operations and draws the app icon. grants turns the table into
 * keys of the form "plugin:area|op" once, on first use, and is_granted answers by exact lookup.
 * generate_app_context pairs a default WindowSpec with a pointer to an icon drawn on the first
 * call. Both statics are built lazily and live for the whole program.
 */
#include "app/app_context.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace app {
namespace {

struct GrantArea {
  std::string_view area;
  std::vector<std::string_view> operations;
};

const std::vector<GrantArea>& grant_areas() {
  static const std::vector<GrantArea> areas = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "version", "shell_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"exists", "mkdir", "read", "read_dir", "read_file", "read_text_file",
              "read_text_file_lines", "read_text_file_lines_next", "write", "scope-app-index",
              "scope-app-recursive"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel",
                        "delete_channel", "get_active", "get_pending", "is_permission_granted",
                        "list_channels", "notify", "permission_state", "register_action_types",
                        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                  "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                  "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
  };
  return areas;
}

const std::unordered_set<std::string>& grants() {
  // The immediately called lambda fills the set once; function-local static initialisation is
  // thread-safe in C++11 and later.
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> set;
    for (const auto& area : grant_areas()) {
      for (auto op : area.operations) {
        // For example, area "fs" and operation "read_file" give "plugin:fs|read_file".
        set.insert("plugin:" + std::string(area.area) + "|" + std::string(op));
      }
    }
    return set;
  }();
  return keys;
}

IconPixels make_icon() {
  // A rounded red square with a white "V" (the logo's colours), drawn once at start-up.
  IconPixels px{};
  // r is the corner radius in pixels.
  const double r = 7.0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Clamping the pixel centre into the rectangle inset by r makes d zero everywhere except the
      // corners. Pixel (0,0) has centre (0.5,0.5), clamps to (7,7), d is about 9.19, so alpha is
      // 0.
      const double cx = std::clamp<double>(x + 0.5, r, kIconSize - r);
      const double cy = std::clamp<double>(y + 0.5, r, kIconSize - r);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // This gives a one-pixel soft edge: d = 7 yields alpha 0.5.
      const double alpha = std::clamp(r - d + 0.5, 0.0, 1.0);
      // Pixels are RGBA, four bytes each, row by row.
      std::uint8_t* p = &px[(y * kIconSize + x) * 4];
      // t grows down the rows, so red falls from 224 at the top by up to 30 toward the bottom.
      const double t = static_cast<double>(y) / kIconSize;
      p[0] = static_cast<std::uint8_t>(224 - 30 * t);
      p[1] = static_cast<std::uint8_t>(54 - 12 * t);
      p[2] = static_cast<std::uint8_t>(46 - 10 * t);
      p[3] = static_cast<std::uint8_t>(255 * alpha);
      // The "V": two strokes from the top corners to the bottom middle.
      const double u = (y - 8.0) / 16.0;
      if (u >= 0 && u <= 1) {
        const double left = 9.0 + 7.0 * u;
        const double right = 23.0 - 7.0 * u;
        // A half-width of 1.8 keeps pixel centres within 1.8 of the line. White replaces only the
        // colour, and alpha stays, so the corner shape is kept.
        if (std::abs(x + 0.5 - left) < 1.8 || std::abs(x + 0.5 - right) < 1.8) {
          p[0] = p[1] = p[2] = 255;
        }
      }
    }
  }
  return px;
}

}  // namespace

AppContext generate_app_context() {
  // The icon is drawn on the first call only, and the pointer stays valid because the object is
  // static.
  static const IconPixels icon = make_icon();
  return AppContext{WindowSpec{}, &icon};
}

// Matching is exact: "plugin:fs|read" is granted, "plugin:fs|delete" is not.
bool is_granted(std::string_view key) { return grants().count(std::string(key)) > 0; }

}  // namespace app
