/*
 * Builds the GTK menu bar and the tray indicator, and turns their items into app actions. Each
 * menu-bar item becomes an action whose activation runs on_menu_action. Edit ids run the matching
 * WebKit editing command on the active window's web view, hide hides that window, and every other
 * id goes to handle_app_menu_event. Tray items pass their id string to handle_tray_menu_event.
 * active_view and the hide action both read the application that install_app_menu stores.
 */
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/menu.h"
#include "app/shell.h"
#include "base/log.h"

namespace app {
namespace {

// Set by install_app_menu; until then active_view finds no view.
GtkApplication* g_application = nullptr;
AppIndicator* g_indicator = nullptr;

// Returns a web view only when it is the direct child of the active window. With no application,
// no window or some other child, it returns null, and edit actions then do nothing.
WebKitWebView* active_view() {
  GtkWindow* window = g_application ? gtk_application_get_active_window(g_application) : nullptr;
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// A GAction name has no app. prefix, so this is the bare id given to add_action, e.g. edit-copy.
void on_menu_action(GSimpleAction* action, GVariant*, gpointer) {
  const std::string name = g_action_get_name(G_ACTION(action));
  // The edit items act on the page, as the platform's own edit actions would.
  static const std::pair<const char*, const char*> kEditing[] = {
      {"edit-undo", WEBKIT_EDITING_COMMAND_UNDO},   {"edit-redo", WEBKIT_EDITING_COMMAND_REDO},
      {"edit-cut", WEBKIT_EDITING_COMMAND_CUT},     {"edit-copy", WEBKIT_EDITING_COMMAND_COPY},
      {"edit-paste", WEBKIT_EDITING_COMMAND_PASTE},
      {"edit-select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  // An edit id always returns inside this loop, whether or not a view was found, so it never
  // reaches handle_app_menu_event.
  for (const auto& [id, command] : kEditing) {
    if (name == id) {
      if (auto* view = active_view()) {
        webkit_web_view_execute_editing_command(view, command);
      }
      return;
    }
  }
  if (name == "hide") {
    if (GtkWindow* window = gtk_application_get_active_window(g_application)) {
      gtk_widget_hide(GTK_WIDGET(window));
    }
    return;
  }
  if (name == "hide-others") {
    return;  // no desktop-wide "hide others" here
  }
  handle_app_menu_event(name);
}

void add_action(GtkApplication* application, const char* name) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(on_menu_action), nullptr);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  // The action map holds its own reference, so dropping this one leaves the action alive.
  g_object_unref(action);
}

void append(GMenu* menu, const char* label, const char* action) {
  // Menu items name actions in the app. namespace, which is where the GtkApplication's own actions
  // live; menu-quit becomes app.menu-quit.
  g_menu_append(menu, label, (std::string("app.") + action).c_str());
}

// The id is a string literal bound at connect time, so its pointer stays valid for every
// activation.
void on_tray_item(GtkMenuItem*, gpointer id) { handle_tray_menu_event(static_cast<const char*>(id)); }

std::string icon_file(const AppContext& context) {
  // The indicator takes an icon by file; write the decoded icon once per run.
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path dir = std::filesystem::path(runtime ? runtime : "/tmp") / "vexlan";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string file = (dir / "vexlan-tray.png").string();
  // The bytes are wrapped without a copy, so context.icon must stay alive while the pixbuf does.
  // They are read as unpadded RGBA, kIconSize pixels square, with a row stride of four bytes per
  // pixel.
  GBytes* bytes = g_bytes_new_static(context.icon->data(), context.icon->size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                kIconSize, kIconSize * 4);
  g_bytes_unref(bytes);
  gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return file;
}

}  // namespace

void install_app_menu(GtkApplication* application) {
  // Stored so that active_view and the hide action can look up the active window later.
  g_application = application;
  struct Item {
    const char* label;
    const char* action;
  };
  using Section = std::vector<Item>;
  // The two submenus, section by section; every item's action is registered from here.
  const std::pair<const char*, std::vector<Section>> kMenus[] = {
      {"维克澜",
       {{{"关于 Vexlan", "menu-about"}, {"设置...", "menu-settings"}},
        {{"隐藏 Vexlan", "hide"}, {"隐藏其他", "hide-others"}},
        {{"退出 Vexlan", "menu-quit"}}}},
      {"编辑",
       {{{"撤销", "edit-undo"}, {"重做", "edit-redo"}},
        {{"剪切", "edit-cut"}, {"复制", "edit-copy"}, {"粘贴", "edit-paste"}},
        {{"全选", "edit-select-all"}}}},
  };
  GMenu* bar = g_menu_new();
  for (const auto& [title, sections] : kMenus) {
    GMenu* submenu = g_menu_new();
    for (const auto& items : sections) {
      GMenu* section = g_menu_new();
      for (const auto& item : items) {
        // Every listed item registers its own action, hide-others included, so each id the menu
        // can fire has an action behind it.
        add_action(application, item.action);
        append(section, item.label, item.action);
      }
      g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      // The parent menu keeps its own reference to each appended section or submenu, so the local
      // one is dropped right away.
      g_object_unref(section);
    }
    g_menu_append_submenu(bar, title, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  gtk_application_set_menubar(application, G_MENU_MODEL(bar));
  g_object_unref(bar);

  // Accelerator lists end with a null entry; <Primary> means Ctrl here.
  const char* settings_accels[] = {"<Primary>comma", nullptr};
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.menu-settings", settings_accels);
  gtk_application_set_accels_for_action(application, "app.menu-quit", quit_accels);
  // The edit items keep no accelerators of their own: Ctrl+C and friends already work in
  // the page, and taking them here would steal Ctrl+C from the terminal panel.
}

void handle_app_menu_event(std::string_view id) {
  if (id == "menu-about") {
    emit_menu_navigate("about");
  } else if (id == "menu-settings") {
    emit_menu_navigate("settings");
  } else if (id == "menu-quit") {
    request_quit();
  }
}

void handle_tray_menu_event(std::string_view id) {
  if (id == "show") {
    show_main_window();
  } else if (id == "quit") {
    request_quit();
  }
}

// Builds a menu with show, a separator and quit, each reporting its id to handle_tray_menu_event,
// and hands it to a new indicator.
Status setup_tray(const AppContext& context) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("显示窗口");
  GtkWidget* separator = gtk_separator_menu_item_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("退出应用");
  g_signal_connect(show, "activate", G_CALLBACK(on_tray_item), const_cast<char*>("show"));
  g_signal_connect(quit, "activate", G_CALLBACK(on_tray_item), const_cast<char*>("quit"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_indicator = app_indicator_new("main-tray", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!g_indicator) {
    return fail("无法创建托盘图标");
  }
  if (context.icon) {
    app_indicator_set_icon_full(g_indicator, icon_file(context).c_str(), "维克澜 Vexlan");
  }
  app_indicator_set_title(g_indicator, "维克澜 Vexlan");
  app_indicator_set_menu(g_indicator, GTK_MENU(menu));
  // The indicator is shown only once its status is active.
  app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace app
