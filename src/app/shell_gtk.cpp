/*
 * Runs the windowed app on GTK and WebKitGTK. run_windowed builds the AppContext on a large-stack
 * thread, registers a GtkApplication (single-instance unless automation is requested) and, on
 * first activation, creates one window holding one web view that loads the app's own scheme, whose
 * files on_scheme_request serves. Page messages reach handle_page_message, and replies and events
 * come back as scripts queued onto the main loop. All state lives in g_shell; page_generation
 * rises at each committed load, so scripts aimed at an earlier page are dropped. Navigation away
 * from the app's pages is refused or handed to the system opener, and closing the window only
 * hides it.
 */
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "app/app_context.h"
#include "app/assets.h"
#include "app/bridge.h"
#include "app/downloads.h"
#include "app/menu.h"
#include "app/page_scripts.h"
#include "app/shell.h"
#include "app/startup.h"
#include "app/window_host.h"
#include "base/events.h"
#include "base/log.h"

namespace app {
namespace {

// Process-wide state of the windowed app, used on the GTK main thread; page_generation is atomic
// because scripts may be posted from other threads.
struct Shell {
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  AppContext ctx;
  // Counts committed page loads; a Script carrying an older value is discarded in run_script_idle
  // instead of running in a newer page.
  std::atomic<std::uint64_t> page_generation{0};
  // Set once from the environment in run_windowed; makes the application non-unique and allows
  // WebKit automation sessions after the window exists.
  bool automation = false;
  // Set by the first activate; later activations, such as one handed over by a second launch, only
  // bring the window forward.
  bool started = false;
  // Time of the last reload after the web process ended; empty until the first such reload.
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload;
  // True from a crash reload until that load finishes, and used only to log the recovery once.
  bool reloading_after_crash = false;
};

// The base of the memory-pressure thresholds of the web and network processes: past a fifth
// of it WebKit frees caches it can rebuild, past two fifths all it can. No process is ended.
constexpr unsigned kWebMemoryLimitMiB = 256;

// A crash this soon after the last crash's reload is not reloaded again.
constexpr auto kCrashReloadQuiet = std::chrono::seconds(30);

// The single Shell; the window, view, context and app pointers stay null until built, and several
// entry points return early while they are.
Shell g_shell;

// Only the exact value "1" enables automation; "true", "yes" or an empty value do not.
bool automation_requested() {
  const char* v = std::getenv("VEXLAN_AUTOMATION");
  return v && std::string(v) == "1";
}

// ---- running work on the main thread -------------------------------------------------

struct Script {
  // The page_generation value of the page this script was meant for.
  std::uint64_t generation;
  std::string source;
};

// Runs on the main loop once per Script. It owns the Script and frees it whether or not it
// evaluated; the result of the evaluation is not collected.
gboolean run_script_idle(gpointer data) {
  auto* script = static_cast<Script*>(data);
  if (g_shell.view && script->generation == g_shell.page_generation.load()) {
    webkit_web_view_evaluate_javascript(g_shell.view, script->source.c_str(),
                                        static_cast<gssize>(script->source.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  delete script;
  return G_SOURCE_REMOVE;
}

/// Evaluates `source` in the page of the given generation, from any thread.
void post_script(std::uint64_t generation, std::string source) {
  // g_idle_add_full may be called from any thread. No destroy notify is given, so the Script is
  // freed only by run_script_idle itself.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_script_idle, new Script{generation, std::move(source)},
                  nullptr);
}

// ---- the custom scheme ---------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  // A request without a path is served as "/".
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = lookup_asset(path ? path : "/");
  if (!asset) {
    logs::get(logs::kApp)->error("无法提供页面文件 {}: {}", path ? path : "/", asset.error());
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The asset bytes move into a heap string that the GBytes points into without copying; the free
  // function deletes that string when the last reference to the bytes goes.
  auto* bytes_holder = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(bytes_holder->data(), bytes_holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             bytes_holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream length is the full asset size, so WebKit knows the body length up front.
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Only HTML documents get a Content-Security-Policy header, built from that same page's bytes.
  if (asset->content_type == "text/html") {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(*bytes_holder).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's references are released here; once the bytes lose their last reference
  // the string holding the asset is deleted.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the bridge ----------------------------------------------------------------------

/// The text a message of the app's own page carries; none for other pages or other values.
std::optional<std::string> app_page_message(WebKitJavascriptResult* result, const char* channel) {
  // Only pages of our own scheme may talk to the core.
  const char* uri = g_shell.view ? webkit_web_view_get_uri(g_shell.view) : nullptr;
  // The check uses the view's current address, so a message arriving while a non-app page is shown
  // is dropped and logged, whatever frame sent it.
  if (!uri || !is_app_uri(uri)) {
    logs::get(logs::kApp)->warn("已丢弃来自非应用页面的{}: {}", channel, uri ? uri : "");
    return std::nullopt;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A non-string value, such as an object or a number, is dropped without a log line.
  if (!jsc_value_is_string(value)) {
    return std::nullopt;
  }
  gchar* text = jsc_value_to_string(value);
  // The text is copied into a std::string before the GLib buffer is freed.
  std::string raw = text;
  g_free(text);
  return raw;
}

// Handles calls on the "vexlan" channel. The generation is captured when the call arrives, so an
// answer that completes after a navigation is not run in the new page.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  auto raw = app_page_message(result, "调用");
  if (!raw) {
    return;
  }
  const std::uint64_t generation = g_shell.page_generation.load();
  handle_page_message(*raw, window_host(),
                      [generation](std::uint64_t id, bool ok, std::string json_text) {
                        post_script(generation, reply_script(id, ok, json_text));
                      });
}

// Handles reports on the "vexlanFailure" channel; when page_failure_text yields nothing, nothing
// is logged.
void on_page_failure(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  auto raw = app_page_message(result, "错误报告");
  if (!raw) {
    return;
  }
  if (auto text = page_failure_text(*raw)) {
    logs::get(logs::kApp)->error("{}", *text);
  }
}

// The event sink installed in create_main_window; it targets whichever page is current when the
// event is sent.
void send_event(std::string_view event, const JsonText& payload) {
  post_script(g_shell.page_generation.load(), event_script(event, payload.text));
}

// ---- navigation, new windows, dialogs ------------------------------------------------

void open_outside(const char* uri) {
  // Null or empty addresses are ignored.
  if (!uri || !*uri) {
    return;
  }
  // A failure to open externally is only logged; the page is not told.
  auto opened = window_host().open_external(uri);
  if (!opened) {
    logs::get(logs::kApp)->warn("打开外部链接失败: {}", opened.error());
  }
}

// WebKit's decide-policy handler. Returning FALSE leaves the decision to WebKit and TRUE means it
// was made here. New-window requests are always refused, while navigations stay in the view only
// for app pages, about:blank and page blobs.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Response decisions, such as MIME handling, get WebKit's default.
    return FALSE;
  }
  // Both remaining decision types are navigation decisions, so this cast holds.
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // window.open and target=_blank never open a view of ours.
    webkit_policy_decision_ignore(decision);
    // An app address asked for in a new window is neither opened here nor passed to the system
    // opener.
    if (uri && !is_app_uri(uri) && is_openable_address(uri)) {
      open_outside(uri);
    }
    return TRUE;
  }
  // For example, a link to another page of the app's scheme loads in place.
  if (uri && (is_app_uri(uri) || g_str_equal(uri, "about:blank"))) {
    return FALSE;
  }
  // A blob produced by the page becomes a download, which watch_page_downloads on the context then
  // handles.
  if (uri && is_page_blob_uri(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Requiring a user gesture keeps a script-driven redirect from launching the system browser; the
  // navigation is refused either way.
  if (uri && is_openable_address(uri) &&
      webkit_navigation_action_is_user_gesture(action)) {
    open_outside(uri);
  }
  return TRUE;
}

// Returning null creates no view; this catches window requests that reach "create", with the same
// opening rule as the policy handler.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && !is_app_uri(uri) && is_openable_address(uri)) {
    open_outside(uri);
  }
  return nullptr;
}

// Shows alert and confirm as modal GTK dialogs; other dialog types return FALSE and get WebKit's
// default handling.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    return FALSE;
  }
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(
      g_shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "维克澜 Vexlan");
  if (confirm) {
    // Only a confirm gets a cancel button.
    gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // gtk_dialog_run blocks in a nested loop until the user answers; closing the dialog gives a
  // response other than OK, so a confirm then counts as refused.
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (confirm) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  return TRUE;
}

// Returning FALSE in both branches lets WebKit's own handling of the failure go on.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // Navigations the policy turned away end here too; they are no failure of the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    logs::get(logs::kApp)->debug("页面加载已取消: {}", uri ? uri : "");
    return FALSE;
  }
  logs::get(logs::kApp)->error("页面加载失败: {}: {}", uri ? uri : "", error ? error->message : "");
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  auto log = logs::get(logs::kApp);
  // An ending requested through the API is not a crash, so there is no reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    log->info("网页进程已按请求结束");
    return;
  }
  log->error("网页进程已{}", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "因超出内存限制而结束"
                                  : "崩溃");
  // One reload per crash; a page that takes its new process down at once is not reloaded
  // in a loop.
  const auto now = std::chrono::steady_clock::now();
  // Example: a crash at 0 s reloads; a second crash 10 s after that reload is only logged; one 40
  // s after it reloads again and moves the mark.
  if (g_shell.last_crash_reload && now - *g_shell.last_crash_reload < kCrashReloadQuiet) {
    log->error("网页进程在重新加载后再次结束，不再自动重新加载");
    return;
  }
  g_shell.last_crash_reload = now;
  g_shell.reloading_after_crash = true;
  log->warn("重新启动网页进程并重新加载页面");
  // Loading the start address again makes WebKit start a new web process for the view.
  webkit_web_view_load_uri(view, std::string(kStartUri).c_str());
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    logs::get(logs::kApp)->info("网页进程已恢复响应");
  } else {
    logs::get(logs::kApp)->error("网页进程无响应");
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  logs::get(logs::kApp)->debug("页面加载事件: {}", static_cast<int>(event));
  // The recovery message is logged only when a crash reload finishes.
  if (event == WEBKIT_LOAD_FINISHED && g_shell.reloading_after_crash) {
    g_shell.reloading_after_crash = false;
    logs::get(logs::kApp)->info("页面已在新的网页进程中重新加载");
  }
  // COMMITTED is the point where the old document is replaced, before the new page's scripts
  // register listeners, so the generation bump and the listener reset happen here.
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new page: answers and listeners of the old one no longer apply.
    g_shell.page_generation.fetch_add(1);
    events::reset_listeners();
  }
}

