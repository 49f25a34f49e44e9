/*
 * Implements the desktop shell operations on GTK: a native file chooser driven by JSON options,
 * opening an address with a detached helper process, and the login-item switch passed through to
 * the autostart code. The chooser is asynchronous: open_dialog configures and shows it and returns
 * at once, while a heap DialogJob carries the callback to on_dialog_response, which converts the
 * chosen names, calls the callback and frees both the job and the dialog. window_host hands out
 * one lazily built host shared by every caller.
 */
#include "app/window_host.h"

#include <fcntl.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "app/autostart.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "platform/system_handler.h"
#include "runner/process.h"

namespace app {
namespace {

using nlohmann::json;

// Owned by the response handler, which deletes it after answering; multiple decides whether the
// answer is an array or a single name.
struct DialogJob {
  std::function<void(Result<JsonText>)> done;
  bool multiple;
};

// A cancelled dialog answers null; otherwise every name must convert to UTF-8, and if any fails
// the whole answer is an error showing the last such name in display form, even when other names
// converted.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  json result = nullptr;
  std::string bad_name;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json list = json::array();
    for (GSList* it = files; it; it = it->next) {
      // File names are bytes; the page needs UTF-8 that still names the same file.
      gchar* utf8 = g_filename_to_utf8(static_cast<char*>(it->data), -1, nullptr, nullptr, nullptr);
      if (!utf8) {
        gchar* shown = g_filename_display_name(static_cast<char*>(it->data));
        bad_name = shown;
        g_free(shown);
        continue;
      }
      list.push_back(std::string(utf8));
      g_free(utf8);
    }
    g_slist_free_full(files, g_free);
    if (job->multiple) {
      result = list;
    } else if (!list.empty()) {
      result = list.front();
    }
  }
  if (!bad_name.empty()) {
    job->done(fail(fmt::format("无法使用所选路径（文件名不是有效的 UTF-8）: {}", bad_name)));
  } else {
    job->done(JsonText(result));
  }
  delete job;
  g_object_unref(dialog);
}

/// Option readers that treat null and mistyped values as absent.
bool flag(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class GtkShellHost final : public ShellHost {
 public:
  void open_dialog(const json& options, std::function<void(Result<JsonText>)> done) override {
    const bool directory = flag(options, "directory");
    const bool multiple = flag(options, "multiple");
    std::string title = text(options, "title");
    if (title.empty()) {
      title = directory ? "选择文件夹" : "选择文件";
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "选择",
        "取消");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // An existing directory becomes the starting folder; any other non-empty path preselects that
    // name, so an empty string changes nothing.
    if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
      const std::string path = it->get<std::string>();
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else if (!path.empty()) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
      for (const auto& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text(f, "name").c_str());
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
          for (const auto& e : *ext) {
            if (e.is_string()) {
              // An extension "txt" gives the pattern "*.txt"; a filter with no usable extensions
              // is still added under its name.
              gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
            }
          }
        }
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    auto* job = new DialogJob{std::move(done), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  Status open_external(const std::string& address) override {
    const std::vector<std::string> argv = platform::open_argv(address);
    const runner::PreparedCommand command{argv.front(), {argv.begin() + 1, argv.end()}, {}, {}};
    // What the handler prints is nobody's to read.
    const UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    auto started = runner::spawn_detached(command, {null_out.get(), null_out.get()});
    if (!started) {
      return fail(fmt::format("无法启动 {}: {}", argv.front(), started.error()));
    }
    return {};
  }

  Result<bool> autostart_is_enabled() override { return login_item_enabled(); }
  Status autostart_set(bool enabled) override { return set_login_item_enabled(enabled); }
};

}  // namespace

// A function-local static, built on the first call and the same object on every later call.
ShellHost& window_host() {
  static GtkShellHost host;
  return host;
}

}  // namespace app
