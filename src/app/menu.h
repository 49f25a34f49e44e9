#pragma once

#include <string_view>

#include <gtk/gtk.h>

#include "app/app_context.h"
#include "base/result.h"

namespace app {

/// Builds the application menu (维克澜, 编辑) with its actions and accelerators.
void install_app_menu(GtkApplication* application);

/// Acts on an application-menu item id; other ids do nothing.
void handle_app_menu_event(std::string_view id);

/// Builds the tray icon "main-tray" with its menu.
Status setup_tray(const AppContext& context);

/// Acts on a tray-menu item id; other ids do nothing.
void handle_tray_menu_event(std::string_view id);

}  // namespace app