// ---- window events -------------------------------------------------------------------

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  // Closing hides; the program lives on in the tray until a quit item.
  gtk_widget_hide(widget);
  // TRUE stops the default handler, so the window is not destroyed and can be shown again.
  return TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  // Zoom keys are off.
  if (event->state & GDK_CONTROL_MASK) {
    // Returning TRUE for these Control combinations keeps the key from reaching WebKit.
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_minus:
      case GDK_KEY_0:
      case GDK_KEY_KP_Add:
      case GDK_KEY_KP_Subtract:
      case GDK_KEY_KP_0:
        return TRUE;
      default:
        break;
    }
  }
  return FALSE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Ctrl with the wheel is consumed; plain scrolling passes through.
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;  // no zoom by Ctrl+wheel
}

// ---- building ------------------------------------------------------------------------

std::string data_dir(const char* base, const char* fallback_under_home) {
  // Example: XDG_DATA_HOME unset or empty and home /home/a gives /home/a/.local/share/vexlan;
  // XDG_DATA_HOME=/x gives /x/vexlan; no home directory falls back under /tmp.
  std::string dir = base ? base : "";
  if (dir.empty()) {
    const char* home = g_get_home_dir();
    dir = std::string(home ? home : "/tmp") + fallback_under_home;
  }
  return dir + "/vexlan";
}

WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebMemoryLimitMiB);
  // With the 256 MiB base, the conservative threshold is about 51 MiB and the strict one about 102
  // MiB.
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.2);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.4);
  return settings;
}

WebKitWebView* create_view() {
  const std::string data = data_dir(std::getenv("XDG_DATA_HOME"), "/.local/share");
  const std::string cache = data_dir(std::getenv("XDG_CACHE_HOME"), "/.cache");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The page is small and local: the document-viewer cache model, and the memory-pressure
  // handlers of the web and network processes woken early, so caches are released soon.
  WebKitMemoryPressureSettings* pressure = memory_pressure_settings();
  // Set on the data manager before the context exists, so network processes started for the
  // context get these settings; the context property below carries them to web processes.
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  g_shell.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                    manager, "memory-pressure-settings", pressure,
                                                    nullptr));
  // Freed only after both uses above.
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(g_shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme is registered before any load, so the start address can be served.
  webkit_web_context_register_uri_scheme(g_shell.context, std::string(kScheme).c_str(),
                                         on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_shell.context);
  // The literal scheme name is marked secure and CORS-enabled in WebKit's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(security, "vexlan");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vexlan");
  watch_page_downloads(g_shell.context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge script goes only into top frames of app-scheme pages, at document start, so it
  // exists before the page's own scripts run.
  const char* allow[] = {"vexlan://*/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Each detailed signal name must match the handler name registered next, or the page's messages
  // reach no handler.
  g_signal_connect(content, "script-message-received::vexlan", G_CALLBACK(on_script_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "vexlan");
  g_signal_connect(content, "script-message-received::vexlanFailure",
                   G_CALLBACK(on_page_failure), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "vexlanFailure");

  WebKitSettings* settings = webkit_settings_new();
  // One page that never navigates away: nothing to keep for going back.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Scripts cannot open windows without a user action; those that do still pass through the policy
  // handler.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // The view takes the context, content manager and settings, so the local references are released
  // right after.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell.context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", g_shell.automation ? TRUE : FALSE,
      nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  return view;
}

// Wraps the RGBA icon from g_shell.ctx as an 8-bit square pixbuf with four bytes per pixel. The
// static GBytes does not copy, so the pixels stay in g_shell, which lasts for the process.
GdkPixbuf* icon_pixbuf() {
  const auto* pixels = g_shell.ctx.icon;
  GBytes* bytes = g_bytes_new_static(pixels->data(), pixels->size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                kIconSize, kIconSize * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Builds the window from the context's WindowSpec, then the view. The event sink is set before the
// first load so events raised during loading are posted to the page.
void create_main_window() {
  logs::get(logs::kApp)->debug("创建主窗口");
  const WindowSpec& spec = g_shell.ctx.window;
  GtkWidget* window = gtk_application_window_new(g_shell.app);
  g_shell.window = GTK_WINDOW(window);
  gtk_window_set_title(g_shell.window, std::string(spec.title).c_str());
  gtk_window_set_default_size(g_shell.window, spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(g_shell.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(g_shell.window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(g_shell.window, spec.resizable);
  gtk_window_set_role(g_shell.window, std::string(spec.label).c_str());
  GdkPixbuf* icon = icon_pixbuf();
  gtk_window_set_icon(g_shell.window, icon);
  g_object_unref(icon);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);

  g_shell.view = create_view();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_shell.view));
  events::set_sink(send_event);
  webkit_web_view_load_uri(g_shell.view, std::string(kStartUri).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(g_shell.window);
}

// Automation sessions are handed the one existing view instead of a new one.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return g_shell.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Vexlan");
  webkit_application_info_set_version(info, 0, 0, 19);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// The app menu is installed at startup, before any activation.
void on_startup(GApplication*, gpointer) {
  install_app_menu(g_shell.app);
}

// The first activation builds the window and tray; any later one, such as a launch handed over by
// another process, only shows the window.
void on_activate(GApplication*, gpointer) {
  if (g_shell.started) {
    on_second_instance({}, {});
    return;
  }
  g_shell.started = true;
  create_main_window();
  if (g_shell.automation) {
    webkit_web_context_set_automation_allowed(g_shell.context, TRUE);
    g_signal_connect(g_shell.context, "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }
  auto tray = setup_tray(g_shell.ctx);
  if (!tray) {
    std::fprintf(stderr, "创建托盘图标失败: %s\n", tray.error().c_str());
    // std::exit does not return through g_application_run, so the exit cleanup is run by hand
    // first.
    on_run_loop_exit();
    std::exit(101);
  }
}

// The sink is cleared first so nothing more is posted for the view, then the same cleanup as other
// exits runs.
void on_shutdown(GApplication*, gpointer) {
  events::set_sink(nullptr);
  on_run_loop_exit();
}

// Carries the AppContext back from the building thread.
struct ContextThread {
  AppContext ctx;
};

// Thread entry; the result is taken by run_windowed after the join.
void* build_context(void* data) {
  static_cast<ContextThread*>(data)->ctx = generate_app_context();
  return nullptr;
}

}  // namespace

// Does nothing before the window exists. Deiconify, show and present together cover a minimized
// window and one hidden by closing.
void show_main_window() {
  if (!g_shell.window) {
    return;
  }
  gtk_window_deiconify(g_shell.window);
  gtk_widget_show(GTK_WIDGET(g_shell.window));
  gtk_window_present(g_shell.window);
}

void emit_menu_navigate(const std::string& page) {
  if (!g_shell.window) {
    return;
  }
  gtk_widget_show(GTK_WIDGET(g_shell.window));
  gtk_window_present(g_shell.window);
  if (!events::emit("menu:navigate", JsonText::string(page))) {
    logs::get(logs::kMain)->warn("发送菜单导航事件失败: {}", "main window not found");
  }
}

// The launch's arguments and directory are ignored; only the window is raised.
void on_second_instance(const std::vector<std::string>&, const std::string&) {
  logs::get(logs::kMain)->info("检测到重复启动，激活现有主窗口");
  show_main_window();
}

// Ends g_application_run, whose status run_windowed returns; a no-op before the application
// exists.
void request_quit() {
  if (g_shell.app) {
    g_application_quit(G_APPLICATION(g_shell.app));
  }
}

int run_windowed(int /*argc*/, char** argv) {
  logs::get(logs::kMain)->info("维克澜 Vexlan 启动");
  g_shell.automation = automation_requested();
  g_set_prgname("vexlan");
  g_set_application_name("Vexlan");

  // The context is built on a thread with an 8 MiB stack, which we wait for.
  ContextThread job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack size is set before pthread_create; on failure run_windowed returns 101 without
  // building the GUI.
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &job) != 0) {
    pthread_attr_destroy(&attr);
    std::fputs("无法创建栈大小为 8 MiB 的线程来生成应用上下文\n", stderr);
    return 101;
  }
  pthread_attr_destroy(&attr);
  // The join waits for the context, so the thread's result is complete before it is copied.
  pthread_join(thread, nullptr);
  g_shell.ctx = job.ctx;

  // Fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("构建应用时发生错误: 无法打开显示\n", stderr);
    return 101;
  }

  // Automation sessions need their own instance; uniqueness would hand them over.
  GApplicationFlags flags =
      g_shell.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  g_shell.app = gtk_application_new(std::string(kIdentifier).c_str(), flags);
  g_signal_connect(g_shell.app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(g_shell.app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(g_shell.app, "shutdown", G_CALLBACK(on_shutdown), nullptr);

  GError* error = nullptr;
  // Registration is needed before asking whether this process is the primary instance.
  if (!g_application_register(G_APPLICATION(g_shell.app), nullptr, &error)) {
    std::fprintf(stderr, "构建应用时发生错误: %s\n", error ? error->message : "unknown");
    g_clear_error(&error);
    return 101;
  }
  if (g_application_get_is_remote(G_APPLICATION(g_shell.app))) {
    // Another instance runs: hand over (it shows its window) and end, once the
    // activation has left on the bus.
    g_application_activate(G_APPLICATION(g_shell.app));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(g_shell.app))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(g_shell.app);
    return 0;
  }

  // Saved states are restored only in the primary instance, before the loop starts.
  restore_saved_states();

  // Only the program name is passed, so GApplication sees no further command-line arguments.
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(g_shell.app), 1, args);
  g_object_unref(g_shell.app);
  g_shell.app = nullptr;
  return status;
}

}  // namespace app
