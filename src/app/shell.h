#pragma once
// The windowed application on GTK: window, web view, menu, tray, single instance.

#include <string>
#include <vector>

namespace app {

/// Brings the application and the main window to the front (main thread).
void show_main_window();

/// Shows the main window and sends "menu:navigate" with `page`.
void emit_menu_navigate(const std::string& page);

/// The second windowed launch handed over to this one.
void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

/// Asks the event loop to end; the process then exits with status 0.
void request_quit();

}  // namespace app
