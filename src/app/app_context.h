#pragma once
// The fixed description of the windowed application: identity, the one window,
// the icon and the shell operations the page may call.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

inline constexpr std::string_view kProductName = "Vexlan";
inline constexpr std::string_view kVersion = "0.0.19";
inline constexpr std::string_view kIdentifier = "com.vexlan.app";
inline constexpr std::string_view kDescription = "维克澜 Vexlan 管理台";
inline constexpr std::string_view kPackageName = "vexlan-manager";

struct WindowSpec {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "维克澜 Vexlan";
  int width = 1200;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  bool centered = true;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
};

inline constexpr int kIconSize = 32;
/// The window and tray icon, stored decoded: 32 x 32 pixels of RGBA, rows top to bottom.
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct AppContext {
  WindowSpec window;
  const IconPixels* icon;
};

/// Built once per windowed process.
AppContext generate_app_context();

/// True when the page of window "main" may call this "plugin:…" key.
bool is_granted(std::string_view key);

}  // namespace app
